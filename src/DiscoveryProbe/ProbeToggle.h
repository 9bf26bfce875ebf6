#pragma once

#include <QList>
#include <QString>

namespace varnulo {

// One setting the mutating probes flip through System Events and put back: its name, the script
// that reads it and the one that sets it. The probe's own script forms, kept apart from the
// application's behaviours on purpose.
struct ProbeToggle {
    QString name;
    QString readScript;
    // Ends with a blank; "true" or "false" completes it.
    QString setPrefix;

    QString setScript(bool value) const;

    // Dock autohide, menu-bar autohide and Dark Mode, in run order.
    static const QList<ProbeToggle>& all();
    // None for a name that is not one of them.
    static const ProbeToggle* named(const QString& name);
};

} // namespace varnulo
