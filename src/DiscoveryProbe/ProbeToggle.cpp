/*
 * Holds the fixed table of toggles in a function-local static built on first use, so pointers
 * returned by named stay valid for the program's life. named does a linear search by exact name,
 * and setScript appends "true" or "false" to a toggle's prefix, e.g. Dark Mode with true gives its
 * set-dark-mode script ending "to true".
 */
#include "DiscoveryProbe/ProbeToggle.h"

namespace varnulo {

QString ProbeToggle::setScript(bool value) const
{
    return setPrefix + (value ? QStringLiteral("true") : QStringLiteral("false"));
}

const QList<ProbeToggle>& ProbeToggle::all()
{
    static const QList<ProbeToggle> toggles{
        {QStringLiteral("Dock autohide"), QStringLiteral("tell application \"System Events\" to get autohide of dock preferences"),
         QStringLiteral("tell application \"System Events\" to set autohide of dock preferences to ")},
        {QStringLiteral("Menu bar autohide"),
         QStringLiteral("tell application \"System Events\" to tell dock preferences to get autohide menu bar"),
         QStringLiteral("tell application \"System Events\" to tell dock preferences to set autohide menu bar to ")},
        {QStringLiteral("Dark Mode"),
         QStringLiteral("tell application \"System Events\" to tell appearance preferences to get dark mode"),
         QStringLiteral("tell application \"System Events\" to tell appearance preferences to set dark mode to ")},
    };
    return toggles;
}

const ProbeToggle* ProbeToggle::named(const QString& name)
{
    for (const ProbeToggle& toggle : all()) {
        if (toggle.name == name) {
            return &toggle;
        }
    }
    return nullptr;
}

} // namespace varnulo
