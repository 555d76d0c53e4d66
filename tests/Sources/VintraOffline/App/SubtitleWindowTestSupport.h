#pragma once

#include <QTest>

#include "App/Subtitles/SubtitlePanel.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "App/Subtitles/SubtitleView.h"

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

// A model with fake neighbours whose subtitle window is the real panel, over a library written first.
struct SubtitleWindowHarness : WidgetApplication {
    explicit SubtitleWindowHarness(const Library& library = {}, const QByteArray& preferences = {}) {
        writeLibrary(h, library);
        if (!preferences.isEmpty()) h.write(QStringLiteral("preferences.json"), preferences);
        AppModelEnvironment environment = h.environment();
        auto slot = std::make_shared<AppModel*>(nullptr);
        environment.subtitlePanelFactory = [slot](const SubtitlePanelPort::Spec& spec) {
            return std::make_unique<SubtitlePanel>(*slot, spec);
        };
        h.model = std::make_unique<AppModel>(std::move(environment));
        *slot = h.model.get();
        model = h.model.get();
    }
    ~SubtitleWindowHarness() {
        if (SubtitleView* shown = view()) shown->setShowSettings(false);
    }
    // Shows the window (built on first use) and returns it.
    SubtitlePanel* open() {
        if (!model->subtitleVisible()) model->toggleSubtitles();
        auto* panel = dynamic_cast<SubtitlePanel*>(model->subtitlePanel());
        if (panel != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(panel));
            QCoreApplication::processEvents();
        }
        return panel;
    }
    SubtitleView* view() const {
        auto* panel = dynamic_cast<SubtitlePanel*>(model->subtitlePanel());
        return panel != nullptr ? qobject_cast<SubtitleView*>(panel->surface()->content()) : nullptr;
    }
    ModelHarness h;
    AppModel* model = nullptr;
};

inline Library libraryWith(std::vector<Lecture> lectures, int selected = 0) {
    Library library;
    library.lectures = QList<Lecture>(lectures.begin(), lectures.end());
    if (!lectures.empty()) library.selectedID = lectures[size_t(selected)].id;
    return library;
}

inline Lecture lectureWithLines(const QString& title, int count) {
    Lecture lecture = lectureNamed(title);
    for (int i = 0; i < count; ++i) {
        Transcript record = recordWith(QStringLiteral("%1 line %2 with some words to wrap across the window").arg(title).arg(i));
        record.offset = i * 3;
        lecture.records.append(record);
    }
    return lecture;
}
