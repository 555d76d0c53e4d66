#include "App/SmokeTest/SmokeLongLecture.h"

#include "ZuvuruvUdar/L10n.h"

namespace SmokeLongLecture {

namespace {

constexpr double spacing = 8.0;  // seconds from one record's start to the next
constexpr int importantEvery = 50;

}  // namespace

QList<Transcript> records() {
    QList<Transcript> made;
    made.reserve(recordCount);
    for (int k = 0; k < recordCount; ++k) {
        const QString number = QString::number(k + 1);
        Transcript record = Transcript::create(
            QStringLiteral("Lecture record ") + number +
                QStringLiteral(": supply and demand determine the market equilibrium."),
            QStringLiteral("第 ") + number + QStringLiteral(" 条课堂记录：供给与需求共同决定市场均衡。"),
            spacing * k, spacing);
        record.important = k % importantEvery == 0;
        made.append(std::move(record));
    }
    return made;
}

void fill(Lecture& lecture) {
    lecture.title = L10n::t(QStringLiteral("ui.2befad610b8f9021"));
    lecture.isDemo = true;
    lecture.records = records();
}

}  // namespace SmokeLongLecture
