// The signed manifest of a release model, asked for on behalf of the signed-in account.
#include "Services/CommerceService.h"

#include "Services/ActorCall.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"

QCoro::Task<QString> CommerceService::manifest(ServiceConfiguration::Release::Model model, QUuid epoch,
                                               Cancel cancel) {
    return onActor(context_, [this, model, epoch, cancel] { return manifestHere(model, epoch, cancel); });
}

QCoro::Task<QString> CommerceService::manifestHere(ServiceConfiguration::Release::Model model, QUuid epoch,
                                                   Cancel cancel) {
    stillCurrent(epoch, cancel);
    // The platform values are this build's own: the architecture the configuration was checked against.
    const JSONObject body{{QStringLiteral("productId"), model.productId},
                          {QStringLiteral("modelId"), model.modelId},
                          {QStringLiteral("modelVersion"), model.modelVersion},
                          {QStringLiteral("architecture"), configuration_.architecture},
                          {QStringLiteral("platform"), BuildPlatform::operatingSystem()}};
    auto requesting = authorizedHere(QStringLiteral("/zavren/models/manifest"), body, true, true, cancel);
    const JSONValue payload = co_await requesting;
    stillCurrent(epoch, cancel);
    const std::optional<JSONObject> object = payload.object();
    const JSONValue* member = object ? object->value(QStringLiteral("signedManifest")) : nullptr;
    if (!member || (member->kind() != JSONValue::Kind::string && member->kind() != JSONValue::Kind::integer))
        throw CommerceError::invalidResponse();
    const QString text = *member->text();
    const qsizetype bytes = text.toUtf8().size();
    if (bytes == 0 || bytes > maximumManifestBytes) throw CommerceError::invalidResponse();
    co_return text;
}
