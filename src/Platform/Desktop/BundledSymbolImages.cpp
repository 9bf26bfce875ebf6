/*
 * Loads icons from the application's compiled-in Qt resources by building a resource path from a
 * name. An icon is returned only when a file exists at that path and loads as a non-null icon. The
 * resource set is registered on the first lookup, so no setup call is needed before it.
 */
#include "Platform/Desktop/BundledSymbolImages.h"

#include <QFile>

// Kept outside the namespace because Qt's resource initialisation macro cannot be used inside one.
inline void initialiseBundledIcons()
{
    Q_INIT_RESOURCE(DesktopIcons);
}

namespace varnulo {

namespace {

std::optional<QIcon> iconAt(const QString& path)
{
    // A function-local static, so registration runs once, on the first call, even when several
    // threads reach it first.
    static const bool initialised = [] {
        initialiseBundledIcons();
        return true;
    }();
    (void)initialised;
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    QIcon icon(path);
    if (icon.isNull()) {
        return std::nullopt;
    }
    return icon;
}

} // namespace

// The accessibility description is ignored; the name maps straight to a PNG under the symbols
// prefix.
std::optional<QIcon> BundledSymbolImages::systemSymbol(const QString& name, const QString&)
{
    return iconAt(QStringLiteral(":/symbols/") + name + QStringLiteral(".png"));
}

std::optional<QIcon> BundledSymbolImages::assetImage(const QString& name)
{
    const QString base = QStringLiteral(":/assets/") + name;
    // A usable PNG wins over an SVG of the same name; the SVG is tried only when the PNG is
    // missing or loads as null.
    if (std::optional<QIcon> bitmap = iconAt(base + QStringLiteral(".png"))) {
        return bitmap;
    }
    return iconAt(base + QStringLiteral(".svg"));
}

} // namespace varnulo
