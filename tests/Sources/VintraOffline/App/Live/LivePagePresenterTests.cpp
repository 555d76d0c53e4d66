#include "App/Live/LivePagePresenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr quint64 kEnough = quint64(1) << 34;
constexpr quint64 kShort = kEnough - 1;

TEST(LivePagePresenter, NoticeSlot) {
    const struct {
        quint64 memory;
        bool engineReady;
        bool demonstrating;
        LiveNoticeSlot slot;
    } cases[] = {
        {kShort, true, false, LiveNoticeSlot::hardwareNotice},
        {kShort, false, true, LiveNoticeSlot::hardwareNotice},
        {kEnough, true, false, LiveNoticeSlot::none},
        {kEnough, true, true, LiveNoticeSlot::none},
        {kEnough, false, true, LiveNoticeSlot::none},  // demo captions play without the engine
        {kEnough, false, false, LiveNoticeSlot::setupBanner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.memory << " ready " << c.engineReady << " demo " << c.demonstrating);
        EXPECT_EQ(liveNoticeSlot(c.memory, c.engineReady, c.demonstrating), c.slot);
    }
}

TEST(LivePagePresenter, SetupBannerFollowsConnectingAndDownloading) {
    EXPECT_EQ(setupBannerTexts(true, false),
              (SetupBannerTexts{"ui.19d93cd1d80a8a09", true, "ui.8f5d665e6851b51f"}));
    EXPECT_EQ(setupBannerTexts(false, true),
              (SetupBannerTexts{"ui.a974330b0f9329ad", false, "ui.4269f94d1b5df0ad"}));
}

TEST(LivePagePresenter, PageFormAndDemoButton) {
    const struct {
        bool listening, demonstrating, focus;
        LivePageForm form;
    } forms[] = {
        {false, false, true, {false, true, true}},  // focus asked for, but nothing runs
        {true, false, false, {false, true, false}}, {false, true, false, {false, true, false}},
        {true, false, true, {true, false, false}},  {false, true, true, {true, false, false}},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(testing::Message() << c.listening << c.demonstrating << c.focus);
        EXPECT_EQ(livePageForm(c.listening, c.demonstrating, c.focus), c.form);
    }

    const struct {
        bool demonstrating, demoLecture;
        DemoButtonState state;
    } buttons[] = {
        {true, true, {"ui.b468dced392cabfa", "stop.circle", true}},
        {false, true, {"ui.986c554c3acde24d", "play.rectangle", true}},
        {false, false, {"ui.4d89fccc599205bf", "play.rectangle", false}},
    };
    for (const auto& c : buttons) {
        SCOPED_TRACE(testing::Message() << c.demonstrating << c.demoLecture);
        EXPECT_EQ(demoButtonState(c.demonstrating, c.demoLecture), c.state);
    }
}

