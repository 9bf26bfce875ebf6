#pragma once

#include "Onboarding/OnboardingSpaceDemoSystemState.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// Keeps the settings captured for the demo on disk while the demo holds them, so a launch after
// a crash can put them back. Written 0600 in a 0700 folder.
class OnboardingSpaceDemoStateFile {
public:
    static constexpr qint64 maximumSize = 4096;

    explicit OnboardingSpaceDemoStateFile(QString path);

    const QString& path() const { return m_path; }

    // Throws FileError when the file cannot be written.
    void save(const OnboardingSpaceDemoSystemState& state) const;
    // None when there is no readable regular file holding a state.
    std::optional<OnboardingSpaceDemoSystemState> load() const;
    // True when nothing is left at the path afterwards.
    bool remove() const;

    static QByteArray encode(const OnboardingSpaceDemoSystemState& state);
    // Keys that are missing or not Booleans stay absent; none when the text is no JSON object.
    static std::optional<OnboardingSpaceDemoSystemState> decode(const QByteArray& data);

private:
    QString m_path;
};

} // namespace varnulo
