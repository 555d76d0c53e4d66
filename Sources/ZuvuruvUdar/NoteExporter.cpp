#include "ZuvuruvUdar/NoteExporter.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

void appendBlock(QStringList& lines, const QString& line) {
    lines.append(line);
    lines.append(QString());
}

void appendSection(QStringList& lines, const char* headingKey, const QStringList& items) {
    if (items.isEmpty()) return;
    appendBlock(lines, QStringLiteral("### ") + L10n::t(QString::fromLatin1(headingKey)));
    for (const QString& item : items) lines.append(QStringLiteral("- ") + item);
    lines.append(QString());
}

void appendSummaryLines(QStringList& lines, const SummaryContent& summary) {
    appendBlock(lines, summary.overview);
    appendSection(lines, "ui.de981e0dfc57dd12", summary.keyPoints);
    QStringList terms;
    for (const SummaryContent::Term& term : summary.terms) {
        terms.append(QStringLiteral("**") + term.term + QStringLiteral("**\uFF1A") + term.definition);
    }
    appendSection(lines, "ui.0372671e56ac804c", terms);
    appendSection(lines, "ui.e03f3f9c0aa39224", summary.actionItems);
    appendSection(lines, "ui.2a27fac161c07d61", summary.openQuestions);
}

void appendSummary(QStringList& lines, const SummaryContent& summary) {
    appendBlock(lines, QStringLiteral("## ") + L10n::t(QStringLiteral("export.summary")));
    appendSummaryLines(lines, summary);
}

QString recordsHeading(bool importantOnly, NoteExportContent content) {
    if (importantOnly) return L10n::t(QStringLiteral("export.important"));
    switch (content) {
        case NoteExportContent::bilingual:
            return L10n::t(QStringLiteral("export.bilingual"));
        case NoteExportContent::source:
            return L10n::t(QStringLiteral("ui.54bf57d075cf81f2"));
        case NoteExportContent::translation:
            return L10n::t(QStringLiteral("ui.db9416dee8bb9045"));
    }
    return {};
}

}  // namespace

QString NoteExporter::timecode(double seconds) {
    std::int64_t whole = 0;
    if (std::isnan(seconds) || seconds <= 0) {
        whole = 0;
    } else if (!doubleFitsInt64(seconds)) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else {
        whole = static_cast<std::int64_t>(seconds);  // truncation toward zero
    }
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (whole <= 3599) return two(whole / 60) + u':' + two(whole % 60);
    return two(whole / 3600) + u':' + two((whole / 60) % 60) + u':' + two(whole % 60);
}

QString NoteExporter::markdown(const Lecture& lecture, bool importantOnly, NoteExportContent content,
                               bool includeSummary) {
    QStringList lines;
    appendBlock(lines, QStringLiteral("# ") + lecture.title);
    appendBlock(lines, L10n::uiFormatted(lecture.createdAt.toDateTime(), UiDateStyle::abbreviated,
                                         UiTimeStyle::shortened) +
                           QStringLiteral(" \u00B7 ") + lectureLanguageTitle(lecture.sourceLanguage) +
                           QStringLiteral(" \u2192 ") + lectureLanguageTitle(lecture.targetLanguage));
    if (lecture.isDemo) appendBlock(lines, QStringLiteral("> ") + L10n::t(QStringLiteral("export.demo")));

    const bool languagesDiffer = lecture.sourceLanguage != lecture.targetLanguage;
    if (includeSummary && lecture.summary) {
        if (content != NoteExportContent::source) appendSummary(lines, lecture.summary->translation);
        if (content == NoteExportContent::source ||
            (content == NoteExportContent::bilingual && languagesDiffer)) {
            appendSummary(lines, lecture.summary->source);
        }
    }

    appendBlock(lines, QStringLiteral("## ") + recordsHeading(importantOnly, content));
    for (const Transcript& record : lecture.records) {
        if (record.state != Transcript::State::complete) continue;
        if (importantOnly && !record.important) continue;
        QString heading = QStringLiteral("### ") + timecode(record.offset);
        if (record.important) heading += L10n::t(QStringLiteral("export.star"));
        appendBlock(lines, heading);
        if (content != NoteExportContent::translation) appendBlock(lines, record.source);
        if (content != NoteExportContent::source && !record.translation.isEmpty() &&
            (content == NoteExportContent::translation || languagesDiffer)) {
            appendBlock(lines, record.translation);
        }
    }
    return lines.join(u'\n');
}
