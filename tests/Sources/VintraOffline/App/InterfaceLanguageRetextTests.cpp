// ctest-label: ui
// A language chosen while the windows are open re-renders them whole: each screen entered in English and
// then switched to another language shows the same texts, and lays out in the same direction, as that
// screen entered in a window built in the other language.
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "InterfaceScreens.h"
#include "RootViewTestSupport.h"

namespace {

// What a reader of one screen sees: every visible text with the widget that shows it, and the direction
// of every visible widget.
struct Shown {
    std::multimap<QString, QString> texts;  // text -> where
    QStringList directions;
};

// The data directory, which differs from model to model, reads as "<data>". The invisible isolates
// around a right-to-left text's values count: a stored text shown again in Arabic holds them as one
// written in Arabic does.
Shown shownNow(const QString& dataDirectory) {
    Shown shown;
    readShownScreen(
        [&](const QWidget* widget, const QString& text) {
            QString read = QString(text).replace(dataDirectory, QStringLiteral("<data>"));
            shown.texts.emplace(read, shownAt(widget));
        },
        [&](const QWidget* widget) {
            shown.directions << shownAt(widget) + (widget->layoutDirection() == Qt::RightToLeft
                                                       ? QStringLiteral(" rtl")
                                                       : QStringLiteral(" ltr"));
        });
    shown.directions.sort();
    return shown;
}

// The texts of `a` that `b` lacks, each once per missing copy, with where `a` shows them.
QStringList lacking(const std::multimap<QString, QString>& a, const std::multimap<QString, QString>& b) {
    QStringList missing;
    for (auto it = a.begin(); it != a.end(); it = a.upper_bound(it->first)) {
        const auto extra = qsizetype(a.count(it->first)) - qsizetype(b.count(it->first));
        for (qsizetype i = 0; i < extra; ++i)
            missing << u'"' + it->first + QStringLiteral("\" in ") + it->second;
    }
    return missing;
}

QStringList lacking(const QStringList& a, const QStringList& b) {
    QStringList rest = b;
    QStringList missing;
    for (const QString& entry : a) {
        if (!rest.removeOne(entry)) missing << entry;
    }
    return missing;
}

class InterfaceLanguageRetext : public ::testing::TestWithParam<InterfaceLanguage>, public ApplicationFirst {
  protected:
    // Walks every screen of a window built in `built`; with `switchTo`, each screen is entered in `built`,
    // read after a switch to `switchTo`, and switched back before the next one is entered.
    std::vector<Shown> walk(InterfaceLanguage built, std::optional<InterfaceLanguage> switchTo) {
        ModelHarness harness;
        std::vector<Shown> walked;
        std::optional<ScreenWorld> world = startScreenWorld(harness, lectures);
        if (!world) {
            ADD_FAILURE() << "no service model";
            return walked;
        }
        AppModel& model = world->model;
        model.setInterfaceLanguage(built);
        walkScreens(*world, [&](const Screen&) {
            if (switchTo) {
                model.setInterfaceLanguage(*switchTo);
                settleScreens();
            }
            walked.push_back(shownNow(harness.temporary.path()));
            if (switchTo) {
                model.setInterfaceLanguage(built);
                settleScreens();
            }
        });
        return walked;
    }

    const ScreenLectures lectures;
};

TEST_P(InterfaceLanguageRetext, EveryScreenSwitchedFromEnglishMatchesTheScreenBuiltInTheLanguage) {
    const InterfaceLanguage language = GetParam();
    const std::vector<Shown> switched = walk(InterfaceLanguage::english, language);
    const std::vector<Shown> fresh = walk(language, std::nullopt);
    const std::vector<Screen> all = interfaceScreens();
    ASSERT_EQ(switched.size(), all.size());
    ASSERT_EQ(fresh.size(), all.size());
    const std::string code = interfaceLanguageCode(language).toStdString();
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_GT(fresh[i].texts.size(), 10u) << all[i].name << " showed almost nothing";
        const QStringList behind = lacking(switched[i].texts, fresh[i].texts);
        const QStringList absent = lacking(fresh[i].texts, switched[i].texts);
        EXPECT_TRUE(behind.isEmpty() && absent.isEmpty())
            << all[i].name << " switched from English to " << code
            << ":\n  shows what a fresh one does not: " << behind.join(QStringLiteral("\n    ")).toStdString()
            << "\n  lacks what a fresh one shows: " << absent.join(QStringLiteral("\n    ")).toStdString();
        const QStringList turned = lacking(switched[i].directions, fresh[i].directions);
        EXPECT_TRUE(turned.isEmpty())
            << all[i].name << " switched from English to " << code << " lays out otherwise than a fresh one: "
            << turned.mid(0, 8).join(QStringLiteral(", ")).toStdString();
    }
}

QList<InterfaceLanguage> otherLanguages() {
    QList<InterfaceLanguage> others = L10n::supportedLanguages();
    others.removeAll(InterfaceLanguage::english);
    return others;
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguageRetext, ::testing::ValuesIn(otherLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
