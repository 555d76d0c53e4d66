#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The symbols of the interface, named by the system symbol names the screens use ("mic", "sparkles", ...)
// and drawn by this project as small SVGs in Resources/Symbols. The desktop's icon theme is never used,
// so the look (and window grabs) is the same on every machine. This is the one place that maps names.
class SymbolSet {
  public:
    // The drawing a symbol name is shown with; unknown names get a visible placeholder drawing.
    static QString drawingFor(const QString& symbolName);
    // Every symbol name the mapping knows (drawings and aliases).
    static QStringList knownNames();
    static QString placeholderDrawing() { return QStringLiteral("questionmark.square.dashed"); }
    static QString drawingPath(const QString& drawing);

    // The symbol tinted in one colour, `logicalSize` pixels square at the given device pixel ratio.
    static QPixmap pixmap(const QString& symbolName, const QColor& tint, int logicalSize,
                          qreal devicePixelRatio = 1);
};
