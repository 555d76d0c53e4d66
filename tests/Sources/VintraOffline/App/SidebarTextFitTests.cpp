// ctest-label: ui
// The sidebar, in every interface language: each of its texts shows whole in the sidebar's fixed width, the
// page names, headings, the privacy card, the lecture rows and the settings row with the version.
#include "App/MainWindow.h"
#include "App/Shell/ShellHooks.h"
#include "Model/AppModel.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

// What keeps a label from showing all of its text, if anything: one line wider than the label, wrapped
// lines taller than it, or the sidebar's edge. Heights are the label's own measure of its text, which
// knows the fonts its script falls back to.
std::optional<QString> labelCut(const QLabel* label, const QWidget* sidebar) {
    const QRect inSidebar(label->mapTo(sidebar, QPoint(0, 0)), label->size());
    if (!sidebar->rect().contains(inSidebar)) return QStringLiteral("cut by the sidebar's edge");
    const int width =
        label->wordWrap() ? 0 : int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text())));
    const int height = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    if (width <= label->contentsRect().width() && height <= label->height()) return std::nullopt;
    return QStringLiteral("needs %1x%2 in %3x%4").arg(width).arg(height).arg(label->width()).arg(label->height());
}

class SidebarTextFit : public ::testing::TestWithParam<InterfaceLanguage> {};

TEST_P(SidebarTextFit, EveryTextShowsWhole) {
    ensureApplication();
    ModelHarness harness;
    Library library;
    Lecture demo = lectureNamed(QStringLiteral("Week 1"));
    demo.isDemo = true;
    demo.records = {recordWith(QStringLiteral("Supply meets demand."))};
    demo.records.front().important = true;
    library.lectures = {demo, lectureNamed(QStringLiteral("Week 2"))};
    library.selectedID = demo.id;
    writeLibrary(harness, library);
    AppModel& model = harness.start();
    model.setInterfaceLanguage(GetParam());
    MainWindow window(&model, nullptr, ShellHooks{}, nullptr, false);
    window.resize(window.minimumSizeHint());
    window.show();
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    const QWidget* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    int checked = 0;
    for (const QLabel* label : sidebar->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        ++checked;
        if (const std::optional<QString> cut = labelCut(label, sidebar))
            ADD_FAILURE() << "\"" << label->text().toStdString() << "\" " << cut->toStdString();
    }
    EXPECT_GT(checked, 10);
    model.setInterfaceLanguage(InterfaceLanguage::english);
}

INSTANTIATE_TEST_SUITE_P(Languages, SidebarTextFit, ::testing::ValuesIn(L10n::supportedLanguages()),
                         [](const auto& info) {
                             return interfaceLanguageCode(info.param).replace(u'-', u'_').toStdString();
                         });

}  // namespace
