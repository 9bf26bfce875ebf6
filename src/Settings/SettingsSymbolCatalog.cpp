/*
 * Maps the settings window's symbol names to Adwaita symbolic icon names, finds the installed PNG
 * for a symbol at a suitable pixel size, and tints it to a palette colour. iconNameFor looks the
 * name up in the table, iconFilePath turns that icon name into a file under one of the theme
 * roots, pixmap loads, scales and recolours that file, and icon bundles such pixmaps into a QIcon.
 * File lookups are remembered per name and size for as long as the process runs, so the disk is
 * searched once for each pair.
 */
#include "Settings/SettingsSymbolCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace varnulo {

namespace {

// Symbol name of the window -> Adwaita symbolic icon name (without "-symbolic").
const std::array<std::pair<const char*, const char*>, 44> catalog = {{
    {"gearshape", "emblem-system"},
    {"rectangle.on.rectangle", "view-dual"},
    {"dock.rectangle", "view-app-grid"},
    {"menubar.rectangle", "focus-top-bar"},
    {"circle.lefthalf.filled", "night-light"},
    {"rectangle.3.group", "focus-windows"},
    {"terminal", "utilities-terminal"},
    {"scroll", "text-x-generic"},
    {"square.stack.3d.up", "view-paged"},
    {"plus", "list-add"},
    {"sparkles.rectangle.stack", "starred"},
    {"sparkles.rectangle.stack.fill", "starred"},
    {"sparkle", "starred"},
    {"arrow.clockwise", "view-refresh"},
    {"rectangle.inset.filled.and.person.filled", "user-desktop"},
    {"square.grid.2x2", "view-app-grid"},
    {"square.grid.2x2.fill", "view-app-grid"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"exclamationmark.circle.fill", "emblem-important"},
    {"questionmark.square", "dialog-question"},
    {"questionmark.circle", "dialog-question"},
    {"questionmark.circle.fill", "dialog-question"},
    {"checkmark.circle", "emblem-ok"},
    {"checkmark.circle.fill", "emblem-ok"},
    {"lock.shield", "security-high"},
    {"arrow.up.forward.app", "go-jump"},
    {"list.bullet.rectangle", "view-list-bullet"},
    {"play.fill", "media-playback-start"},
    {"info.circle", "dialog-information"},
    {"pause.circle", "media-playback-pause"},
    {"wrench.and.screwdriver", "applications-engineering"},
    {"doc.on.doc", "edit-copy"},
    {"chevron.up", "go-up"},
    {"chevron.down", "go-down"},
    {"trash", "user-trash"},
    {"xmark.circle", "window-close"},
    {"minus.circle", "list-remove"},
    {"square.and.arrow.up", "document-send"},
    {"square.and.arrow.down", "document-open"},
    {"slider.horizontal.3", "preferences-other"},
    {"bolt.fill", "system-run"},
    {"chevron.right", "go-next"},
    {"chevron.down.disclosure", "pan-down"},
}};

// Ascending order matters: iconFilePath walks this array forwards to find the smallest size not
// below the request, and backwards to find the largest below it.
const std::array<int, 6> installedSizes = {16, 24, 32, 48, 64, 96};
// Subfolders tried under each size folder, in this order; the first one holding the file wins.
const std::array<const char*, 11> contexts = {"actions", "apps",     "categories", "devices", "emblems", "emotes",
                                              "mimetypes", "places", "status",     "ui",      "legacy"};

// Every icons/Adwaita directory in the generic data locations, in QStandardPaths' search order,
// then the system theme folder.
QStringList themeRoots()
{
    QStringList roots = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons/Adwaita"),
                                                  QStandardPaths::LocateDirectory);
    const QString system = QStringLiteral("/usr/share/icons/Adwaita");
    // Appended last, so located roots are searched first; it is added only when it exists and is
    // not already listed.
    if (!roots.contains(system) && QFileInfo(system).isDir()) {
        roots.append(system);
    }
    return roots;
}

} // namespace

// One name per table row, in table order.
QStringList SettingsSymbolCatalog::symbolNames()
{
    QStringList names;
    for (const auto& [symbol, icon] : catalog) {
        names.append(QString::fromLatin1(symbol));
    }
    return names;
}

// Linear search; the first matching row wins. An unknown name gives an empty string, which
// iconFilePath then treats as having no file.
QString SettingsSymbolCatalog::iconNameFor(const QString& symbolName)
{
    for (const auto& [symbol, icon] : catalog) {
        if (symbolName == QLatin1String(symbol)) {
            return QString::fromLatin1(icon);
        }
    }
    return {};
}

