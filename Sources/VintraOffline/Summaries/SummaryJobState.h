#pragma once
// What the summary panel shows of one lecture's summary job.
#include <QString>

// The phase of one job: digesting chunk `index` (1-based) of `count`, waiting for its next step, held
// back (the gate refuses, or foreground work interrupted it), combining digests, or stopped with an error.
struct SummaryJobPhase {
    enum class Case { chunk, queued, paused, merging, failed };

    Case which = Case::queued;
    int index = 0;  // chunk only
    int count = 0;  // chunk only

    static SummaryJobPhase chunk(int index, int count) { return {Case::chunk, index, count}; }
    static SummaryJobPhase queued() { return {Case::queued}; }
    static SummaryJobPhase paused() { return {Case::paused}; }
    static SummaryJobPhase merging() { return {Case::merging}; }
    static SummaryJobPhase failed() { return {Case::failed}; }

    // The same case, and for chunk the same two numbers.
    friend bool operator==(const SummaryJobPhase& a, const SummaryJobPhase& b) {
        return a.which == b.which && (a.which != Case::chunk || (a.index == b.index && a.count == b.count));
    }
};

struct SummaryJobState {
    SummaryJobPhase phase;

    // The display text in the current interface language.
    QString message() const;

    friend bool operator==(const SummaryJobState& a, const SummaryJobState& b) { return a.phase == b.phase; }
};
