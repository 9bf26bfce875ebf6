#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace varnulo {

// The symbol names the settings window uses, each drawn with an icon of the Adwaita symbolic set
// found in the installed icon theme (nothing is shipped with the application) and tinted to a
// colour of the palette.
class SettingsSymbolCatalog {
public:
    // Every symbol name the window draws.
    static QStringList symbolNames();
    // The Adwaita icon that stands for a symbol; empty for a name the catalog does not know.
    static QString iconNameFor(const QString& symbolName);
    // The installed file of that icon closest above `pixelSize`; empty when none is installed.
    static QString iconFilePath(const QString& symbolName, int pixelSize);
    // The symbol at `logicalSize` points in `color`; a null pixmap when no icon is found.
    static QPixmap pixmap(const QString& symbolName, int logicalSize, const QColor& color, qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& symbolName, const QColor& color, int logicalSize = 16);
};

} // namespace varnulo
