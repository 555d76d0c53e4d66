#pragma once
// One language's summary of a lecture. The same JSON form is stored in the library and sent by the
// inference runtime in its summary replies; all five members are required.
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>

struct SummaryContent {
    struct Term {
        QString term;
        QString definition;

        nlohmann::json toJson() const;
        static Term fromJson(const nlohmann::json& value, const std::string& path);
        friend bool operator==(const Term& a, const Term& b);
    };

    QString overview;
    QStringList keyPoints;
    QList<Term> terms;
    QStringList actionItems;
    QStringList openQuestions;

    nlohmann::json toJson() const;
    static SummaryContent fromJson(const nlohmann::json& value, const std::string& path);
    // Member-wise; texts compare by canonical equivalence.
    friend bool operator==(const SummaryContent& a, const SummaryContent& b);
};
