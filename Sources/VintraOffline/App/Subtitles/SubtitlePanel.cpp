#include "App/Subtitles/SubtitlePanel.h"

#include "App/Subtitles/SubtitlePanelGeometry.h"
#include "App/Subtitles/SubtitlePresenter.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "App/Subtitles/SubtitleView.h"
#include "Model/AppModel.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

SubtitlePanel::SubtitlePanel(AppModel* model, const SubtitlePanelPort::Spec& spec)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      model_(model) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(spec.title);
    setObjectName(QStringLiteral("subtitle-panel"));
    setMinimumSize(SubtitlePanelGeometry::kMinimumWidth, SubtitlePanelGeometry::kMinimumHeight);

    auto* content = new SubtitleView(model);
    surface_ = new SubtitleSurfaceView(content, spec.backgroundOpacity, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface_);
    // The whole window, as every other window, so that nothing in it keeps the other direction.
    InterfaceLanguageEnvironment::attach(this);

    const QSize size(int(std::lround(spec.width)), int(std::lround(spec.height)));
    std::optional<QRect> area;
    if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    setGeometry(SubtitlePanelGeometry::initialFrame(size, area));
    new SubtitlePresenter(model, this, this);
}

void SubtitlePanel::showWithoutActivating() {
    // Shown where it was last (a hidden panel keeps its size and place), above other windows, unfocused.
    show();
    raise();
}

void SubtitlePanel::hide() {
    QWidget::hide();
}

void SubtitlePanel::setTitle(const QString& title) {
    setWindowTitle(title);
}

void SubtitlePanel::setBackgroundOpacity(double opacity) {
    surface_->setBackgroundOpacity(opacity);
}

void SubtitlePanel::requestRepaint(bool shadow) {
    surface_->requestRepaint(shadow);
}

SubtitlePanelFactory SubtitlePanel::factory(AppModel* model) {
    QPointer<AppModel> weak(model);
    return [weak](const SubtitlePanelPort::Spec& spec) -> std::unique_ptr<SubtitlePanelPort> {
        if (!weak) return nullptr;
        return std::make_unique<SubtitlePanel>(weak, spec);
    };
}

void SubtitlePanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The compositor moves the window where it allows that (Wayland); otherwise the window follows here.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SubtitlePanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *dragOffset_);
}

void SubtitlePanel::mouseReleaseEvent(QMouseEvent*) {
    dragOffset_.reset();
}

void SubtitlePanel::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (model_ && model_->subtitleVisible()) model_->toggleSubtitles();
}
