#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include <optional>

class QByteArray;

// The slide puzzle's picture: the challenge background stretched to 300 points wide, the piece 60 points
// wide at (offset, y) over it, clipped to the picture, drawn left to right in every interface language.
class SlidePuzzleView final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 300;
    static constexpr int kPieceWidth = 60;
    // The largest height either picture is shown at: the range of the piece's y.
    static constexpr int kMaximumHeight = 1000;

    // An image of the challenge, decoded within the bounds the service keeps (500,000 bytes, 2000 px a side);
    // none when the data is not such a picture.
    static std::optional<QImage> decode(const QByteArray& data);
    // The shown height of a picture `size` shown `shownWidth` wide, keeping its shape up to the maximum.
    static int shownHeight(QSize size, int shownWidth);

    SlidePuzzleView(QImage background, QImage piece, double y, QWidget* parent = nullptr);
    void setOffset(double offset);
    double offset() const { return offset_; }
    QRect pieceRect() const;
    QSize sizeHint() const override { return size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage background_;
    QImage piece_;
    double y_;
    double offset_ = 0;
    int height_;
    int pieceHeight_;
};
