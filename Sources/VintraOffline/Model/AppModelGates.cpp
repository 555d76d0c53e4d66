// The gate of the features that need the local models, and the summary commands behind it.
#include "Model/AppModel.h"

bool AppModel::requireAIFeatureReady() {
    if (!hasMemoryForModels()) return false;
    if (engineReady()) return true;
    setSettingsTab(0);
    setShowSettings(true);
    return false;
}

void AppModel::generateSummary() {
    if (deleting() || shuttingDown_ || storageError()) return;
    if (!requireAIFeatureReady()) return;
    const std::optional<Lecture> lecture = selected();
    if (!lecture || lecture->completed().isEmpty() || !summaryJobs_) return;
    if (summaryJobs_->submit(*lecture)) setSummaryTab(true);
}

void AppModel::cancelSummary() {
    const std::optional<Lecture> lecture = selected();
    if (lecture && summaryJobs_) summaryJobs_->cancel(lecture->id);
}
