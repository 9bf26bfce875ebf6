/*
 * Sends each line to syslog at error priority through a fixed "%s" format.
 */
#include "Diagnostics/SyslogWriter.h"

#include <syslog.h>

namespace varnulo {

void SyslogWriter::writeLine(const QString& line)
{
    ::syslog(LOG_ERR, "%s", line.toUtf8().constData());
}

} // namespace varnulo
