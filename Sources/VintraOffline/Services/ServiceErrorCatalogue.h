#pragma once
// The service's own texts for its business error codes, per interface language: fetched from
// "/gateway/getErrorCode", kept in an owner-only cache file per language ("<directory>/<language>.json"),
// fresh for just under a day, fetched at most once a minute after an attempt unless a refresh is asked
// for. The operation runner asks it for the text of a failed operation's service error. It never fails
// towards its callers; what went wrong is one console line.
//
// An actor on the service thread: calls hop there and interleave only while the fetch is awaited. The
// fetch is one shared task that every call during it joins; a language change, or cancel(), cancels it.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "Services/CommerceHTTP.h"
#include "Services/ServiceCancellation.h"
#include "Services/ServiceClock.h"
#include "Services/SharedTask.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"

class ServiceErrorCatalogue {
  public:
    static constexpr std::int64_t freshForMs = 86399999;
    static constexpr std::int64_t retryAfterMs = 60000;
    static constexpr std::int64_t futureToleranceMs = 60000;

    // `context` lives on the actor's thread. Touches no file.
    ServiceErrorCatalogue(CommerceHTTP http, QString directory, std::shared_ptr<const ServiceClock> clock,
                          QObject* context);

    // Makes the current language's table current: reads its cache, and fetches when the table is stale
    // or `refresh` is set. `cancel` ends this call's wait (a fetch others wait for goes on).
    QCoro::Task<> prepare(bool refresh, Cancel cancel = nullptr);
    // The display text of a CommerceError::service failure's code in the current language, loading or
    // fetching the table first when needed; none for any other failure or an unknown code.
    QCoro::Task<std::optional<QString>> text(std::exception_ptr failure, Cancel cancel = nullptr);
    // Cancels the fetch in progress, if any.
    QCoro::Task<> cancel();

    // The language code the service expects: "en-US" for English and for `system`, "zh-CN", "zh-TW",
    // "ja-JP", "ko-KR", "fr-FR", "de-DE", "es-ES", "it-IT", "pt-PT", "ru-RU", "ar-SA".
    static QString serviceLanguage(InterfaceLanguage language);
    QString cachePath(const QString& language) const;

  private:
    using Table = std::map<QString, QString>;
    struct Pending {
        QUuid id;
        std::shared_ptr<SharedTask<Table>> task;
    };

    static QString currentLanguage();
    static QCoro::Task<Table> fetch(CommerceHTTP http, std::int64_t wallMs, QString language, Cancel cancel);
    void load();
    QCoro::Task<> prepareHere(bool refresh, Cancel cancel);
    QCoro::Task<std::optional<QString>> textHere(std::exception_ptr failure, Cancel cancel);
    // Saves and applies a fetched table; writes the refresh_failed line when it cannot be saved, and drops
    // a table whose saved form would exceed the file bound.
    void store(const QString& language, Table table);
    void refreshFailed(const QString& language) const;

    CommerceHTTP http_;
    QString directory_;
    std::shared_ptr<const ServiceClock> clock_;
    QObject* context_;
    std::optional<QString> loadedLanguage_;
    Table messages_;
    std::int64_t fetchedAt_ = 0;
    std::optional<std::int64_t> attemptedAt_;
    std::optional<Pending> pending_;
};
