#include "App/Live/CourseCard.h"

#include "App/Live/LivePagePresenter.h"
#include "Model/AppModel.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LectureLanguage.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// The lecture icon: "book.closed" on a soft 40 x 40 tile with rounded corners.
class LectureTile final : public QWidget {
  public:
    explicit LectureTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(40, 40);
        setProperty("symbol", QStringLiteral("book.closed"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::soft());
        painter.drawRoundedRect(rect(), 11, 11);
        painter.drawPixmap(
            11, 11,
            SymbolSet::pixmap(QStringLiteral("book.closed"), Theme::accent(), 18, devicePixelRatioF()));
    }
};

// The arrow from the lecture's language to its translation's: it points the way the row reads, so it turns
// round when the interface runs right to left.
class FlowArrow final : public QLabel {
  public:
    explicit FlowArrow(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("course.language-arrow"));
        setProperty("symbol", QStringLiteral("arrow.right"));
        setFixedSize(10, 10);
        draw();
    }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) draw();
        QLabel::changeEvent(event);
    }

  private:
    void draw() {
        QPixmap arrow = SymbolSet::pixmap(QStringLiteral("arrow.right"), Theme::muted(), 10, devicePixelRatioF());
        if (layoutDirection() == Qt::RightToLeft) {
            const qreal ratio = arrow.devicePixelRatio();
            arrow = QPixmap::fromImage(arrow.toImage().mirrored(true, false));
            arrow.setDevicePixelRatio(ratio);
        }
        setPixmap(arrow);
    }
};

}  // namespace

