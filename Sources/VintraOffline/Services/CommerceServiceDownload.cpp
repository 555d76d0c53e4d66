// Signed download links of a release model's files, asked for on behalf of the signed-in account.
#include "Services/CommerceService.h"

#include <algorithm>

#include "Services/ActorCall.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"

QCoro::Task<ModelDownloadLinks> CommerceService::downloadURLs(ServiceConfiguration::Release::Model model,
                                                              QString manifestDigest, QStringList fileIds, QUuid epoch,
                                                              Cancel cancel) {
    return onActor(context_, [this, model, manifestDigest, fileIds, epoch, cancel] {
        return downloadURLsHere(model, manifestDigest, fileIds, epoch, cancel);
    });
}

QCoro::Task<ModelDownloadLinks> CommerceService::downloadURLsHere(ServiceConfiguration::Release::Model model,
                                                                  QString manifestDigest, QStringList fileIds,
                                                                  QUuid epoch, Cancel cancel) {
    ModelDownloadLinks links;
    bool first = true;
    for (qsizetype start = 0; start < fileIds.size(); start += maximumLinkIds) {
        const QStringList batch = fileIds.mid(start, maximumLinkIds);
        stillCurrent(epoch, cancel);
        JSONArray ids;
        for (const QString& id : batch) ids.push_back(JSONValue(id));
        const JSONObject body{{QStringLiteral("productId"), model.productId},
                              {QStringLiteral("modelId"), model.modelId},
                              {QStringLiteral("modelVersion"), model.modelVersion},
                              {QStringLiteral("manifestDigest"), manifestDigest},
                              {QStringLiteral("fileIds"), JSONValue(ids)},
                              {QStringLiteral("architecture"), configuration_.architecture},
                              {QStringLiteral("platform"), BuildPlatform::operatingSystem()}};
        auto requesting = authorizedHere(QStringLiteral("/zavren/models/download"), body, true, true, cancel);
        const JSONValue payload = co_await requesting;
        stillCurrent(epoch, cancel);
        const std::optional<JSONObject> object = payload.object();
        if (!object) throw CommerceError::invalidResponse();
        const JSONValue* urls = object->value(QStringLiteral("urls"));
        const JSONValue* expiry = object->value(QStringLiteral("expiresAt"));
        const std::optional<JSONObject> table = urls ? urls->object() : std::nullopt;
        if (!table || !expiry || expiry->kind() != JSONValue::Kind::integer) throw CommerceError::invalidResponse();
        const std::int64_t expiresAt = *expiry->int64();
        if (expiresAt <= clock_->now().wallMs / 1000) throw CommerceError::invalidResponse();
        for (const QString& id : batch) {
            const JSONValue* link = table->value(id);
            if (!link || link->kind() != JSONValue::Kind::string) throw CommerceError::invalidResponse();
            const QString text = *link->text();
            const qsizetype bytes = text.toUtf8().size();
            if (bytes < 1 || bytes > maximumLinkBytes) throw CommerceError::invalidResponse();
            links.urls[id] = text;
        }
        links.expiresAt = first ? expiresAt : std::min(links.expiresAt, expiresAt);
        first = false;
    }
    co_return links;
}
