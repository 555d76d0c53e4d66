// ctest-label: ui
// The top bar's status pill as a table: memory first, then connecting, then ready or not.
#include "App/TopBarPresenter.h"

#include <gtest/gtest.h>

TEST(TopBarPresenter, StatusPillTable) {
    constexpr quint64 enough = quint64(1) << 34;
    constexpr quint64 short_ = enough - 1;
    const QString memory = QStringLiteral("models.memoryMinimum");
    const QString connecting = QStringLiteral("ui.7c646acc485ac7f9");
    const QString ready = QStringLiteral("ui.d6a64060783d3036");
    const QString notReady = QStringLiteral("ui.476752911b31483c");
    struct Case {
        quint64 memory;
        bool connecting;
        bool engineReady;
        StatusPillState expected;
    };
    const Case cases[] = {
        {short_, true, false, {memory, false}},   {short_, false, true, {memory, false}},
        {short_, true, true, {memory, false}},    {enough, true, false, {connecting, false}},
        {enough, false, true, {ready, true}},     {enough, true, true, {connecting, true}},
        {enough, false, false, {notReady, false}}, {0, false, false, {memory, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusPillState(c.memory, c.connecting, c.engineReady), c.expected)
            << c.memory << " connecting " << c.connecting << " ready " << c.engineReady;
    }
}
