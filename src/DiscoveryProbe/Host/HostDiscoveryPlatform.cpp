/*
 * Answers the developer probe's platform questions from the X display, Qt's screen list, the
 * session D-Bus and a property list file read from disk. The constructor opens an X11WindowReader
 * and, only when it connects, an X11SpacesClient whose desktop numbering is opened read-only.
 * platform() fills a DiscoveryPlatform with callables that capture a QPointer to this object, so
 * each one gives an empty answer once the object is gone. copyPayload caches the last built
 * payload in m_lastPayload, and the per-Space type and display look-ups search that cache, so they
 * reflect the most recent copyManagedDisplaySpaces call. Notification questions are answered
 * asynchronously from whether the notification service's bus name has an owner.
 */
#include "DiscoveryProbe/Host/HostDiscoveryPlatform.h"

#include "DiscoveryProbe/Host/X11WindowReader.h"
#include "DiscoveryProbe/ProbeValueReader.h"
#include "DiscoveryProbe/PropertyListConverter.h"
#include "Platform/X11/QtScreenList.h"
#include "Platform/X11/QtScreenParametersNotifier.h"
#include "Platform/X11/X11ActiveSpaceNotifier.h"
#include "Platform/X11/X11DesktopNumbering.h"
#include "Platform/X11/X11SpacesClient.h"
#include "PropertyList/PlistHolder.h"
#include "PropertyList/PropertyListParser.h"
#include "Support/Error.h"
#include "Support/FileError.h"
#include "Support/RegularFileReader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>

#include <plist/plist.h>

#include <cerrno>
#include <limits>