TEST(LivePagePresenter, SplitWidths) {
    const struct {
        int width;
        bool companion;
        LiveSplitWidths widths;
    } cases[] = {
        {18, true, {0, 0}},       {0, true, {0, 0}},        {-5, true, {0, 0}},
        {619, true, {420, 180}},  {1019, true, {720, 280}},  // 0.3 x 1000 = 300 is capped at 280
        {1019, false, {1019, 0}},  // while capturing the panel takes the whole width
        {10, false, {10, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " companion " << c.companion);
        EXPECT_EQ(liveSplitWidths(c.width, c.companion), c.widths);
    }
}

TEST(LivePagePresenter, CourseCardSituations) {
    CourseCardInput idle;
    const CourseCardForm idleForm = courseCardForm(idle);
    EXPECT_TRUE(idleForm.showsNewLecture && idleForm.newLectureEnabled);
    EXPECT_FALSE(idleForm.showsFocusButton);
    EXPECT_TRUE(idleForm.showsSourceRow && idleForm.sourceOptionsEnabled);
    EXPECT_TRUE(idleForm.showsLanguageRow && idleForm.pickersEnabled);
    EXPECT_EQ(idleForm.pickerWidth, 105);
    EXPECT_EQ(idleForm.titleSize, 16);

    CourseCardInput busy;
    busy.captureBusy = true;
    busy.canChangeLanguage = false;
    const CourseCardForm busyForm = courseCardForm(busy);
    EXPECT_TRUE(busyForm.showsNewLecture && !busyForm.newLectureEnabled);
    EXPECT_TRUE(busyForm.showsSourceRow && !busyForm.sourceOptionsEnabled);
    EXPECT_TRUE(busyForm.showsLanguageRow && !busyForm.pickersEnabled);
    EXPECT_FALSE(busyForm.showsFocusButton);

    CourseCardInput capturing = busy;
    capturing.listening = true;
    const CourseCardForm capturingForm = courseCardForm(capturing);
    EXPECT_TRUE(capturingForm.showsNewLecture && !capturingForm.newLectureEnabled);
    EXPECT_TRUE(capturingForm.showsFocusButton);
    EXPECT_EQ(capturingForm.focusSymbol, "arrow.up.left.and.arrow.down.right");
    EXPECT_EQ(capturingForm.focusHelpKey, "ui.b2c1df34356e39dd");
    EXPECT_FALSE(capturingForm.showsSourceRow);
    EXPECT_TRUE(capturingForm.showsLanguageRow && !capturingForm.pickersEnabled);

    // Demo captions keep capture idle: everything stays enabled.
    CourseCardInput demo;
    demo.demonstrating = true;
    demo.demoLecture = true;
    const CourseCardForm demoForm = courseCardForm(demo);
    EXPECT_TRUE(demoForm.showsNewLecture && demoForm.newLectureEnabled && demoForm.showsFocusButton);
    EXPECT_TRUE(demoForm.showsSourceRow && demoForm.sourceOptionsEnabled);
    EXPECT_TRUE(demoForm.pickersEnabled && demoForm.showsDemoBadge);

    for (bool demonstrating : {false, true}) {
        CourseCardInput focused;
        focused.focused = true;
        focused.listening = !demonstrating;
        focused.demonstrating = demonstrating;
        const CourseCardForm form = courseCardForm(focused);
        EXPECT_TRUE(form.compact);
        EXPECT_FALSE(form.showsNewLecture || form.showsSourceRow || form.showsLanguageRow);
        EXPECT_TRUE(form.showsFocusButton);
        EXPECT_EQ(form.focusSymbol, "arrow.down.right.and.arrow.up.left");
        EXPECT_EQ(form.focusHelpKey, "ui.45a682c7c9004265");
        EXPECT_EQ(form.pickerWidth, 83);
        EXPECT_EQ(form.titleSize, 15);
    }

    CourseCardInput noRetention;
    noRetention.retainAudio = false;
    EXPECT_EQ(courseCardForm(noRetention).retentionKey, "ui.af870cc98c63bc16");
    EXPECT_EQ(idleForm.retentionKey, "ui.09af877beba2757e");
    EXPECT_FALSE(idleForm.showsDemoBadge);
}

struct CaptureRow {
    const char* name;
    CaptureInput input;
    bool primaryProgress;
    const char* primarySymbol;
    const char* primaryKey;
    bool primaryEnabled;
    bool showsStopDemo;
    const char* importKey;
    bool importEnabled;
};

CaptureInput with(void (*change)(CaptureInput&)) {
    CaptureInput input;
    change(input);
    return input;
}

TEST(LivePagePresenter, CaptureButtonsInEveryState) {
    const CaptureRow rows[] = {
        {"idle", with([](CaptureInput&) {}), false, "mic.fill", "ui.3ba21902955c5889", true, false,
         "ui.dfc1e79e24318fb9", true},
        {"idle, engine not ready", with([](CaptureInput& i) { i.engineReady = false; }), false, "mic.fill",
         "ui.3ba21902955c5889", true, false, "ui.dfc1e79e24318fb9", true},
        {"starting", with([](CaptureInput& i) { i.starting = i.captureBusy = true; }), true, "mic.fill",
         "ui.43f3dc12a6077835", false, false, "ui.dfc1e79e24318fb9", false},
        {"listening", with([](CaptureInput& i) { i.listening = i.captureBusy = true; }), false, "pause.fill",
         "ui.e223458ee3090dec", true, false, "ui.dfc1e79e24318fb9", false},
        {"stopping", with([](CaptureInput& i) { i.listening = i.stopping = i.captureBusy = true; }), true,
         "pause.fill", "ui.6bdb4435095e5d28", false, false, "ui.dfc1e79e24318fb9", false},
        {"importing", with([](CaptureInput& i) { i.importing = i.captureBusy = true; }), false, "mic.fill",
         "ui.3ba21902955c5889", false, false, "ui.f6dc1b1641600dd0", false},
        {"demo playing", with([](CaptureInput& i) { i.demonstrating = i.demoLecture = true; }), false,
         "mic.fill", "ui.d61fc7096d9213c0", true, true, "ui.dfc1e79e24318fb9", false},
        {"demo lecture", with([](CaptureInput& i) { i.demoLecture = true; }), false, "mic.fill",
         "ui.d61fc7096d9213c0", true, false, "ui.dfc1e79e24318fb9", false},
        {"no lecture", with([](CaptureInput& i) { i.lectureSelected = false; }), false, "mic.fill",
         "ui.3ba21902955c5889", false, false, "ui.dfc1e79e24318fb9", true},
        {"storage error", with([](CaptureInput& i) { i.storageError = true; }), false, "mic.fill",
         "ui.3ba21902955c5889", false, false, "ui.dfc1e79e24318fb9", true},
        {"storage error while listening",
         with([](CaptureInput& i) { i.storageError = i.listening = i.captureBusy = true; }), false,
         "pause.fill", "ui.e223458ee3090dec", false, false, "ui.dfc1e79e24318fb9", false},
    };
    for (const CaptureRow& row : rows) {
        SCOPED_TRACE(row.name);
        const CaptureControlsState state = captureControlsState(row.input);
        EXPECT_EQ(state.primaryProgress, row.primaryProgress);
        EXPECT_EQ(state.primarySymbol, row.primarySymbol);
        EXPECT_EQ(state.primaryKey, row.primaryKey);
        EXPECT_EQ(state.primaryEnabled, row.primaryEnabled);
        EXPECT_EQ(state.primaryStartsNewLecture, row.input.demoLecture);
        EXPECT_EQ(state.showsStopDemo, row.showsStopDemo);
        EXPECT_EQ(state.importKey, row.importKey);
        EXPECT_EQ(state.importEnabled, row.importEnabled);

        // Below the memory minimum both buttons are disabled, whatever the state.
        CaptureInput low = row.input;
        low.physicalMemory = kShort;
        EXPECT_FALSE(captureControlsState(low).primaryEnabled);
        EXPECT_FALSE(captureControlsState(low).importEnabled);
        low.physicalMemory = kEnough;
        EXPECT_EQ(captureControlsState(low).primaryEnabled, row.primaryEnabled);
    }
}

TEST(LivePagePresenter, CaptureStatusBlockAndPendingCount) {
    const struct {
        const char* name;
        CaptureInput input;
        const char* titleKey;
        bool showsDuration;
        bool showsPending;
        bool showsCancel;
    } rows[] = {
        {"system source", with([](CaptureInput& i) { i.source = AudioSource::system; }),
         "ui.e271ab979e8aae19", false, false, false},
        {"listening", with([](CaptureInput& i) { i.listening = true; }), "ui.d9ca85d7b66bb340", true, false,
         false},
        {"demo", with([](CaptureInput& i) { i.demonstrating = true; }), "ui.de2a4adc0960b552", false, false,
         false},
        {"exactly one pending", with([](CaptureInput& i) { i.pendingCount = 1; }), "ui.db9824b046a7f145",
         false, true, true},
        {"pending while listening", with([](CaptureInput& i) {
             i.pendingCount = 3;
             i.listening = true;
         }),
         "ui.d9ca85d7b66bb340", true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CaptureControlsState state = captureControlsState(row.input);
        EXPECT_EQ(state.titleKey, row.titleKey);
        EXPECT_EQ(state.showsDuration, row.showsDuration);
        EXPECT_EQ(state.showsPending, row.showsPending);
        EXPECT_EQ(state.showsCancelRecognition, row.showsCancel);
    }
    const struct {
        AudioSource source;
        const char* symbol;
    } symbols[] = {{AudioSource::microphone, "mic"},
                   {AudioSource::system, "desktopcomputer"},
                   {AudioSource::mixed, "headphones"}};
    for (const auto& s : symbols) {
        CaptureInput input;
        input.source = s.source;
        EXPECT_EQ(captureControlsState(input).sourceSymbol, s.symbol);
    }
    CaptureInput ready;
    ready.engineReady = true;
    EXPECT_EQ(captureControlsState(ready).engineKey, "ui.d6a64060783d3036");
    EXPECT_EQ(captureControlsState(CaptureInput{}).engineKey, "ui.68ddbddd705b63e5");
}

TEST(LivePagePresenter, CurrentUtterance) {
    Lecture lecture = Lecture::create(QStringLiteral("Optics"));
    Transcript record;
    record.id = QUuid::createUuid();
    lecture.records.append(record);
    Lecture sameLanguages = lecture;
    sameLanguages.targetLanguage = sameLanguages.sourceLanguage;

    const CaptionDraft listedDraft{record.id, QStringLiteral("light"), QString(), false};
    const CaptionDraft spoken{QUuid::createUuid(), QStringLiteral("light bends"), QString(), false};
    const CaptionDraft translated{QUuid::createUuid(), QStringLiteral("light"), QStringLiteral("光"), true};
    const CaptionDraft empty{QUuid::createUuid(), QString(), QString(), false};

    const struct {
        const char* name;
        std::optional<CaptionDraft> draft;
        const Lecture* selected;
        bool listening;
        int pending;
        bool demonstrating;
        CurrentUtteranceState state;
    } rows[] = {
        {"draft already a record", listedDraft, &lecture, true, 0, false, {}},
        {"pending without a draft", std::nullopt, &lecture, true, 2, false, {}},
        {"listening, nothing pending, no draft",
         std::nullopt,
         &lecture,
         true,
         0,
         false,
         {UtteranceContent::listeningPlaceholder, {}, false, false, UtteranceTranslation::none}},
        {"not listening", std::nullopt, &lecture, false, 0, false, {}},
        {"draft waiting for its translation",
         spoken,
         &lecture,
         true,
         0,
         false,
         {UtteranceContent::draft, "ui.e439dda33dbaf08b", true, false, UtteranceTranslation::waiting}},
        {"draft without a lecture: no waiting text",
         spoken,
         nullptr,
         true,
         0,
         false,
         {UtteranceContent::draft, "ui.e439dda33dbaf08b", true, false, UtteranceTranslation::none}},
        {"equal languages: no waiting text",
         spoken,
         &sameLanguages,
         true,
         0,
         false,
         {UtteranceContent::draft, "ui.e439dda33dbaf08b", true, false, UtteranceTranslation::none}},
        {"closed and translated",
         translated,
         &lecture,
         true,
         1,
         false,
         {UtteranceContent::draft, "ui.1ae17836a9e34453", true, false, UtteranceTranslation::text}},
        {"empty draft during the demo",
         empty,
         &lecture,
         false,
         0,
         true,
         {UtteranceContent::draft, "ui.dbe5442e2406c79a", false, true, UtteranceTranslation::none}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            currentUtteranceState(row.draft, row.selected, row.listening, row.pending, row.demonstrating),
            row.state);
    }
}

TEST(LivePagePresenter, SavedStateAndDuration) {
    EXPECT_EQ(savedStateLook(true, true),
              (SavedStateLook{"ui.6309a3bb5ba4c714", "exclamationmark.triangle", SavedStateColour::orange}));
    EXPECT_EQ(
        savedStateLook(false, true),
        (SavedStateLook{"ui.6bdb4435095e5d28", "arrow.triangle.2.circlepath", SavedStateColour::muted}));
    EXPECT_EQ(savedStateLook(false, false),
              (SavedStateLook{"ui.80b83ea30068e843", "checkmark.circle", SavedStateColour::muted}));

    const struct {
        double seconds;
        const char* text;
    } durations[] = {{59.9, "00:59"},         {3599.9, "59:59"},
                     {3600, "01:00:00"},      {-1, "00:00"},
                     {std::nan(""), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"}};
    for (const auto& d : durations) {
        SCOPED_TRACE(d.seconds);
        EXPECT_EQ(durationTimecode(d.seconds), d.text);
    }
}

}  // namespace
