#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class AppModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QAbstractButton;

// The player of the selected lecture's recording on the library page: play or pause (loading the file
// first), 15-second skips, a position slider with elapsed and total time, the speed menu and the follow
// switch. All playback state is the model's; the panel reads it and calls the model's operations.
//
// While shown it prepares and loads the selected lecture's recording once per selection (without
// starting it, and only when no audio is loaded): a task keyed by the lecture id with a generation number,
// replaced when the selection changes and dropped when the panel is hidden.
class RecordingPlayerView final : public QWidget {
    Q_OBJECT
  public:
    // `locale` labels the speeds (the user's locale, not the interface language's).
    RecordingPlayerView(AppModel* model, std::vector<double> rates, QLocale locale = QLocale::system(),
                        QWidget* parent = nullptr);

    // The recording this panel plays, and whether the loaded audio is that recording.
    QString selectedFile() const;
    bool showingRecording() const;
    void togglePlayback();
    void skip(double seconds);

    // The speed label of a rate: rounded to two decimals, in the locale's shortest form, then "×".
    static QString rateLabel(double rate, const QLocale& locale);

    QAbstractButton* playButton() const { return play_; }
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* forwardButton() const { return forward_; }
    QSlider* slider() const { return slider_; }
    QComboBox* speedMenu() const { return speed_; }
    QCheckBox* followSwitch() const { return follow_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* totalLabel() const { return total_; }
    // Loads started by the selection task (for tests).
    int loadGeneration() const { return generation_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QAbstractButton* skipButton(const QString& symbol, const char* helpKey, double seconds);
    void render();
    void selectionChanged();
    void startLoading();
    void loadSelected();
    static QCoro::Task<> runLoading(QPointer<RecordingPlayerView> self, QPointer<AppModel> model, int generation);

    QPointer<AppModel> model_;
    std::vector<double> rates_;
    QLocale locale_;
    std::optional<QUuid> loadedFor_;  // the selection the running task serves
    bool taskKeyed_ = false;
    int generation_ = 0;
    std::optional<QCoro::Task<>> loading_;
    QAbstractButton* play_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* forward_ = nullptr;
    QSlider* slider_ = nullptr;
    QComboBox* speed_ = nullptr;
    QCheckBox* follow_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* total_ = nullptr;
};
