#include "ZuvuruvUdar/InterfaceLocalization.h"

#include <QCoreApplication>
#include <QLocale>

InterfaceLocalization::InterfaceLocalization() : preferred_(systemPreferredLanguages()) {
    // The first lookup may happen on a worker thread; the holder still belongs to the main thread, where
    // `select` runs and where views connect to `languageChanged`.
    if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

InterfaceLocalization& InterfaceLocalization::shared() {
    // Never destroyed: lookups may still run on other threads while static objects are torn down.
    static InterfaceLocalization* instance = new InterfaceLocalization();
    return *instance;
}

QStringList InterfaceLocalization::systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}

InterfaceLanguage InterfaceLocalization::language() const {
    std::lock_guard guard(lock_);
    return resolveInterfaceLanguage(value_, preferred_);
}

InterfaceLanguage InterfaceLocalization::choice() const {
    std::lock_guard guard(lock_);
    return value_;
}

void InterfaceLocalization::select(InterfaceLanguage choice, const QStringList& preferredLanguages) {
    InterfaceLanguage before;
    InterfaceLanguage after;
    {
        std::lock_guard guard(lock_);
        before = resolveInterfaceLanguage(value_, preferred_);
        value_ = choice;
        preferred_ = preferredLanguages;
        after = resolveInterfaceLanguage(value_, preferred_);
    }
    if (before != after) emit languageChanged();
}
