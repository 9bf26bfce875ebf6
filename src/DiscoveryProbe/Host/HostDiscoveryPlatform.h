#pragma once

#include "DiscoveryProbe/DiscoveryPlatform.h"

#include <QObject>
#include <QVariant>

#include <memory>
#include <vector>

namespace varnulo {

class NotificationObservation;
class QtScreenParametersNotifier;
class X11ActiveSpaceNotifier;
class X11SpacesClient;
class X11WindowReader;

// This host's sources for the probe: the X11 desktops stand in for the window server's Spaces,
// Qt's screens for the screen list, the session bus's notification service for user
// notifications. Lives on the main thread, longer than the runner it serves.
class HostDiscoveryPlatform : public QObject {
    Q_OBJECT
public:
    // How long a question to the session bus may take.
    static constexpr int busTimeoutMilliseconds = 2000;
    static constexpr qint64 maximumPreferencesFileBytes = 16 * 1024 * 1024;

    // `hasScreens`: a QGuiApplication runs on a reachable X display.
    // `desktopNumbersPath`: the application's desktop numbers file, read only.
    HostDiscoveryPlatform(bool hasScreens, DiscoveryToolPaths tools, const QString& desktopNumbersPath,
                          QObject* parent = nullptr);
    ~HostDiscoveryPlatform() override;

    DiscoveryPlatform platform();

    // The Spaces preferences file under the home folder, read and parsed.
    static PropertyListFileRead readPreferencesFile(const QString& path);

private:
    std::optional<QVariant> copyPayload();
    QList<ProbeScreen> screens() const;
    void askNotificationService(std::function<void(bool hasOwner, std::optional<QString> error)> answer);

    bool m_hasScreens;
    DiscoveryToolPaths m_tools;
    std::unique_ptr<X11WindowReader> m_windows;
    std::unique_ptr<X11SpacesClient> m_spaces;
    std::unique_ptr<X11ActiveSpaceNotifier> m_activeSpaceNotifier;
    std::unique_ptr<QtScreenParametersNotifier> m_screenNotifier;
    std::vector<std::unique_ptr<NotificationObservation>> m_observations;
    // The payload of the last read; the per-Space calls of the same sample look it up.
    QVariant m_lastPayload;
};

} // namespace varnulo