namespace varnulo {
namespace {

using R = ProbeValueReader;

// The bus name whose ownership, checked with NameHasOwner, serves as the notification permission
// answer.
const QString notificationService = QStringLiteral("org.freedesktop.Notifications");

// Where the system keeps the Spaces preferences: the probe reads the file itself, sharing no
// reader with the application.
QString preferencesFilePath()
{
    return QDir::homePath() + QStringLiteral("/Library/Preferences/com.apple.spaces.plist");
}

// Qt's rectangles have y growing downwards from the top of the virtual desktop; the probe prints
// frames with their origin at the bottom left of the primary screen and y upwards, as its samples
// have always been written, so lines from different runs compare.
QRectF flipped(const QRect& rect, const QRect& primary)
{
    // With a primary screen at y 0 and height 1080, bottomEdge is 1080. A screen below it at y
    // 1080 with height 768 prints at y 1080 - 1848 = -768, and one above it at y -1440 with height
    // 1440 prints at y 1080.
    const double bottomEdge = static_cast<double>(primary.y()) + primary.height();
    return QRectF(rect.x(), bottomEdge - (static_cast<double>(rect.y()) + rect.height()), rect.width(), rect.height());
}

// The display and Space dictionaries of the payload, for per-Space look-ups.
std::optional<std::pair<QString, QVariantMap>> findSpace(const QVariant& payload, quint64 number)
{
    const auto displays = R::listOfDictionaries(payload);
    // A payload that is not a list of dictionaries finds nothing.
    if (!displays) {
        return std::nullopt;
    }
    for (const QVariantMap& display : *displays) {
        // A display without a readable "Spaces" list is skipped through the empty default list,
        // not treated as a failure.
        for (const QVariantMap& space : R::listOfDictionaries(display.value(QStringLiteral("Spaces"))).value_or(QList<QVariantMap>{})) {
            auto managed = R::unsignedValue(space.value(QStringLiteral("ManagedSpaceID")));
            if (!managed) {
                // "ManagedSpaceID" is preferred, and "id64" is read only when the first is missing
                // or not an unsigned number.
                managed = R::unsignedValue(space.value(QStringLiteral("id64")));
            }
            // A Space with neither number gives an empty optional, which never equals `number`.
            // The first match wins, and a display with no identifier text pairs with an empty
            // string.
            if (managed == number) {
                return std::make_pair(R::textValue(display.value(QStringLiteral("Display Identifier"))).value_or(QString()), space);
            }
        }
    }
    return std::nullopt;
}

} // namespace

HostDiscoveryPlatform::HostDiscoveryPlatform(bool hasScreens, DiscoveryToolPaths tools, const QString& desktopNumbersPath,
                                             QObject* parent)
    : QObject(parent), m_hasScreens(hasScreens), m_tools(std::move(tools)), m_windows(std::make_unique<X11WindowReader>())
{
    // Without an X connection m_spaces stays null, and platform() then installs none of the
    // window-server callables.
    if (m_windows->isConnected()) {
        // The application's own desktop numbers, so both speak of the same desktops; the probe
        // never adds to them.
        auto numbering = std::make_shared<X11DesktopNumbering>(desktopNumbersPath);
        numbering->setReadOnly(true);
        // With screens, the display identity comes from the primary screen's UUID. Without them,
        // the identity callable always answers none.
        m_spaces = std::make_unique<X11SpacesClient>(m_hasScreens ? X11SpacesClient::DisplayIdentity(QtScreenList::primaryDisplayUUID)
                                                                  : X11SpacesClient::DisplayIdentity([] {
                                                                        return std::optional<QString>();
                                                                    }),
                                                     std::nullopt, std::move(numbering));
    }
}

HostDiscoveryPlatform::~HostDiscoveryPlatform() = default;

std::optional<QVariant> HostDiscoveryPlatform::copyPayload()
{
    if (!m_spaces) {
        return std::nullopt;
    }
    void* node = nullptr;
    try {
        node = m_spaces->buildPayload();
    } catch (const std::exception&) {
        m_lastPayload = QVariant();
        return std::nullopt;
    }
    if (!node) {
        m_lastPayload = QVariant();
        return std::nullopt;
    }
    // The node is freed right after conversion, so only the converted variant is kept and
    // returned.
    m_lastPayload = PropertyListConverter::toVariant(node);
    plist_free(static_cast<plist_t>(node));
    return m_lastPayload;
}

QList<ProbeScreen> HostDiscoveryPlatform::screens() const
{
    QList<ProbeScreen> list;
    // Without screens, no Qt screen is queried at all.
    if (!m_hasScreens) {
        return list;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen, the empty QRect gives a bottom edge of 0, so frames are printed with
    // y only negated and shifted by their height.
    const QRect primaryGeometry = primary ? primary->geometry() : QRect();
    const QHash<QString, quint32> outputs = m_windows->outputNumbers();
    for (const QScreen* screen : QGuiApplication::screens()) {
        ProbeScreen entry;
        entry.localizedName = screen->name();
        // displayNumber stays unset when the X output list has no entry with the screen's name.
        if (const auto found = outputs.constFind(screen->name()); found != outputs.constEnd()) {
            entry.displayNumber = *found;
        }
        entry.displayUUID = QtScreenList::displayUUID(screen);
        entry.frame = flipped(screen->geometry(), primaryGeometry);
        entry.visibleFrame = flipped(screen->availableGeometry(), primaryGeometry);
        entry.isMain = screen == primary;
        list.append(entry);
    }
    return list;
}

PropertyListFileRead HostDiscoveryPlatform::readPreferencesFile(const QString& path)
{
    PropertyListFileRead read;
    QByteArray bytes;
    try {
        // Opened without blocking and only as a bounded regular file: a FIFO or device there
        // would hang the probe. A link is followed, as the user may keep the file elsewhere.
        bytes = RegularFileReader::readOrThrow(path, maximumPreferencesFileBytes,
                                               {QStringLiteral("it is not a regular file"),
                                                QStringLiteral("it is too large to be a preferences file")});
    } catch (const FileError& error) {
        // A missing file gets its own sentence naming the path, and every other failure keeps the
        // FileError's description.
        read.errorDescription = error.errorNumber() == ENOENT
            ? QStringLiteral("The file \u201C%1\u201D does not exist.").arg(path)
            : error.description();
        return read;
    }
    const PlistHolder root(PropertyListParser::parse(bytes));
    // Bytes that parse as no property list leave `root` unset and report the path.
    if (!root) {
        read.errorDescription = QStringLiteral("The data in \u201C%1\u201D is not a property list.").arg(path);
        return read;
    }
    read.root = PropertyListConverter::toVariant(root.get());
    return read;
}

void HostDiscoveryPlatform::askNotificationService(std::function<void(bool, std::optional<QString>)> answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Answer on a later turn, as the bus would.
        QMetaObject::invokeMethod(this, [answer] { answer(false, QStringLiteral("No session bus is reachable.")); },
                                  Qt::QueuedConnection);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    message << notificationService;
    // The watcher is parented to this object and deletes itself after the reply. The call gives up
    // after busTimeoutMilliseconds, and a time-out arrives as an error reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, busTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer] {
        const QDBusPendingReply<bool> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            answer(false, reply.error().message());
            return;
        }
        // The reply value is whether the notification service name currently has an owner. No
        // error text goes with it.
        answer(reply.value(), std::nullopt);
    });
}

