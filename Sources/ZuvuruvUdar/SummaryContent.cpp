#include "ZuvuruvUdar/SummaryContent.h"

#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UnicodeText.h"

nlohmann::json SummaryContent::Term::toJson() const {
    return {{"term", jsonFromString(term)}, {"definition", jsonFromString(definition)}};
}

SummaryContent::Term SummaryContent::Term::fromJson(const nlohmann::json& value, const std::string& path) {
    const JsonObjectReader reader(value, path);
    return Term{reader.string("term"), reader.string("definition")};
}

bool operator==(const SummaryContent::Term& a, const SummaryContent::Term& b) {
    return canonicallyEqual(a.term, b.term) && canonicallyEqual(a.definition, b.definition);
}

nlohmann::json SummaryContent::toJson() const {
    nlohmann::json termArray = nlohmann::json::array();
    for (const Term& term : terms) termArray.push_back(term.toJson());
    return {{"overview", jsonFromString(overview)},
            {"keyPoints", jsonFromStringList(keyPoints)},
            {"terms", std::move(termArray)},
            {"actionItems", jsonFromStringList(actionItems)},
            {"openQuestions", jsonFromStringList(openQuestions)}};
}

SummaryContent SummaryContent::fromJson(const nlohmann::json& value, const std::string& path) {
    const JsonObjectReader reader(value, path);
    SummaryContent content;
    content.overview = reader.string("overview");
    content.keyPoints = reader.stringList("keyPoints");
    const auto terms = reader.list<Term>("terms", &Term::fromJson);
    content.terms = QList<Term>(terms.begin(), terms.end());
    content.actionItems = reader.stringList("actionItems");
    content.openQuestions = reader.stringList("openQuestions");
    return content;
}

bool operator==(const SummaryContent& a, const SummaryContent& b) {
    return canonicallyEqual(a.overview, b.overview) && canonicallyEqualLists(a.keyPoints, b.keyPoints) &&
           a.terms == b.terms && canonicallyEqualLists(a.actionItems, b.actionItems) &&
           canonicallyEqualLists(a.openQuestions, b.openQuestions);
}
