#pragma once
// The working state of one model preparation, shared by the installer's flow, download loop and
// installation; it lives only while prepare() runs.
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Services/DownloadRateMeter.h"
#include "Services/DownloadingModelInstaller.h"
#include "Services/ModelStoreLock.h"

struct DownloadingModelInstaller::Preparation {
    Progress progress;
    Cancel cancel;
    QUuid epoch;
    std::optional<ModelStoreLock> lock;
    std::vector<Entry> entries;
    std::int64_t total = 0;
    std::int64_t done = 0;
    QString binding;
    std::shared_ptr<DownloadRateMeter> meter;
    // The new runtime directory, its marker and whether completion kept it.
    std::optional<QString> runtime;
    UniqueFd marker;
    bool keep = false;
    std::map<QString, QString> paths;
    std::map<QString, QString> fingerprints;
    // The signed links of the model being downloaded.
    std::optional<ModelDownloadLinks> links;

    void report(const QString& stage, std::int64_t received, double bytesPerSecond = 0) const {
        if (progress) progress(ModelInstallProgress{stage, received, total, bytesPerSecond});
    }
    void checkCancel() const {
        if (cancel) cancel->check();
    }
};
