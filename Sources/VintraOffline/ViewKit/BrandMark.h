#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

// The application mark: the application icon scaled into a square, or the "doc.text" symbol in the accent
// colour when the icon file is missing or unreadable.
class BrandMark : public QWidget {
    Q_OBJECT
  public:
    explicit BrandMark(double size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The application icon, read once per process on first use ("AppIcon.png" of the resources).
    static const std::optional<QImage>& icon();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
};