DiscoveryPlatform HostDiscoveryPlatform::platform()
{
    DiscoveryPlatform platform;
    // Each callable checks this guard first, so a platform value that outlives this object answers
    // none, empty or false instead of touching freed state.
    const QPointer<HostDiscoveryPlatform> self(this);

    // The X display stands in for the window-server framework: without it nothing opens.
    if (m_spaces) {
        platform.skyLight.hasHandle = true;
        // The connection number is fixed, and every window-server callable here ignores its
        // connection argument.
        platform.skyLight.defaultConnection = [] { return qint32(1); };
        platform.skyLight.copyManagedDisplaySpaces = [self](qint32) -> std::optional<QVariant> {
            return self ? self->copyPayload() : std::nullopt;
        };
        platform.skyLight.copyActiveMenuBarDisplayIdentifier = [self](qint32) -> std::optional<QString> {
            if (!self || !self->m_spaces) {
                return std::nullopt;
            }
            try {
                return self->m_spaces->activeMenuBarDisplayIdentifier();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        // A payload that could not be built (no display, too many desktops) has no active Space:
        // "nil", never a number the window server does not use.
        platform.skyLight.getActiveSpace = [self](qint32) -> std::optional<quint64> {
            // A fresh payload is built here and m_lastPayload is left untouched. The first display
            // whose "Current Space" carries a "ManagedSpaceID" decides the answer.
            if (!self || !self->m_spaces) {
                return std::nullopt;
            }
            void* node = nullptr;
            try {
                node = self->m_spaces->buildPayload();
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (!node) {
                return std::nullopt;
            }
            const QVariant payload = PropertyListConverter::toVariant(node);
            plist_free(static_cast<plist_t>(node));
            const auto displays = R::listOfDictionaries(payload).value_or(QList<QVariantMap>{});
            for (const QVariantMap& display : displays) {
                const auto current = R::dictionaryValue(display.value(QStringLiteral("Current Space")));
                if (const auto number = current ? R::unsignedValue(current->value(QStringLiteral("ManagedSpaceID"))) : std::nullopt) {
                    return *number;
                }
            }
            return std::nullopt;
        };
        platform.skyLight.spaceGetType = [self](qint32, quint64 space) -> qint32 {
            // This searches the payload cached by the last copyManagedDisplaySpaces call. It gives
            // -1 when the Space is absent from it, or when its type is missing or outside the
            // qint32 range.
            const auto found = self ? findSpace(self->m_lastPayload, space) : std::nullopt;
            const auto type = found ? R::integerValue(found->second.value(QStringLiteral("type"))) : std::nullopt;
            return type && *type >= std::numeric_limits<qint32>::min() && *type <= std::numeric_limits<qint32>::max()
                ? static_cast<qint32>(*type)
                : -1;
        };
        platform.skyLight.copyManagedDisplayForSpace = [self](qint32, quint64 space) -> std::optional<QString> {
            const auto found = self ? findSpace(self->m_lastPayload, space) : std::nullopt;
            // An empty display identifier is reported as none rather than as an empty string.
            if (!found || found->first.isEmpty()) {
                return std::nullopt;
            }
            return found->first;
        };
    }

    // The defaults domain has no source on this host; the file is read where the system keeps it.
    platform.spacesPreferences.defaultsDomain = [] { return std::optional<QVariantMap>(); };
    // The file path is resolved again on each call, so a change of home directory is followed.
    platform.spacesPreferences.preferencesFile = [] { return readPreferencesFile(preferencesFilePath()); };
    platform.spacesPreferences.onScreenWindows = [self]() -> std::optional<QList<OnScreenWindow>> {
        return self ? self->m_windows->onScreenWindows() : std::nullopt;
    };

    // This is always true on this host, whatever the screens.
    platform.screensHaveSeparateSpaces = [] { return true; };
    platform.screens = [self] { return self ? self->screens() : QList<ProbeScreen>{}; };
    platform.frontmostApplication = [self] { return self ? self->m_windows->activeApplication() : std::nullopt; };
    // Granted when the X server answers and the window manager announces its desktops; there is
    // no prompt to show.
    platform.accessibilityTrusted = [self](bool) { return self && self->m_windows->isConnected() && self->m_windows->announcesDesktops(); };
    platform.notificationSettings = [self](std::function<void(NotificationSettingsReport)> done) {
        if (!self) {
            return;
        }
        // The error text is dropped here, because the report has no field for it. Both outcomes
        // give matching values for all three settings.
        self->askNotificationService([done](bool hasOwner, std::optional<QString>) {
            // authorized / denied; the host has no separate alert or sound switches.
            NotificationSettingsReport report;
            report.authorizationStatus = hasOwner ? 2 : 1;
            report.alertSetting = hasOwner ? 2 : 1;
            report.soundSetting = hasOwner ? 2 : 1;
            done(report);
        });
    };
    platform.requestNotificationAuthorization = [self](std::function<void(NotificationAuthorizationReport)> done) {
        if (!self) {
            return;
        }
        self->askNotificationService([done](bool hasOwner, std::optional<QString> error) {
            NotificationAuthorizationReport report;
            report.granted = hasOwner;
            // The error is set only when the bus call failed or the bus was unreachable, and
            // `granted` is then false.
            report.errorDescription = error;
            done(report);
        });
    };
    // Focus has no counterpart here.
    platform.focusStatus = [] { return FocusStatusReport{1, std::nullopt}; };
    platform.effectiveAppearanceName = [self]() -> std::optional<QString> {
        if (!self || !self->m_hasScreens) {
            return std::nullopt;
        }
        // The window colour's lightness runs from 0 to 255. A background of lightness 40 reports
        // the dark appearance, and one of lightness 230 reports the light one.
        const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        return dark ? QStringLiteral("NSAppearanceNameDarkAqua") : QStringLiteral("NSAppearanceNameAqua");
    };
    platform.observeActiveSpaceChanges = [self](std::function<void()> handler) {
        if (!self || !self->m_windows->isConnected()) {
            return;
        }
        // The notifier is created on the first observer and shared by later ones. Each addObserver
        // handle is kept in m_observations alongside it.
        if (!self->m_activeSpaceNotifier) {
            self->m_activeSpaceNotifier = std::make_unique<X11ActiveSpaceNotifier>();
        }
        self->m_observations.push_back(self->m_activeSpaceNotifier->addObserver(std::move(handler)));
    };
    platform.observeScreenParameterChanges = [self](std::function<void()> handler) {
        if (!self || !self->m_hasScreens) {
            return;
        }
        // The screen notifier is also created on first use. Without screens, observers are not
        // registered at all.
        if (!self->m_screenNotifier) {
            self->m_screenNotifier = std::make_unique<QtScreenParametersNotifier>();
        }
        self->m_observations.push_back(self->m_screenNotifier->addObserver(std::move(handler)));
    };
    // The tool paths given to the constructor are passed through unchanged.
    platform.tools = m_tools;
    return platform;
}

} // namespace varnulo
