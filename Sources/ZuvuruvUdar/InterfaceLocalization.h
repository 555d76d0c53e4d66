#pragma once
// The process-wide holder of the chosen interface language.
//
// `language()` resolves the choice against the preferred-language list under a lock, so lookups may run
// on any thread. `select` is called on the main thread (start-up, a settings change, a locale change);
// `languageChanged` is emitted when the resolved language really changes, and views that rendered texts
// re-render on it.
#include <QObject>
#include <QStringList>

#include <mutex>

#include "ZuvuruvUdar/InterfaceLanguage.h"

class InterfaceLocalization final : public QObject {
    Q_OBJECT

  public:
    // Created on first use with the choice `system` and the system's preferred languages at that moment.
    static InterfaceLocalization& shared();

    InterfaceLanguage language() const;
    InterfaceLanguage choice() const;
    void select(InterfaceLanguage choice, const QStringList& preferredLanguages);

    // The operating system's preferred interface languages, most preferred first.
    static QStringList systemPreferredLanguages();

  signals:
    void languageChanged();

  private:
    InterfaceLocalization();

    mutable std::mutex lock_;
    InterfaceLanguage value_ = InterfaceLanguage::system;
    QStringList preferred_;
};
