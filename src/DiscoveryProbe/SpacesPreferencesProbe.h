#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace varnulo {

// One on-screen window of the window server's list.
struct OnScreenWindow {
    QVariant number;
    std::optional<QString> ownerName;
    std::optional<QString> name;
};

// The Spaces preferences file as read: its root, or why it could not be read.
struct PropertyListFileRead {
    std::optional<QVariant> root;
    QString errorDescription;
};

// Describes the system's Spaces preferences (defaults domain and property-list file) and infers
// the current Space from which Space's window list holds the on-screen windows.
class SpacesPreferencesProbe {
public:
    struct Sources {
        // The "com.apple.spaces" domain; none when unavailable.
        std::function<std::optional<QVariantMap>()> defaultsDomain;
        std::function<PropertyListFileRead()> preferencesFile;
        // None when the window server gives no list.
        std::function<std::optional<QList<OnScreenWindow>>()> onScreenWindows;
    };

    static constexpr int maximumPrintedProperties = 12;
    static constexpr int maximumWindowCandidates = 8;

    explicit SpacesPreferencesProbe(Sources sources);

    QStringList captureSpacesPreferencesLines() const;
    QStringList captureWindowInferenceLines() const;
    static QStringList describeSpacesDisplayConfiguration(const QVariantMap& configuration, const QString& label);

private:
    Sources m_sources;
};

} // namespace varnulo
