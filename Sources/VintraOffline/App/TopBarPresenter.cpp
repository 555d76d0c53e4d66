#include "App/TopBarPresenter.h"

StatusPillState statusPillState(quint64 physicalMemory, bool connecting, bool engineReady) {
    if (physicalMemory < kMinimumModelMemory) return {QStringLiteral("models.memoryMinimum"), false};
    if (connecting) return {QStringLiteral("ui.7c646acc485ac7f9"), engineReady};
    if (engineReady) return {QStringLiteral("ui.d6a64060783d3036"), true};
    return {QStringLiteral("ui.476752911b31483c"), false};
}
