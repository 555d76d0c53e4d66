#include "Captions/LiveCaptions.h"

#include <algorithm>

#include "ZuvuruvUdar/UnicodeText.h"

bool LiveCaptions::isSettled(const QUuid& id) const {
    return std::find(settled_.begin(), settled_.end(), id) != settled_.end();
}

void LiveCaptions::removeOrdered(const QUuid& id) {
    orderedIDs_.erase(std::remove(orderedIDs_.begin(), orderedIDs_.end(), id), orderedIDs_.end());
}

void LiveCaptions::step() {
    ++revision_;
    emit changed();
}

void LiveCaptions::begin(const QUuid& id) {
    if (isSettled(id)) return;
    if (drafts_.size() >= maxDrafts) {
        auto victim = std::find_if(orderedIDs_.begin(), orderedIDs_.end(),
                                   [&](const QUuid& candidate) { return candidate != currentID_; });
        if (victim != orderedIDs_.end()) {
            const QUuid evicted = *victim;
            drafts_.remove(evicted);
            removeOrdered(evicted);
        }
    }
    if (std::find(orderedIDs_.begin(), orderedIDs_.end(), id) == orderedIDs_.end()) orderedIDs_.push_back(id);
    drafts_.insert(id, CaptionDraft{id, {}, {}, false});
    currentID_ = id;
    step();
}

void LiveCaptions::source(const QString& text, const QUuid& id) {
    if (isSettled(id)) return;
    auto it = drafts_.find(id);
    if (it == drafts_.end()) return;
    it->source = text;
    step();
}

void LiveCaptions::translation(const QString& text, const QUuid& id) {
    if (isSettled(id)) return;
    auto it = drafts_.find(id);
    if (it == drafts_.end()) return;
    // Canonically equivalent texts are the same text (a decomposed and a precomposed accent).
    if (canonicallyEqual(it->translation, text)) return;
    it->translation = text;
    step();
}

void LiveCaptions::close(const QUuid& id) {
    auto it = drafts_.find(id);
    if (it == drafts_.end()) return;
    it->closed = true;
    step();
}

void LiveCaptions::settle(const QUuid& id) {
    drafts_.remove(id);
    removeOrdered(id);
    settled_.push_back(id);
    if (settled_.size() > static_cast<size_t>(maxSettled)) {
        settled_.erase(settled_.begin(), settled_.end() - maxSettled);
    }
    if (currentID_ == id) currentID_.reset();
    step();
}

void LiveCaptions::reset() {
    drafts_.clear();
    orderedIDs_.clear();
    currentID_.reset();
    settled_.clear();
    step();
}

std::optional<CaptionDraft> LiveCaptions::current() const {
    if (!currentID_) return std::nullopt;
    auto it = drafts_.find(*currentID_);
    if (it == drafts_.end()) return std::nullopt;
    return *it;
}

std::vector<CaptionDraft> LiveCaptions::orderedDrafts() const {
    std::vector<CaptionDraft> result;
    result.reserve(orderedIDs_.size());
    for (const QUuid& id : orderedIDs_) {
        auto it = drafts_.find(id);
        if (it != drafts_.end()) result.push_back(*it);
    }
    return result;
}
