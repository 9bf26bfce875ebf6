#pragma once

#include "Diagnostics/DiagnosticsLogging.h"
#include "Onboarding/OnboardingSpaceDemoSystemState.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace varnulo {

// Keeps the settings the demo still has to put back on disk, from before its first change until
// they read back at those values, so a launch after a crash or a kill can put them back. Written
// 0600 in a 0700 folder.
class OnboardingSpaceDemoStateFile {
public:
    static constexpr qint64 maximumSize = 4096;

    // What the file holds: the values still owed (none when there is no file), or why it cannot
    // be used.
    struct Contents {
        OnboardingSpaceDemoSystemState owed;
        std::optional<QString> unusableReason;
        bool exists = false;
    };

    explicit OnboardingSpaceDemoStateFile(QString path);

    const QString& path() const { return m_path; }

    // Throws FileError when the file cannot be written.
    void save(const OnboardingSpaceDemoSystemState& state) const;
    Contents read() const;
    // None when there is no usable file.
    std::optional<OnboardingSpaceDemoSystemState> load() const;
    // The values owed. A file that cannot be used is moved aside ("<path>.unreadable-<time>") and
    // logged at error with its reason, so the values it held are never dropped unseen.
    OnboardingSpaceDemoSystemState loadOrSetAside(const std::shared_ptr<DiagnosticsLogging>& diagnostics) const;
    // True when nothing is left at the path afterwards.
    bool remove() const;

    // One key per setting with a value, the behaviour's `restoreRecordKey` ("dockAutohide", ...).
    static QByteArray encode(const OnboardingSpaceDemoSystemState& state);
    // Missing keys stay absent and other keys are ignored; none when the text is no JSON object
    // or a setting's key holds something other than a Boolean.
    static std::optional<OnboardingSpaceDemoSystemState> decode(const QByteArray& data);

private:
    std::optional<QString> setAside() const;

    QString m_path;
};

} // namespace varnulo
