#include "App/Shell/InstalledMachineCommerce.h"

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelHardwareRequirements.h"

InstalledMachineCommerce::InstalledMachineCommerce()
    : memory_(ModelHardwareRequirements::installedMemoryBytes()) {}

QCoro::Task<> InstalledMachineCommerce::shutdown() {
    co_return;
}

QString InstalledMachineCommerce::hardwareRequirementsMessage() const {
    return L10n::t(QStringLiteral("models.insufficientPhysicalMemory"));
}
