#include "App/Subtitles/LegacySubtitleCoordinator.h"

#include "App/Subtitles/LegacySubtitleCell.h"
#include "App/Subtitles/LegacySubtitleTable.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "Model/CaptionAppearance.h"
#include "ViewKit/Theme.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kFollowDistance = 12;
constexpr double kParagraphSpacing = 10;

bool sameID(const std::optional<QUuid>& a, const std::optional<QUuid>& b) {
    return a == b;
}

}  // namespace

LegacySubtitleCoordinator::LegacySubtitleCoordinator(QObject* parent)
    : QAbstractListModel(parent), table_(new LegacySubtitleTable) {
    cell_ = new LegacySubtitleCell(
        [this](int row) {
            const Layout measured = layout(row);
            return LegacySubtitleCell::Row{measured.text.get(), measured.height,
                                           int(std::max(1.0, std::floor(contentWidth_)))};
        },
        this);
    table_->setModel(this);
    table_->setItemDelegate(cell_);
    QPointer<LegacySubtitleCoordinator> self(this);
    table_->onLayout = [self] {
        if (self) self->resize();
    };
    table_->onUserScroll = [self] {
        if (self) self->followTest();
    };
    QScrollBar* bar = table_->verticalScrollBar();
    observers_.push_back(connect(bar, &QScrollBar::sliderPressed, this, &LegacySubtitleCoordinator::startLiveScroll));
    observers_.push_back(connect(bar, &QScrollBar::sliderReleased, this, &LegacySubtitleCoordinator::endLiveScroll));
    // The scroll position moved, by the reader or by the coordinator itself.
    observers_.push_back(connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (stopped_) return;
        invalidateViewport();
        if (!applying_ && table_ && table_->userScrolling) followTest();
    }));
}

LegacySubtitleCoordinator::~LegacySubtitleCoordinator() {
    stop();
    // Placed in a layout the list belongs to its parent; otherwise it is still ours.
    if (table_ && table_->parent() == nullptr) delete table_.data();
}

LegacySubtitleTable* LegacySubtitleCoordinator::table() const {
    return table_.data();
}

QUuid LegacySubtitleCoordinator::emptyID() {
    static const QUuid id = QUuid::createUuid();
    return id;
}

int LegacySubtitleCoordinator::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant LegacySubtitleCoordinator::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(lines_.size())) return {};
    // The text goes through the delegate; the display text serves accessibility.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const SubtitleLine& line = lines_[size_t(index.row())];
        return line.translation.isEmpty() ? line.source : line.source + u'\n' + line.translation;
    }
    return {};
}

Qt::ItemFlags LegacySubtitleCoordinator::flags(const QModelIndex& index) const {
    // Shown, never selected.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void LegacySubtitleCoordinator::update(const LegacySubtitleTranscript& configuration) {
    if (stopped_ || !table_) return;
    const bool lectureChanged = !configuration_ || !sameID(configuration_->lectureID, configuration.lectureID);
    const bool styleChanged = !configuration_ || !configuration_->sameStyle(configuration);
    if (lectureChanged) {
        following_ = true;
        lastInputFollow_ = true;
        publishFollowing();
    } else if (configuration.followsLatest != lastInputFollow_) {
        following_ = configuration.followsLatest;
        lastInputFollow_ = configuration.followsLatest;
    }
    std::vector<SubtitleLine> shown = configuration.lines;
    if (shown.empty()) shown.push_back(SubtitleLine{emptyID(), configuration.emptyMessage, QString()});
    const bool linesChanged = shown != lines_;
    const std::optional<Anchor> anchor = readingAnchor();
    const double top = table_->verticalScrollBar()->value();
    configuration_ = configuration;
    const double width = availableWidth();
    const bool widthChanged = std::abs(width - contentWidth_) > 0.5;
    if (!linesChanged && !lectureChanged && !styleChanged && !widthChanged) {
        if (following_) scrollTo(maximumOffset());
        return;
    }
    applying_ = true;
    if (widthChanged) {
        applyWidth(width);
    } else if (styleChanged || lectureChanged) {
        cache_.clear();
    } else {
        QSet<QUuid> kept;
        for (const SubtitleLine& line : shown) kept.insert(line.id);
        for (auto entry = cache_.begin(); entry != cache_.end();) {
            entry = kept.contains(entry.key()) ? std::next(entry) : cache_.erase(entry);
        }
    }
    // A whole reload, never row by row; the list view does not animate it.
    beginResetModel();
    lines_ = std::move(shown);
    endResetModel();
    table_->layoutNow();
    restorePosition(anchor, top);
    applying_ = false;
    invalidateViewport();
}

void LegacySubtitleCoordinator::stop() {
    if (stopped_) return;
    stopped_ = true;
    onFollowingChanged = nullptr;
    for (const QMetaObject::Connection& observer : observers_) disconnect(observer);
    observers_.clear();
    if (table_) {
        table_->onLayout = nullptr;
        table_->onUserScroll = nullptr;
    }
}

LegacySubtitleCoordinator::Layout LegacySubtitleCoordinator::layout(int row) {
    if (row < 0 || row >= int(lines_.size())) return {};
    const SubtitleLine& line = lines_[size_t(row)];
    const auto cached = cache_.constFind(line.id);
    if (cached != cache_.cend() && cached->line == line) return {cached->text, cached->height};
    if (!configuration_) return {};
    double height = 1;
    std::shared_ptr<QTextDocument> text = measure(line, &height);
    ++measurements_;
    cache_.insert(line.id, Entry{line, text, height});
    return {std::move(text), height};
}

