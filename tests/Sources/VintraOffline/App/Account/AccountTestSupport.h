#pragma once
// The account panels' tests: the real service model against the TLS stand-in (through the service
// model's harness), a hand-driven clock for the views' timers, and a few ways to put the model into the
// states the views show, each through the model's own operations.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "../../Model/CommerceModelHarness.h"
#include "../../../ZuvuruvUdar/FakeModelClock.h"
#include "../ShellTestSupport.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

inline const std::string kCodePath = "/VuriroDove/getVerifyCode";
inline const std::string kChallengePath = "/VuriroDove/slideVerify";

// Made before the harness: its application must be the widgets' one.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() {
        ensureApplication();
        L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization"));
        InterfaceLocalization::shared().select(InterfaceLanguage::english, {QStringLiteral("en")});
    }
};

struct AccountFixture : WidgetApplicationFirst {
    explicit AccountFixture(CommerceModelOptions options = {}) { model = &harness.make(options); }
    ~AccountFixture() { InterfaceLocalization::shared().select(InterfaceLanguage::english, {QStringLiteral("en")}); }

    // The views follow the model within a few passes of the event loop.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    bool settled() {
        const bool idle = harness.settled();
        settle();
        return idle;
    }

    // An account error alert of the form's scope with a fresh revision (the e-mail check fails at once).
    void raiseFormError(const QString& email = QString()) { model->login(AccountInput{email}, QStringLiteral("x")); }
    // A success message alone: a finished cache clearing.
    void raiseMessage() {
        model->clearCache();
        settled();
    }
    // The verification sheet's challenge for a newcomer's registration.
    bool openChallenge() {
        model->changeAccountForm(AccountFormMode::register_);
        model->beginVerification(newcomer);
        settled();
        return model->slideChallenge().has_value();
    }
    // A refused slide answer: a verification error alone, and a new challenge.
    void refuseAnswer() {
        harness.server.script(kCodePath, ScriptedReply::envelope(1225));
        model->sendVerification(newcomer, 40);
        settled();
    }
    // The service clock's wall time as the views' clock tells it now, so codeAvailableAt reads against it.
    void alignServiceClockToViews() {
        harness.clock->setWallMs(static_cast<std::int64_t>(clock.now().unixSeconds() * 1000.0));
    }

    CommerceModelHarness harness;
    FakeModelClock clock;
    CommerceModel* model = nullptr;
    const AccountInput newcomer{QStringLiteral("new@example.org")};
};

// A picture of one colour as the service sends it.
inline std::string pngDataUrl(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// The next challenge the stand-in hands out.
inline void scriptChallenge(FakeCommerceServer& server, QSize background, QColor backgroundColour, QSize piece,
                            QColor pieceColour, double y = 34) {
    server.script(kChallengePath, ScriptedReply::envelope(0, {{"sessionId", "slide-scripted"},
                                                              {"yheight", y},
                                                              {"originalImage", pngDataUrl(background, backgroundColour)},
                                                              {"slidingImage", pngDataUrl(piece, pieceColour)}}));
}

// The visible message box that is a child of `owner`, or null.
inline QMessageBox* shownAlert(QWidget* owner) {
    for (QMessageBox* box : owner->findChildren<QMessageBox*>())
        if (box->isVisible()) return box;
    return nullptr;
}

inline QString keyOf(const QObject* object) {
    return object ? object->property("textKey").toString() : QStringLiteral("<none>");
}
