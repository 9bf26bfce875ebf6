#pragma once

#include <QStringList>
#include <QJsonValue>
#include <QTextStream>

namespace varnulo {

class SimulatedPreferencesStore;

// The defaults tool over the simulated preferences store:
//   read <domain> [<key>]
//   write <domain> <key> [-bool | -boolean | -int | -integer | -float | -string] <value>
//   delete <domain> [<key>]
// Booleans read back as 1 or 0; a missing domain or key is reported on standard error with
// "does not exist" and exit status 1, as the system tool does.
class DefaultsStandIn {
public:
    // `arguments` exclude the program name. Returns the exit status.
    static int run(const QStringList& arguments, SimulatedPreferencesStore& store, QTextStream& out,
                   QTextStream& err);

    // How `read` prints one value.
    static QString formatValue(const QJsonValue& value);
};

} // namespace varnulo
