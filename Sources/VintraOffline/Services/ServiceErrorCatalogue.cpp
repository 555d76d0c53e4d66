#include "Services/ServiceErrorCatalogue.h"

#include "Services/ActorCall.h"
#include "Services/ConsoleLine.h"
#include "Services/ScopeExit.h"
#include "Services/ServiceErrorTable.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"
#include "ZuvuruvUdar/StrictJson.h"

ServiceErrorCatalogue::ServiceErrorCatalogue(CommerceHTTP http, QString directory,
                                             std::shared_ptr<const ServiceClock> clock, QObject* context)
    : http_(std::move(http)), directory_(std::move(directory)), clock_(std::move(clock)), context_(context) {}

QString ServiceErrorCatalogue::serviceLanguage(InterfaceLanguage language) {
    switch (language) {
        case InterfaceLanguage::system:
        case InterfaceLanguage::english:
            return QStringLiteral("en-US");
        case InterfaceLanguage::simplifiedChinese:
            return QStringLiteral("zh-CN");
        case InterfaceLanguage::traditionalChinese:
            return QStringLiteral("zh-TW");
        case InterfaceLanguage::japanese:
            return QStringLiteral("ja-JP");
        case InterfaceLanguage::korean:
            return QStringLiteral("ko-KR");
        case InterfaceLanguage::french:
            return QStringLiteral("fr-FR");
        case InterfaceLanguage::german:
            return QStringLiteral("de-DE");
        case InterfaceLanguage::spanish:
            return QStringLiteral("es-ES");
        case InterfaceLanguage::italian:
            return QStringLiteral("it-IT");
        case InterfaceLanguage::portuguese:
            return QStringLiteral("pt-PT");
        case InterfaceLanguage::russian:
            return QStringLiteral("ru-RU");
        case InterfaceLanguage::arabic:
            return QStringLiteral("ar-SA");
    }
    return QStringLiteral("en-US");
}

QString ServiceErrorCatalogue::currentLanguage() {
    return serviceLanguage(L10n::language());
}

QString ServiceErrorCatalogue::cachePath(const QString& language) const {
    return directory_ + u'/' + language + QStringLiteral(".json");
}

QCoro::Task<> ServiceErrorCatalogue::prepare(bool refresh, Cancel cancel) {
    return onActor(context_, [this, refresh, cancel] { return prepareHere(refresh, cancel); });
}

QCoro::Task<std::optional<QString>> ServiceErrorCatalogue::text(std::exception_ptr failure, Cancel cancel) {
    return onActor(context_, [this, failure, cancel] { return textHere(failure, cancel); });
}

QCoro::Task<> ServiceErrorCatalogue::cancel() {
    return onActor(context_, [this]() -> QCoro::Task<> {
        if (pending_) pending_->task->cancel();
        co_return;
    });
}

void ServiceErrorCatalogue::load() {
    const QString language = currentLanguage();
    if (loadedLanguage_ == language) return;
    if (pending_) {
        pending_->task->cancel();
        pending_.reset();
    }
    loadedLanguage_ = language;
    messages_.clear();
    fetchedAt_ = 0;
    attemptedAt_.reset();
    QByteArray bytes;
    try {
        bytes = PrivateCommerceFiles::read(cachePath(language), ServiceErrorTable::maximumFileBytes);
    } catch (const std::exception&) {
        return;
    }
    const std::optional<ServiceErrorTable::Saved> saved =
        ServiceErrorTable::decodeSaved(bytes, language, clock_->now().wallMs);
    if (!saved) return;
    messages_ = saved->messages;
    fetchedAt_ = saved->fetchedAt;
}

