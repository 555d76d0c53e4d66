#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class AppModel;
class QLabel;
class QVBoxLayout;

// A flat sidebar button: its children lay out its label, and the current row is drawn on a soft plate.
class SidebarButton final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SidebarButton(QWidget* parent = nullptr);
    void setCurrent(bool current);
    bool current() const { return current_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool current_ = false;
};

// The main window's left column: brand, the three pages with their marks, the newest four lectures with
// the new-lecture button, the offline card and the settings entry. It reads and calls only the model, and
// re-renders once per event-loop pass after any change it shows.
class Sidebar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 224;
    static constexpr int kLectureRows = 4;

    explicit Sidebar(AppModel* model, QWidget* parent = nullptr);

    // The container of the lecture rows (one SidebarButton per row, objectName "sidebar.lecture").
    QWidget* lectureRows() const { return lectureRows_; }

  private:
    // `lectures`: the lecture rows are made again too, not only the page rows.
    void scheduleSync(bool lectures);
    // The texts again in the interface language now chosen.
    void retext();
    void sync();
    void syncPages();
    void syncLectures();
    QWidget* buildPageRow(int page);
    QWidget* buildCard();
    QWidget* buildSettingsRow();

    QPointer<AppModel> model_;
    bool syncPending_ = false;
    bool lecturesStale_ = false;
    SidebarButton* pageRows_[3] = {};
    QLabel* pageIcons_[3] = {};
    QLabel* pageTitles_[3] = {};
    QLabel* importantCount_ = nullptr;
    QWidget* liveDot_ = nullptr;
    QAbstractButton* newLecture_ = nullptr;
    QWidget* lectureRows_ = nullptr;
    QVBoxLayout* lectureLayout_ = nullptr;
};
