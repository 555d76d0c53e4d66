#include "Model/BackendAddress.h"

#include "Services/LoopbackAddress.h"
#include "ZuvuruvUdar/L10n.h"

bool isLoopbackBackendAddress(const QString& address) {
    return LoopbackAddress::parseInferenceAddress(address).has_value();
}

QString refusedBackendAddressMessage() {
    return L10n::t(QStringLiteral("ui.fb138df4edf36175"));
}
