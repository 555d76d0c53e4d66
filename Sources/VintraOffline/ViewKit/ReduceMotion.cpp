#include "ViewKit/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

ReduceMotion& ReduceMotion::shared() {
    static ReduceMotion* instance = new ReduceMotion;
    return *instance;
}

ReduceMotion::ReduceMotion() {
    askPortal();
}

void ReduceMotion::setReduce(bool reduce) {
    fixed_ = true;
    if (reduce == reduce_) return;
    reduce_ = reduce;
    emit changed();
}

void ReduceMotion::askPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError()) return;
        const QVariant value = unwrap(QVariant::fromValue(reply.value()));
        if (value.userType() == QMetaType::Bool) apply(value.toBool());
    });
}

void ReduceMotion::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    if (nameSpace != kNamespace || key != kKey) return;
    const QVariant inner = unwrap(value.variant());
    if (inner.userType() == QMetaType::Bool) apply(inner.toBool());
}

void ReduceMotion::apply(bool enableAnimations) {
    if (fixed_ || reduce_ == !enableAnimations) return;
    reduce_ = !enableAnimations;
    emit changed();
}