SourceOption::SourceOption(AudioSource source, QWidget* parent) : QAbstractButton(parent), source_(source) {
    setObjectName(QStringLiteral("course.source.") + audioSourceRawValue(source));
    setCursor(Qt::PointingHandCursor);
    setProperty("symbol", audioSourceSymbol(source));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    symbol_ = symbolLabel(audioSourceSymbol(source), Theme::muted(), 18, this);
    symbol_->setFixedWidth(23);
    row->addWidget(symbol_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    title_ = plainLabel(11, QFont::DemiBold, Theme::muted(), this);
    texts->addWidget(title_);
    // A narrow tile (a small window, a long translation) ends the description with an ellipsis; the
    // tile's hover help holds all of it.
    detail_ = new ElidedLabel(this);
    detail_->setFont(Theme::font(9));
    setLabelColour(detail_, Theme::muted());
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    check_ = symbolLabel(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 12, this);
    row->addWidget(check_);
    for (QLabel* label : {symbol_, title_, static_cast<QLabel*>(detail_), check_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(59);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    retext();
    setChosen(false);
}

void SourceOption::retext() {
    setKeyText(title_, audioSourceTitleKey(source_));
    detail_->setFullText(audioSourceDetail(source_));
    quickHelp(this, audioSourceDetail(source_));
    setAccessibleName(title_->text());
}

void SourceOption::setChosen(bool chosen) {
    chosen_ = chosen;
    const QColor colour = chosen ? Theme::accent() : Theme::muted();
    setSymbol(symbol_, audioSourceSymbol(source_), colour, 18);
    setLabelColour(title_, colour);
    check_->setVisible(chosen);
    update();
}

QSize SourceOption::sizeHint() const {
    return {layout()->sizeHint().width(), std::max(59, layout()->sizeHint().height())};
}

QSize SourceOption::minimumSizeHint() const {
    return {0, std::max(59, layout()->minimumSize().height())};
}

void SourceOption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(chosen_ ? Theme::withOpacity(Theme::soft(), 0.65)
                             : Theme::withOpacity(Theme::background(), 0.6));
    painter.setPen(QPen(chosen_ ? Theme::withOpacity(Theme::accent(), 0.4) : Theme::line(), 1));
    painter.drawRoundedRect(shape, 10, 10);
}

CourseCard::CourseCard(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("course-card"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(15);

    // Header row.
    auto* header = new QHBoxLayout;
    header->setSpacing(11);
    header->addWidget(new LectureTile(this));
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    auto* captionRow = new QHBoxLayout;
    captionRow->setSpacing(6);
    auto* caption = keyLabel(QStringLiteral("ui.9a041c8950711379"), 9, QFont::Normal, Theme::muted(), this);
    captionRow->addWidget(caption);
    demoBadge_ = plainLabel(9, QFont::Medium, Theme::accent(), this);
    demoBadge_->setObjectName(QStringLiteral("course.demo-badge"));
    setKeyText(demoBadge_, QStringLiteral("ui.34a03da4783f259d"));
    captionRow->addWidget(demoBadge_);
    captionRow->addStretch(1);
    titleBlock->addLayout(captionRow);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(3);
    title_ = new ElidedLabel(this);
    title_->setObjectName(QStringLiteral("course.title"));
    title_->setFont(Theme::font(16, QFont::DemiBold));
    nameRow->addWidget(title_, 1);
    auto* rename = new IconButton(QStringLiteral("pencil"), t("ui.cbace71af09c2650"), false, this);
    rename->setObjectName(QStringLiteral("course.rename"));
    rename_ = rename;
    connect(rename, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->rename();
    });
    nameRow->addWidget(rename);
    titleBlock->addLayout(nameRow);
    header->addLayout(titleBlock, 1);
    header->addSpacing(8);

    newLecture_ = new SecondaryButton(t("ui.a79c02ad3b8027b6"), this);
    newLecture_->setObjectName(QStringLiteral("course.new-lecture"));
    newLecture_->setProperty("textKey", QStringLiteral("ui.a79c02ad3b8027b6"));
    newLecture_->setProperty("symbol", QStringLiteral("plus"));
    newLecture_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("plus"), Theme::ink(), 12, 2)));
    connect(newLecture_, &QPushButton::clicked, this, [this] {
        if (model_) model_->newLecture();
    });
    header->addWidget(newLecture_);

    compactControls_ = new QWidget(this);
    auto* compactRow = new QHBoxLayout(compactControls_);
    compactRow->setContentsMargins(0, 0, 0, 0);
    compactRow->setSpacing(11);
    compactSource_ =
        new SymbolText(QStringLiteral("mic"), 10, QFont::Normal, Theme::muted(), compactControls_);
    compactSource_->setObjectName(QStringLiteral("course.compact-source"));
    compactRow->addWidget(compactSource_);
    compactSourcePicker_ = makePicker(true, true, compactControls_);
    compactRow->addWidget(compactSourcePicker_);
    compactRow->addWidget(new FlowArrow(compactControls_));
    compactTargetPicker_ = makePicker(false, true, compactControls_);
    compactRow->addWidget(compactTargetPicker_);
    header->addWidget(compactControls_);

    focus_ = new IconButton(QString(), QString(), false, this);
    focus_->setObjectName(QStringLiteral("course.focus"));
    connect(focus_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->setFocusClassroom(!model_->focusClassroom());
    });
    header->addWidget(focus_);
    rows->addLayout(header);

    // Source row.
    sourceRow_ = new QWidget(this);
    sourceRow_->setObjectName(QStringLiteral("course.sources"));
    auto* sources = new QHBoxLayout(sourceRow_);
    sources->setContentsMargins(0, 0, 0, 0);
    sources->setSpacing(10);
    for (AudioSource source : allAudioSources()) {
        auto* option = new SourceOption(source, sourceRow_);
        connect(option, &QAbstractButton::clicked, this, [this, source] {
            if (!model_) return;
            Preferences preferences = model_->preferences();
            preferences.audioSource = source;
            model_->setPreferences(preferences);
            model_->savePreferences();
        });
        options_.append(option);
        sources->addWidget(option, 1);
    }
    rows->addWidget(sourceRow_);

    // Language row.
    languageRow_ = new QWidget(this);
    languageRow_->setObjectName(QStringLiteral("course.languages"));
    auto* languages = new QHBoxLayout(languageRow_);
    languages->setContentsMargins(0, 0, 0, 0);
    languages->setSpacing(13);
    auto* globe = new SymbolText(QStringLiteral("globe"), 10, QFont::Normal, Theme::muted(), languageRow_);
    globe->setKey(QStringLiteral("ui.e5d53987582ea67a"));
    languages->addWidget(globe);
    sourcePicker_ = makePicker(true, false, languageRow_);
    languages->addWidget(sourcePicker_);
    languages->addWidget(new FlowArrow(languageRow_));
    targetPicker_ = makePicker(false, false, languageRow_);
    languages->addWidget(targetPicker_);
    languages->addStretch(1);
    retention_ =
        new SymbolText(QStringLiteral("checkmark.shield"), 9, QFont::Normal, Theme::muted(), languageRow_);
    retention_->setObjectName(QStringLiteral("course.retention"));
    languages->addWidget(retention_);
    rows->addWidget(languageRow_);

    for (auto signal :
         {&AppModel::libraryChanged, &AppModel::preferencesChanged, &AppModel::listeningChanged,
          &AppModel::demonstratingChanged, &AppModel::focusClassroomChanged, &AppModel::startingChanged,
          &AppModel::stoppingChanged, &AppModel::importingChanged, &AppModel::preparingRecordingChanged,
          &AppModel::captureStartupInFlightChanged, &AppModel::deletingChanged}) {
        connect(model, signal, this, &CourseCard::sync);
    }
    sync();
}

