#include "ViewKit/SymbolSet.h"

#include "ViewKit/ViewResources.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Names with a drawing of their own; every drawing file is named after its symbol.
const QStringList& drawings() {
    static const QStringList names = {
        "mic",
        "mic.fill",
        "desktopcomputer",
        "headphones",
        "sparkles",
        "sparkle",
        "doc.text",
        "text.alignleft",
        "doc.on.doc",
        "lock.doc",
        "xmark",
        "xmark.circle.fill",
        "circle",
        "largecircle.fill.circle",
        "pause.fill",
        "play.fill",
        "forward.fill",
        "backward.fill",
        "play.circle",
        "pause.circle",
        "stop.circle",
        "play.rectangle",
        "waveform",
        "gearshape",
        "gearshape.fill",
        "checkmark.circle",
        "checkmark.circle.fill",
        "exclamationmark.circle",
        "exclamationmark.circle.fill",
        "exclamationmark.triangle",
        "info.circle",
        "text.bubble",
        "captions.bubble",
        "questionmark.bubble",
        "plus",
        "star",
        "star.fill",
        "star.slash",
        "person.crop.circle",
        "person.crop.circle.fill",
        "inset.filled.bottomright.rectangle",
        "eye",
        "eye.slash",
        "trash",
        "square.and.arrow.up",
        "square.and.arrow.down",
        "magnifyingglass",
        "list.bullet.rectangle",
        "globe",
        "ellipsis",
        "lock.shield",
        "checkmark.shield",
        "checkmark.seal",
        "checklist",
        "chart.bar.xaxis",
        "character.book.closed",
        "book.closed",
        "books.vertical",
        "arrow.right",
        "arrow.up.right",
        "arrow.up.left.and.arrow.down.right",
        "arrow.down.right.and.arrow.up.left",
        "arrow.down",
        "arrow.down.circle",
        "arrow.down.to.line",
        "arrow.clockwise",
        "arrow.triangle.2.circlepath",
        "chevron.right",
        "clock",
        "pencil",
        "externaldrive.badge.checkmark",
        "folder",
        "stethoscope",
        "questionmark.square.dashed",
    };
    return names;
}

// Names that are drawn with another symbol's drawing.
const QHash<QString, QString>& aliases() {
    static const QHash<QString, QString> table = {
        {"microphone", "mic"},
        {"stop.fill", "stop.circle"},
        {"record.circle", "stop.circle"},
    };
    return table;
}

}  // namespace

QString SymbolSet::drawingFor(const QString& symbolName) {
    if (drawings().contains(symbolName)) return symbolName;
    const auto alias = aliases().constFind(symbolName);
    if (alias != aliases().constEnd()) return alias.value();
    return placeholderDrawing();
}

QStringList SymbolSet::knownNames() {
    return drawings() + aliases().keys();
}

QString SymbolSet::drawingPath(const QString& drawing) {
    return viewResourcesDirectory() + QStringLiteral("/Symbols/") + drawing + QStringLiteral(".svg");
}

QPixmap SymbolSet::pixmap(const QString& symbolName, const QColor& tint, int logicalSize,
                          qreal devicePixelRatio) {
    const int side = std::max(1, int(std::ceil(logicalSize * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(drawingPath(drawingFor(symbolName)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (renderer.isValid()) renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // The drawings are black ink on transparent, with white marking cut-outs (the tick of a filled
    // circle): ink keeps its coverage, white becomes transparent, and everything takes the tint.
    const QRgb colour = tint.rgb();
    for (int y = 0; y < side; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const QColor pixel = QColor::fromRgba(row[x]);
            const double coverage = pixel.alphaF() * (1.0 - pixel.lightnessF()) * tint.alphaF();
            row[x] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), int(std::lround(coverage * 255)));
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}
