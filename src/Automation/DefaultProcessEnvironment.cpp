/*
 * Holds the base environment that custom-action requests start from.
 */
#include "Automation/DefaultProcessEnvironment.h"

namespace varnulo {

const QMap<QString, QString>& defaultProcessEnvironment()
{
    // A function-local static is initialised once, on first call. Callers get a const reference
    // and must copy it before adding entries.
    static const QMap<QString, QString> environment{
        {QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin")},
        {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
    };
    return environment;
}

} // namespace varnulo
