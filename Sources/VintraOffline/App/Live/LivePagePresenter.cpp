#include "App/Live/LivePagePresenter.h"

#include "App/TopBarPresenter.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <algorithm>
#include <cmath>

namespace {

QString key(const char* text) {
    return QString::fromLatin1(text);
}

bool belowMemoryMinimum(quint64 physicalMemory) {
    return physicalMemory < kMinimumModelMemory;
}

}  // namespace

LivePageForm livePageForm(bool listening, bool demonstrating, bool focusClassroom) {
    const bool running = listening || demonstrating;
    const bool focused = running && focusClassroom;
    return {focused, !focused, !running};
}

LiveNoticeSlot liveNoticeSlot(quint64 physicalMemory, bool engineReady, bool demonstrating) {
    if (belowMemoryMinimum(physicalMemory)) return LiveNoticeSlot::hardwareNotice;
    if (!engineReady && !demonstrating) return LiveNoticeSlot::setupBanner;
    return LiveNoticeSlot::none;
}

SetupBannerTexts setupBannerTexts(bool connecting, bool downloading) {
    return {connecting ? key("ui.19d93cd1d80a8a09") : key("ui.a974330b0f9329ad"), connecting,
            downloading ? key("ui.4269f94d1b5df0ad") : key("ui.8f5d665e6851b51f")};
}

DemoButtonState demoButtonState(bool demonstrating, bool demoLectureSelected) {
    if (demonstrating) return {key("ui.b468dced392cabfa"), key("stop.circle"), demoLectureSelected};
    if (demoLectureSelected) return {key("ui.986c554c3acde24d"), key("play.rectangle"), true};
    return {key("ui.4d89fccc599205bf"), key("play.rectangle"), false};
}

LiveSplitWidths liveSplitWidths(int width, bool showsCompanion) {
    const int measured = std::max(width, 0);
    if (!showsCompanion) return {measured, 0};
    const int available = std::max(measured - kLiveSplitSpacing, 0);
    const int companion = std::min(int(std::lround(0.3 * available)), 280);
    return {available - companion, companion};
}

CourseCardForm courseCardForm(const CourseCardInput& input) {
    CourseCardForm form;
    form.compact = input.focused;
    form.titleSize = input.focused ? 15 : 16;
    form.showsDemoBadge = input.demoLecture;
    form.showsNewLecture = !input.focused;
    form.newLectureEnabled = !input.captureBusy;
    form.showsFocusButton = input.listening || input.demonstrating;
    form.focusSymbol =
        input.focused ? key("arrow.down.right.and.arrow.up.left") : key("arrow.up.left.and.arrow.down.right");
    form.focusHelpKey = input.focused ? key("ui.45a682c7c9004265") : key("ui.b2c1df34356e39dd");
    form.showsSourceRow = !input.focused && !input.listening;
    form.sourceOptionsEnabled = !input.captureBusy;
    form.showsLanguageRow = !input.focused;
    form.pickersEnabled = input.canChangeLanguage;
    form.pickerWidth = input.focused ? 83 : 105;
    form.retentionKey = input.retainAudio ? key("ui.09af877beba2757e") : key("ui.af870cc98c63bc16");
    return form;
}

QString audioSourceTitleKey(AudioSource source) {
    switch (source) {
        case AudioSource::microphone:
            return key("ui.db9824b046a7f145");
        case AudioSource::system:
            return key("ui.e271ab979e8aae19");
        case AudioSource::mixed:
            return key("ui.2a9aac43c375b774");
    }
    return key("ui.db9824b046a7f145");
}

CaptureControlsState captureControlsState(const CaptureInput& input) {
    CaptureControlsState state;
    const bool lowMemory = belowMemoryMinimum(input.physicalMemory);
    state.sourceSymbol = audioSourceSymbol(input.source);
    if (input.demonstrating) {
        state.titleKey = key("ui.de2a4adc0960b552");
    } else if (input.listening) {
        state.titleKey = key("ui.d9ca85d7b66bb340");
    } else {
        state.titleKey = audioSourceTitleKey(input.source);
    }
    state.showsDuration = input.listening;
    state.engineKey = input.engineReady ? key("ui.d6a64060783d3036") : key("ui.68ddbddd705b63e5");

    state.showsPending = input.pendingCount >= 1;
    state.showsCancelRecognition = state.showsPending && !input.listening;

    state.showsStopDemo = input.demonstrating;
    state.importKey = input.importing ? key("ui.f6dc1b1641600dd0") : key("ui.dfc1e79e24318fb9");
    state.importEnabled = !lowMemory && !input.captureBusy && !input.demoLecture;

    state.primaryProgress = input.starting || input.stopping;
    state.primarySymbol = input.listening ? key("pause.fill") : key("mic.fill");
    if (input.starting) {
        state.primaryKey = key("ui.43f3dc12a6077835");
    } else if (input.stopping) {
        state.primaryKey = key("ui.6bdb4435095e5d28");
    } else if (input.listening) {
        state.primaryKey = key("ui.e223458ee3090dec");
    } else if (input.demoLecture) {
        state.primaryKey = key("ui.d61fc7096d9213c0");
    } else {
        state.primaryKey = key("ui.3ba21902955c5889");
    }
    state.primaryEnabled = !lowMemory && !input.starting && !input.stopping && !input.importing &&
                           input.lectureSelected && !input.storageError;
    state.primaryStartsNewLecture = input.demoLecture;
    return state;
}

CurrentUtteranceState currentUtteranceState(const std::optional<CaptionDraft>& draft, const Lecture* selected,
                                            bool listening, int pendingCount, bool demonstrating) {
    CurrentUtteranceState state;
    const bool listed = draft && selected &&
                        std::any_of(selected->records.cbegin(), selected->records.cend(),
                                    [&](const Transcript& record) { return record.id == draft->id; });
    if (draft && !listed) {
        state.content = UtteranceContent::draft;
        if (demonstrating) {
            state.statusKey = key("ui.dbe5442e2406c79a");
        } else if (draft->closed) {
            state.statusKey = key("ui.1ae17836a9e34453");
        } else {
            state.statusKey = key("ui.e439dda33dbaf08b");
        }
        state.showsHint = !draft->source.isEmpty();
        state.sourcePlaceholder = draft->source.isEmpty();
        // Without a lecture both languages are absent, and so equal: nothing to wait for.
        const bool languagesDiffer = selected && selected->sourceLanguage != selected->targetLanguage;
        if (!draft->translation.isEmpty()) {
            state.translation = UtteranceTranslation::text;
        } else if (!draft->source.isEmpty() && languagesDiffer) {
            state.translation = UtteranceTranslation::waiting;
        }
        return state;
    }
    if (!draft && listening && pendingCount == 0) state.content = UtteranceContent::listeningPlaceholder;
    return state;
}

SavedStateLook savedStateLook(bool storageError, bool hasUnsavedChanges) {
    if (storageError)
        return {key("ui.6309a3bb5ba4c714"), key("exclamationmark.triangle"), SavedStateColour::orange};
    if (hasUnsavedChanges)
        return {key("ui.6bdb4435095e5d28"), key("arrow.triangle.2.circlepath"), SavedStateColour::muted};
    return {key("ui.80b83ea30068e843"), key("checkmark.circle"), SavedStateColour::muted};
}

QString durationTimecode(double seconds) {
    return NoteExporter::timecode(std::isfinite(seconds) ? seconds : 0);
}
