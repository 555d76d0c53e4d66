// Sample states of the service model for the scripted walk through the interface ("--ui-smoke-test"
// with service access off): a signed-in account, the verification sheet with a challenge, and texts
// whose model names, path and private identifier the views' redaction must remove. Nothing is stored
// or sent.
#include "Model/CommerceModel.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

const QString previewAddress = QStringLiteral("preview@example.com");

}  // namespace

bool CommerceModel::inPreviewSetting() const {
    return !enabled_ && arguments_.contains(QStringLiteral("--ui-smoke-test"));
}

void CommerceModel::installUIPreview() {
    if (!inPreviewSetting()) return;
    apply(AccountIdentity{QStringLiteral("000000"), previewAddress, L10n::t(QStringLiteral("ui.af87aea87a9358b9")),
                          previewAddress});
    setMessage(L10n::t(QStringLiteral("ui.38ea132568af814a")));
}

void CommerceModel::installVerificationUIPreview(AccountFormMode mode, bool captcha) {
    if (!inPreviewSetting()) return;
    setAccountMode(mode);
    setSlideChallenge(std::nullopt);
    if (captcha) {
        const std::optional<QByteArray> background = previewPicture(300, 140, false);
        const std::optional<QByteArray> piece = previewPicture(60, 60, true);
        // 34: the hole's distance from the background's top edge (140 - 46 - 60).
        if (background && piece) setSlideChallenge(SlideChallenge{freshUuid(), *background, *piece, 34});
    }
    setMessage(L10n::t(QStringLiteral("ui.a2987476b1bfe56b")));
}

void CommerceModel::installPrivacyUIPreview() {
    if (!inPreviewSetting()) return;
    setError(QStringLiteral("Whisper-large-v3 无法读取 /models/qwen2.5/weights.gguf（m_private_9f3a2c1d）"));
    setProgress(ModelInstallProgress{QStringLiteral("正在下载 Qwen qwen2.5-7b-instruct-q4_k_m.gguf"), 512, 1024, 0});
}

std::optional<QByteArray> CommerceModel::previewPicture(int width, int height, bool piece) {
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    image.fill(QColor::fromRgbF(0.88f, 0.94f, 0.91f, 1.0f));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn in coordinates with the origin at the lower left corner and y upwards.
        painter.translate(0, height);
        painter.scale(1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.28f, 0.55f, 0.43f, 1.0f));
        if (piece) {
            painter.drawRoundedRect(QRectF(3, 3, 54, 54), 12, 12);
        } else {
            const QPointF hills[] = {{0, 0}, {65, 105}, {160, 20}, {230, 120}, {300, 0}};
            painter.drawPolygon(hills, 5);
            painter.setBrush(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.8f));
            painter.drawRoundedRect(QRectF(140, 46, 60, 60), 12, 12);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}
