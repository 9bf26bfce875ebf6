/*
 * Describes Qt's screens for the Space inventory. Each screen gets a display UUID derived as a
 * version 5 UUID from its identity text under one fixed namespace, so a screen gets the same UUID
 * in every run.
 */
#include "Platform/X11/QtScreenList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

namespace varnulo {

namespace {
// Fixed namespace of display identities.
const QUuid displayNamespace(QStringLiteral("{6B1C2F0E-4D7A-5B38-9E21-0C5A7F3D8B94}"));
}

QString QtScreenList::displayUUID(const QScreen* screen)
{
    QString identity;
    // With a serial number, the identity is manufacturer, model and serial joined by line breaks,
    // so it does not depend on where the monitor is plugged in. Without a serial number, Qt's
    // screen name is used instead.
    if (!screen->serialNumber().isEmpty()) {
        identity = screen->manufacturer() + QLatin1Char('\n') + screen->model() + QLatin1Char('\n') + screen->serialNumber();
    } else {
        identity = screen->name();
    }
    return QUuid::createUuidV5(displayNamespace, identity).toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> QtScreenList::primaryDisplayUUID()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return std::nullopt;
    }
    return displayUUID(primary);
}

QList<ScreenDescription> QtScreenList::screens() const
{
    QList<ScreenDescription> list;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        ScreenDescription description;
        description.displayUUID = displayUUID(screen);
        description.localizedName = screen->name();
        // Qt can report no primary screen; then no screen in the list is marked main.
        description.isMain = primary && screen == primary;
        list.append(description);
    }
    return list;
}

} // namespace varnulo
