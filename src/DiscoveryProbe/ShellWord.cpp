/*
 * Wraps text as one single-quoted shell word; for example, it's becomes 'it'\''s'.
 */
#include "DiscoveryProbe/ShellWord.h"

namespace varnulo {

QString ShellWord::quoted(const QString& text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace varnulo