QCoro::Task<ServiceErrorCatalogue::Table> ServiceErrorCatalogue::fetch(CommerceHTTP http, std::int64_t wallMs,
                                                                       QString language, Cancel cancel) {
    const JSONObject body{{QStringLiteral("id"), QString::number(wallMs)}, {QStringLiteral("systemLan"), language}};
    CommerceHTTP::Request request;
    request.path = QStringLiteral("/gateway/getErrorCode");
    request.data = body.data();
    request.contentType = QStringLiteral("application/json");
    request.timeout = 5;
    request.limit = CommerceHTTP::jsonReplyLimit;
    auto sending = http.send(std::move(request), cancel);
    const JSONValue reply = co_await sending;
    const std::optional<JSONObject> object = reply.object();
    if (!object) throw CommerceError::invalidResponse();
    ServiceErrorTable::Fetched fetched = ServiceErrorTable::fromReply(CommerceHTTP::payload(*object));
    if (fetched.duplicates > 0)
        writeConsoleLine(QStringLiteral("[ErrorCatalogue] duplicates_ignored language=") + language +
                         QStringLiteral(" count=") + QString::number(fetched.duplicates) +
                         QStringLiteral(" policy=first"));
    co_return std::move(fetched.messages);
}

QCoro::Task<> ServiceErrorCatalogue::prepareHere(bool refresh, Cancel cancel) {
    load();
    const QString language = currentLanguage();
    const ServiceTime now = clock_->now();
    if (!refresh && fetchedAt_ != 0 && now.wallMs - fetchedAt_ <= freshForMs &&
        now.wallMs >= fetchedAt_ - futureToleranceMs)
        co_return;
    Pending fetching;
    if (pending_) {
        fetching = *pending_;
    } else {
        if (!refresh && attemptedAt_ && now.monotonicMs - *attemptedAt_ < retryAfterMs) co_return;
        attemptedAt_ = now.monotonicMs;
        fetching.id = freshUuid();
        fetching.task = SharedTask<Table>::start(context_, [http = http_, wall = now.wallMs, language](Cancel own) {
            return fetch(http, wall, language, own);
        });
        pending_ = fetching;
        writeConsoleLine(QStringLiteral("[ErrorCatalogue] fetch language=") + language);
    }
    const ScopeExit finish([this, id = fetching.id] {
        if (pending_ && pending_->id == id) pending_.reset();
    });
    Table table;
    try {
        auto waiting = fetching.task->wait(cancel);
        table = co_await waiting;
    } catch (...) {
        refreshFailed(language);
        co_return;
    }
    if (cancel && cancel->cancelled()) {
        refreshFailed(language);
        co_return;
    }
    if (currentLanguage() != language || loadedLanguage_ != language || !pending_ || pending_->id != fetching.id)
        co_return;
    store(language, std::move(table));
}

void ServiceErrorCatalogue::store(const QString& language, Table table) {
    const std::int64_t wall = clock_->now().wallMs;
    QByteArray bytes;
    try {
        bytes = ServiceErrorTable::encodeSaved({language, wall, table});
    } catch (const std::exception&) {
        refreshFailed(language);
        return;
    }
    if (bytes.size() > ServiceErrorTable::maximumFileBytes) return;
    try {
        PrivateCommerceFiles::atomic(bytes, cachePath(language));
    } catch (const std::exception&) {
        refreshFailed(language);
        return;
    }
    const qsizetype entries = static_cast<qsizetype>(table.size());
    messages_ = std::move(table);
    fetchedAt_ = wall;
    writeConsoleLine(QStringLiteral("[ErrorCatalogue] saved language=") + language + QStringLiteral(" entries=") +
                     QString::number(entries));
}

void ServiceErrorCatalogue::refreshFailed(const QString& language) const {
    writeConsoleLine(QStringLiteral("[ErrorCatalogue] refresh_failed language=") + language +
                     QStringLiteral(" retainedCache=") +
                     (messages_.empty() ? QStringLiteral("false") : QStringLiteral("true")));
}

QCoro::Task<std::optional<QString>> ServiceErrorCatalogue::textHere(std::exception_ptr failure, Cancel cancel) {
    load();
    std::optional<std::int64_t> code;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        if (error.which() == CommerceError::Case::service) code = error.serviceCode();
    } catch (...) {
    }
    if (!code) co_return std::nullopt;
    const QString language = currentLanguage();
    if (pending_ || fetchedAt_ == 0) {
        auto preparing = prepareHere(false, cancel);
        co_await preparing;
        if (currentLanguage() != language) co_return std::nullopt;
    }
    const auto found = messages_.find(QString::number(*code));
    if (found == messages_.end()) co_return std::nullopt;
    co_return ModelDisplayPrivacy::userFacing(found->second);
}