QComboBox* CourseCard::sourcePicker() const {
    return compact_ ? compactSourcePicker_ : sourcePicker_;
}

QComboBox* CourseCard::targetPicker() const {
    return compact_ ? compactTargetPicker_ : targetPicker_;
}

QComboBox* CourseCard::makePicker(bool source, bool compact, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(QString(source ? "source-language" : "target-language") +
                          (compact ? ".compact" : ""));
    picker->setAccessibleName(source ? t("ui.54ca8b6a7921700b") : t("ui.41739ed3283d776e"));
    picker->setFont(Theme::font(11));
    for (LectureLanguage language : allLectureLanguages()) {
        // The target of a lecture is never "auto".
        if (!source && language == LectureLanguage::automatic) continue;
        picker->addItem(lectureLanguageTitle(language), int(language));
    }
    connect(picker, &QComboBox::activated, this, [this, picker, source](int index) {
        if (!model_ || index < 0) return;
        model_->updateClassroomLanguage(LectureLanguage(picker->itemData(index).toInt()), source);
        // The picker shows what the lecture holds afterwards, even when the change was refused.
        sync();
    });
    return picker;
}

void CourseCard::syncPicker(QComboBox* picker, LectureLanguage value, bool enabled, int width) {
    const QSignalBlocker blocker(picker);
    for (int i = 0; i < picker->count(); ++i)
        picker->setItemText(i, lectureLanguageTitle(LectureLanguage(picker->itemData(i).toInt())));
    picker->setCurrentIndex(picker->findData(int(value)));
    picker->setEnabled(enabled);
    picker->setFixedWidth(width);
}

void CourseCard::sync() {
    if (!model_) return;
    const std::optional<Lecture> lecture = model_->selected();
    const bool running = model_->listening() || model_->demonstrating();
    CourseCardInput input;
    input.focused = running && model_->focusClassroom();
    input.listening = model_->listening();
    input.demonstrating = model_->demonstrating();
    input.captureBusy = model_->captureBusy();
    input.canChangeLanguage = model_->canChangeClassroomLanguage();
    input.demoLecture = lecture && lecture->isDemo;
    input.retainAudio = model_->preferences().retainAudio;
    const CourseCardForm form = courseCardForm(input);
    compact_ = form.compact;

    demoBadge_->setVisible(form.showsDemoBadge);
    title_->setFont(Theme::font(form.titleSize, QFont::DemiBold));
    title_->setFullText(lecture ? lecture->title : QString());
    newLecture_->setVisible(form.showsNewLecture);
    newLecture_->setEnabled(form.newLectureEnabled);
    compactControls_->setVisible(form.compact);
    const AudioSource source = model_->preferences().audioSource;
    compactSource_->setSymbol(audioSourceSymbol(source));
    compactSource_->setKey(audioSourceTitleKey(source));
    focus_->setVisible(form.showsFocusButton);
    focus_->setSymbol(form.focusSymbol);
    focus_->setProperty("symbol", form.focusSymbol);
    focus_->setHelp(L10n::t(form.focusHelpKey));
    focus_->setProperty("textKey", form.focusHelpKey);
    focus_->setSelected(form.compact);

    // Texts that no key-carrying label holds, looked up on every sync so they follow the language.
    rename_->setHelp(t("ui.cbace71af09c2650"));
    for (QComboBox* picker : {sourcePicker_, compactSourcePicker_}) picker->setAccessibleName(t("ui.54ca8b6a7921700b"));
    for (QComboBox* picker : {targetPicker_, compactTargetPicker_}) picker->setAccessibleName(t("ui.41739ed3283d776e"));

    sourceRow_->setVisible(form.showsSourceRow);
    for (SourceOption* option : options_) {
        option->retext();
        option->setChosen(option->source() == source);
        option->setEnabled(form.sourceOptionsEnabled);
    }
    languageRow_->setVisible(form.showsLanguageRow);
    const LectureLanguage from = lecture ? lecture->sourceLanguage : LectureLanguage::English;
    const LectureLanguage to = lecture ? lecture->targetLanguage : LectureLanguage::Chinese;
    for (QComboBox* picker : {sourcePicker_, compactSourcePicker_})
        syncPicker(picker, from, form.pickersEnabled, form.pickerWidth);
    for (QComboBox* picker : {targetPicker_, compactTargetPicker_})
        syncPicker(picker, to, form.pickersEnabled, form.pickerWidth);
    retention_->setKey(form.retentionKey);
}
