#pragma once

#include <QDialog>

// Stands in for the settings sheet and the account window until those panels exist: a heading, the tab
// index the sheet was asked to open on, and a close button. Closing only asks; the presenter closes it
// when the model's flag goes false, as it does for every sheet.
class PlaceholderSheet final : public QDialog {
    Q_OBJECT
  public:
    PlaceholderSheet(const QString& objectName, const QString& headingKey, int initialTab,
                     QWidget* parent = nullptr);
    int initialTab() const { return initialTab_; }

    // Escape, the window's close and the close button all end here.
    void reject() override { emit closeRequested(); }

  signals:
    void closeRequested();

  private:
    int initialTab_;
};
