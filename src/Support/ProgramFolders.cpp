/*
 * Builds the program's folders from an environment snapshot and an account home: the home is
 * settled first, then each base folder comes from its variable or a default under that home, and
 * the runtime folder is kept only when absolute.
 */
#include "Support/ProgramFolders.h"

#include <QDir>

namespace varnulo {
namespace {

QString absoluteOrEmpty(const QString& value)
{
    // An empty or relative value becomes empty, so callers treat it as unset; cleanPath also drops
    // a trailing slash, so "/srv/st/" gives "/srv/st".
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString baseFolder(const QProcessEnvironment& environment, const QString& variable, const QString& home,
                   const QString& underHome)
{
    const QString given = absoluteOrEmpty(environment.value(variable));
    // With the variable unset and home "/home/u", data gives "/home/u/.local/share/Varnulo".
    return (given.isEmpty() ? QDir::cleanPath(home + QLatin1Char('/') + underHome) : given) + QStringLiteral("/Varnulo");
}

} // namespace

ProgramFolders::ProgramFolders(const QProcessEnvironment& environment, const QString& accountHome)
{
    m_home = absoluteOrEmpty(environment.value(QStringLiteral("HOME")));
    if (m_home.isEmpty()) {
        m_home = absoluteOrEmpty(accountHome);
    }
    if (m_home.isEmpty()) {
        m_home = QStringLiteral("/");
    }
    m_state = baseFolder(environment, QStringLiteral("XDG_STATE_HOME"), m_home, QStringLiteral(".local/state"));
    m_data = baseFolder(environment, QStringLiteral("XDG_DATA_HOME"), m_home, QStringLiteral(".local/share"));
    m_config = baseFolder(environment, QStringLiteral("XDG_CONFIG_HOME"), m_home, QStringLiteral(".config"));
    m_runtime = absoluteOrEmpty(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
}

} // namespace varnulo
