#pragma once

#include <QMap>
#include <QString>

namespace varnulo {

// The two-entry environment ("PATH", "LANG") from which every command of the automation
// engine starts. Built once on first use.
const QMap<QString, QString>& defaultProcessEnvironment();

} // namespace varnulo
