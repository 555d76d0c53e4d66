#pragma once

#include "Captions/LiveCaptions.h"
#include "ZuvuruvUdar/AudioSource.h"
#include "ZuvuruvUdar/Lecture.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The decisions of the live page, free of widgets so they can be checked as tables. The views only
// apply what these return.

// --- page ---------------------------------------------------------------------------------------------

// Focus mode exists only while audio is captured or demo captions play; the companion column shows only
// while neither runs.
struct LivePageForm {
    bool focused = false;
    bool showsIntroduction = true;
    bool showsCompanion = true;
    friend bool operator==(const LivePageForm&, const LivePageForm&) = default;
};
LivePageForm livePageForm(bool listening, bool demonstrating, bool focusClassroom);

enum class LiveNoticeSlot { none, hardwareNotice, setupBanner };
// The hardware notice below the memory minimum, else the set-up banner while the engines are not ready
// and no demo plays, else nothing.
LiveNoticeSlot liveNoticeSlot(quint64 physicalMemory, bool engineReady, bool demonstrating);

struct SetupBannerTexts {
    QString titleKey;
    bool showsProgress = false;
    QString buttonKey;
    friend bool operator==(const SetupBannerTexts&, const SetupBannerTexts&) = default;
};
SetupBannerTexts setupBannerTexts(bool connecting, bool downloading);

// The introduction's demo button: its text and symbol follow the demo, its action only the lecture (on a
// demo lecture it toggles the captions, otherwise it opens the demo lecture).
struct DemoButtonState {
    QString textKey;
    QString symbol;
    bool togglesDemo = false;
    friend bool operator==(const DemoButtonState&, const DemoButtonState&) = default;
};
DemoButtonState demoButtonState(bool demonstrating, bool demoLectureSelected);

// The widths of the transcript panel and the companion column in a measured width. With the companion,
// 19 go between them and the companion takes 0.3 of the rest, at most 280.
struct LiveSplitWidths {
    int panel = 0;
    int companion = 0;
    friend bool operator==(const LiveSplitWidths&, const LiveSplitWidths&) = default;
};
inline constexpr int kLiveSplitSpacing = 19;
LiveSplitWidths liveSplitWidths(int width, bool showsCompanion);

// --- course card --------------------------------------------------------------------------------------

struct CourseCardInput {
    bool focused = false;
    bool listening = false;
    bool demonstrating = false;
    bool captureBusy = false;
    bool canChangeLanguage = true;
    bool demoLecture = false;
    bool retainAudio = true;
};

struct CourseCardForm {
    bool compact = false;  // focus mode: source and pickers move into the header row
    double titleSize = 16;
    bool showsDemoBadge = false;
    bool showsNewLecture = true;
    bool newLectureEnabled = true;
    bool showsFocusButton = false;
    QString focusSymbol;
    QString focusHelpKey;
    bool showsSourceRow = true;
    bool sourceOptionsEnabled = true;
    bool showsLanguageRow = true;
    bool pickersEnabled = true;
    int pickerWidth = 105;
    QString retentionKey;
    friend bool operator==(const CourseCardForm&, const CourseCardForm&) = default;
};
CourseCardForm courseCardForm(const CourseCardInput& input);

// --- capture controls ---------------------------------------------------------------------------------

struct CaptureInput {
    AudioSource source = AudioSource::microphone;
    bool listening = false;
    bool starting = false;
    bool stopping = false;
    bool importing = false;
    bool demonstrating = false;
    bool engineReady = false;
    bool captureBusy = false;
    bool lectureSelected = true;
    bool demoLecture = false;
    bool storageError = false;
    int pendingCount = 0;
    quint64 physicalMemory = quint64(1) << 35;
};

struct CaptureControlsState {
    QString sourceSymbol;
    QString titleKey;
    bool showsDuration = false;  // in place of the engine line, while listening
    QString engineKey;
    bool showsPending = false;
    bool showsCancelRecognition = false;
    bool showsStopDemo = false;  // in place of the import button
    QString importKey;
    bool importEnabled = false;
    bool primaryProgress = false;  // a spinner in place of the symbol
    QString primarySymbol;
    QString primaryKey;
    bool primaryEnabled = false;
    bool primaryStartsNewLecture = false;  // on a demo lecture it leaves the demo for a real lecture
    friend bool operator==(const CaptureControlsState&, const CaptureControlsState&) = default;
};
CaptureControlsState captureControlsState(const CaptureInput& input);

// The interface key of an audio source's title.
QString audioSourceTitleKey(AudioSource source);

// --- current utterance, saved state, duration ---------------------------------------------------------

enum class UtteranceContent { nothing, draft, listeningPlaceholder };
enum class UtteranceTranslation { none, text, waiting };

struct CurrentUtteranceState {
    UtteranceContent content = UtteranceContent::nothing;
    QString statusKey;
    bool showsHint = false;
    bool sourcePlaceholder = false;
    UtteranceTranslation translation = UtteranceTranslation::none;
    friend bool operator==(const CurrentUtteranceState&, const CurrentUtteranceState&) = default;
};
// A draft that is already a record of the selected lecture is that record's row, so nothing shows here.
CurrentUtteranceState currentUtteranceState(const std::optional<CaptionDraft>& draft, const Lecture* selected,
                                            bool listening, int pendingCount, bool demonstrating);

enum class SavedStateColour { orange, muted };
struct SavedStateLook {
    QString textKey;
    QString symbol;
    SavedStateColour colour = SavedStateColour::muted;
    friend bool operator==(const SavedStateLook&, const SavedStateLook&) = default;
};
// A storage error wins over unsaved changes.
SavedStateLook savedStateLook(bool storageError, bool hasUnsavedChanges);

// The duration label's text key and its time code argument.
inline const QString kDurationKey = QStringLiteral("ui.b334e717225a07bb");
QString durationTimecode(double seconds);
