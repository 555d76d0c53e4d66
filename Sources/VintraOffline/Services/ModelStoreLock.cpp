#include "Services/ModelStoreLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

ModelStoreLock ModelStoreLock::acquire(const QString& root) {
    UniqueFd fd = PrivateCommerceFiles::file(root + QStringLiteral("/.download.lock"), O_RDWR | O_CREAT);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        throw CommerceError::message(L10n::t(QStringLiteral("ui.aa1336a0677464a0")));
    return ModelStoreLock(std::move(fd));
}

void ModelStoreLock::release() {
    if (!fd_.valid()) return;
    ::flock(fd_.get(), LOCK_UN);
    fd_.reset();
}