QString LegacySubtitleCoordinator::rowText(int row) {
    const Layout measured = layout(row);
    return measured.text ? measured.text->toPlainText() : QString();
}

std::shared_ptr<QTextDocument> LegacySubtitleCoordinator::measure(const SubtitleLine& line, double* height) const {
    const LegacySubtitleTranscript& style = *configuration_;
    // The placeholder shows even when only translations are shown.
    const bool showSource = style.content != CaptionDisplayContent::translation || style.lines.empty();
    const bool showTranslation = style.content != CaptionDisplayContent::source;
    const double size = drawnCaptionFontSize(style.fontSize);

    auto text = std::make_shared<QTextDocument>();
    text->setUndoRedoEnabled(false);
    text->setDocumentMargin(0);
    QTextOption option = text->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setDefaultTextOption(option);
    QTextCursor cursor(text.get());
    bool empty = true;
    const auto append = [&](const QString& part, QFont::Weight weight, const QColor& colour) {
        QTextBlockFormat block;
        if (!empty) {
            block.setTopMargin(kParagraphSpacing);
            cursor.insertBlock(block);
        }
        QTextCharFormat characters;
        characters.setFont(Theme::font(size, weight));
        characters.setForeground(colour);
        cursor.insertText(part, characters);
        empty = false;
    };
    if (showSource && !line.source.isEmpty()) append(line.source, QFont::Medium, style.sourceColor);
    if (showTranslation && !line.translation.isEmpty())
        append(line.translation, QFont::DemiBold, style.translationColor);

    const double measuring =
        contentWidth_ >= 1 && contentWidth_ - 2 * LegacySubtitleCell::kInset >= 1
            ? contentWidth_ - 2 * LegacySubtitleCell::kInset
            : 1;
    text->setTextWidth(measuring);
    *height = std::max(1.0, std::ceil(text->size().height()) + 2 * LegacySubtitleCell::kInset);
    return text;
}

double LegacySubtitleCoordinator::availableWidth() const {
    const double width = widthSource_ ? widthSource_() : table_->rowWidth();
    return std::max(1.0, width);
}

double LegacySubtitleCoordinator::maximumOffset() const {
    return table_ ? std::max(0, table_->verticalScrollBar()->maximum()) : 0;
}

std::optional<LegacySubtitleCoordinator::Anchor> LegacySubtitleCoordinator::readingAnchor() const {
    if (!table_) return std::nullopt;
    const QModelIndex index = table_->indexAt(QPoint(1, 1));
    if (!index.isValid() || index.row() >= int(lines_.size())) return std::nullopt;
    // Viewport coordinates: the row's top lies this far above the top of the view.
    return Anchor{lines_[size_t(index.row())].id, double(-table_->visualRect(index).top())};
}

void LegacySubtitleCoordinator::restorePosition(const std::optional<Anchor>& anchor, double top) {
    if (following_) {
        scrollTo(maximumOffset());
        return;
    }
    const double now = table_->verticalScrollBar()->value();
    if (anchor) {
        for (size_t row = 0; row < lines_.size(); ++row) {
            if (lines_[row].id != anchor->id) continue;
            const QRect rect = table_->visualRect(index(int(row)));
            scrollTo(now + rect.top() + anchor->offset);
            return;
        }
    }
    scrollTo(top);  // clamped into the new range
}

void LegacySubtitleCoordinator::scrollTo(double offset) {
    if (!table_) return;
    const bool was = applying_;
    applying_ = true;
    const double target = std::clamp(offset, 0.0, maximumOffset());
    table_->verticalScrollBar()->setValue(int(std::lround(target)));
    applying_ = was;
}

void LegacySubtitleCoordinator::resize() {
    if (applying_ || stopped_ || !configuration_ || !table_) return;
    const std::optional<Anchor> anchor = readingAnchor();
    const double top = table_->verticalScrollBar()->value();
    applying_ = true;
    const double width = availableWidth();
    if (std::abs(width - contentWidth_) > 0.5) applyWidth(width);
    table_->layoutNow();
    restorePosition(anchor, top);
    applying_ = false;
    invalidateViewport();
}

void LegacySubtitleCoordinator::applyWidth(double width) {
    contentWidth_ = width;
    cache_.clear();
}

void LegacySubtitleCoordinator::followTest() {
    if (applying_ || stopped_ || !table_) return;
    following_ = maximumOffset() - table_->verticalScrollBar()->value() <= kFollowDistance;
    invalidateViewport();
    publishFollowing();
}

void LegacySubtitleCoordinator::startLiveScroll() {
    if (table_) table_->userScrolling = true;
}

void LegacySubtitleCoordinator::endLiveScroll() {
    followTest();
    if (table_) table_->userScrolling = false;
}

void LegacySubtitleCoordinator::publishFollowing() {
    if (notificationScheduled_) return;
    notificationScheduled_ = true;
    QPointer<LegacySubtitleCoordinator> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->notificationScheduled_ = false;
        if (!self->stopped_ && self->onFollowingChanged) self->onFollowingChanged(self->following_);
    });
}

void LegacySubtitleCoordinator::invalidateViewport() {
    if (!table_) return;
    table_->viewport()->update();
    for (QWidget* ancestor = table_->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (auto* surface = qobject_cast<SubtitleSurfaceView*>(ancestor)) {
            surface->requestRepaint(false);
            return;
        }
    }
}
