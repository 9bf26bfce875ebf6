#pragma once

#include "Automation/SystemSettingsChangeLocking.h"

#include <QString>

#include <memory>

namespace varnulo {

// The one changer of the simulated system: an exclusive flock on a file in the application's
// state folder ("SimulatedSystemChanges.lock", 0600, opened without following a link and only as a
// regular file, never inherited by children), which the kernel lets go however its holder ends.
// The holder notes its name and process in the file, for the refusal another program shows.
class SimulatedSystemChangeLock final : public SystemSettingsChangeLocking {
public:
    static constexpr auto fileName = "SimulatedSystemChanges.lock";
    static constexpr qint64 maximumNoteSize = 1024;

    // `holder` names this program in another one's refusal ("the discovery probe").
    SimulatedSystemChangeLock(QString path, QString holder);

    Attempt tryHold() override;
    bool isHeld() const { return !m_hold.expired(); }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QString m_holder;
    std::weak_ptr<const void> m_hold;
};

} // namespace varnulo
