#include "Model/AppPage.h"

QString appPageRawValue(AppPage page) {
    switch (page) {
        case AppPage::live:
            return QStringLiteral("实时同传");
        case AppPage::library:
            return QStringLiteral("我的课堂");
        case AppPage::important:
            return QStringLiteral("重点收藏");
    }
    return {};
}

QString appPageTitleKey(AppPage page) {
    switch (page) {
        case AppPage::live:
            return QStringLiteral("page.live");  // 实时同传
        case AppPage::library:
            return QStringLiteral("page.library");  // 我的课堂
        case AppPage::important:
            return QStringLiteral("page.important");  // 重点收藏
    }
    return {};
}

std::optional<AppPage> appPageFromRawValue(const QString& raw) {
    for (AppPage page : allAppPages) {
        if (appPageRawValue(page) == raw) return page;
    }
    return std::nullopt;
}