QString SettingsSymbolCatalog::iconFilePath(const QString& symbolName, int pixelSize)
{
    // Keyed by "name@size", e.g. "trash@32". An empty result is cached too, so a missing icon is
    // not searched for again while the process runs, even if the theme is installed later.
    static QHash<QString, QString> found;
    const QString key = symbolName + QLatin1Char('@') + QString::number(pixelSize);
    if (auto it = found.constFind(key); it != found.constEnd()) {
        return *it;
    }
    const QString icon = iconNameFor(symbolName);
    QString path;
    if (!icon.isEmpty()) {
        const QString fileName = icon + QStringLiteral("-symbolic.symbolic.png");
        const QStringList roots = themeRoots();
        // The smallest drawn size that is not smaller than asked, else the largest.
        std::array<int, installedSizes.size()> order{};
        // Counts the filled slots; the two loops place each of the six sizes exactly once, so
        // order ends full. For pixelSize 30 the order is 32, 48, 64, 96, 24, 16; for 200 it is 96,
        // 64, 48, 32, 24, 16.
        std::size_t next = 0;
        for (int size : installedSizes) {
            if (size >= pixelSize) {
                order[next++] = size;
            }
        }
        for (auto it = installedSizes.rbegin(); it != installedSizes.rend(); ++it) {
            if (*it < pixelSize) {
                order[next++] = *it;
            }
        }
        // Size is the outer loop, so a better size in any root beats a worse size in the first
        // root.
        for (int size : order) {
            for (const QString& root : roots) {
                for (const char* context : contexts) {
                    // %2 appears twice, giving for example
                    // "<root>/32x32/actions/user-trash-symbolic.symbolic.png"; the last arg call
                    // fills %3 and %4 at once.
                    const QString candidate = QStringLiteral("%1/%2x%2/%3/%4")
                                                  .arg(root)
                                                  .arg(size)
                                                  .arg(QLatin1String(context), fileName);
                    if (QFileInfo(candidate).isFile()) {
                        path = candidate;
                        break;
                    }
                }
                // Together with the other two breaks, this ends all three loops at the first file
                // that exists.
                if (!path.isEmpty()) {
                    break;
                }
            }
            if (!path.isEmpty()) {
                break;
            }
        }
    }
    // Stored whether or not a file was found.
    found.insert(key, path);
    return path;
}

QPixmap SettingsSymbolCatalog::pixmap(const QString& symbolName, int logicalSize, const QColor& color,
                                      qreal devicePixelRatio)
{
    // Physical pixels: logical size 22 at ratio 2 asks for 44, which picks the 48 file and scales
    // it down. qMax keeps a zero or negative size at one pixel.
    const int pixels = qMax(1, qRound(logicalSize * devicePixelRatio));
    const QString path = iconFilePath(symbolName, pixels);
    if (path.isEmpty()) {
        return {};
    }
    // Only the path is cached; the image is read from disk on every call. An unreadable file gives
    // a null pixmap.
    QImage image(path);
    if (image.isNull()) {
        return {};
    }
    // The premultiplied format is one QPainter can paint on with composition modes.
    // KeepAspectRatio turns a square source into exactly pixels × pixels.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        // The symbolic files are grey shapes: keep their coverage, replace their colour.
        QPainter painter(&image);
        // SourceIn takes the fill colour and multiplies its alpha by each pixel's existing alpha.
        // The shape's edges stay, and a translucent colour makes the whole symbol translucent,
        // which icon() relies on for its faded copy.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    // Marks the pixmap so it draws at logicalSize logical pixels on any screen.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

// Returns an empty icon when the 1× pixmap cannot be made, so callers can test isNull(). QIcon
// chooses among the Normal pixmaps by the size and ratio the icon is drawn at.
QIcon SettingsSymbolCatalog::icon(const QString& symbolName, const QColor& color, int logicalSize)
{
    QIcon result;
    const QPixmap normal = pixmap(symbolName, logicalSize, color, 1.0);
    if (normal.isNull()) {
        return result;
    }
    result.addPixmap(normal, QIcon::Normal);
    result.addPixmap(pixmap(symbolName, logicalSize, color, 2.0), QIcon::Normal);
    QColor faded = color;
    // The disabled copy keeps 40% of the colour's alpha: an opaque colour becomes 0.4, and one at
    // 0.5 becomes 0.2. It is made only at ratio 1.
    faded.setAlphaF(color.alphaF() * 0.4);
    result.addPixmap(pixmap(symbolName, logicalSize, faded, 1.0), QIcon::Disabled);
    return result;
}

} // namespace varnulo
