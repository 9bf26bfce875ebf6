/*
 * Builds a throwaway home for an application a test starts. The constructor makes a temporary root
 * with HOME, the XDG folders, a private runtime folder and bin, writes a desktop numbering file
 * under state, and records success in m_valid. environment() then points a child process at those
 * folders. linkStandIns() fills bin with symlinks to tools built beside the test, plus a JSON file
 * telling them where their data lives.
 */
#include "PrivateApplicationHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace varnulo::test {

PrivateApplicationHome::PrivateApplicationHome(const QStringList& extraFolders)
{
    // If the temporary root could not be created, m_valid stays false and nothing else is made.
    if (!m_root.isValid()) {
        return;
    }
    QStringList folders{QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("state"),
                        QStringLiteral("cache"), QStringLiteral("run"), QStringLiteral("bin")};
    folders += extraFolders;
    for (const QString& folder : folders) {
        // mkpath also creates parents, so an extra folder such as "a/b" works; the first failure
        // returns with m_valid still false.
        if (!QDir().mkpath(path(folder))) {
            return;
        }
    }
    // Owner-only read, write and execute on run keeps the runtime folder private; this is the
    // first point where m_valid can become true.
    m_valid = QFile::setPermissions(path(QStringLiteral("run")),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The test session's desktops (" 1 ", " 2 ", ...) as an earlier run numbered them, so the
    // managed-space:<n> a test writes into its configuration stands for the n-th desktop.
    QStringList entries;
    for (int number = 1; number <= 8; ++number) {
        // For number 3 this gives {"name": " 3 ", "number": 3}.
        entries.append(QStringLiteral(R"({"name": " %1 ", "number": %1})").arg(number));
    }
    QDir().mkpath(path(QStringLiteral("state/Varnulo")));
    QFile numbers(path(QStringLiteral("state/Varnulo/DesktopNumbers.json")));
    // nextNumber is 9, one past the eight entries; m_valid stays true only if the folders,
    // permissions, open and a non-empty write all succeeded.
    m_valid = m_valid && numbers.open(QIODevice::WriteOnly)
              && numbers.write(QStringLiteral(R"({"desktops": [%1], "nextNumber": 9})").arg(entries.join(QStringLiteral(", "))).toUtf8()) > 0;
}

QString PrivateApplicationHome::path(const QString& relative) const
{
    return m_root.filePath(relative);
}

QProcessEnvironment PrivateApplicationHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    // Makes the child use Qt's X11 platform plugin, whatever the caller's session uses.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

bool PrivateApplicationHome::linkStandIns(const QString& preferencesFile, const QString& shortcutsFolder) const
{
    const QDir built(QCoreApplication::applicationDirPath());
    const QDir bin(path(QStringLiteral("bin")));
    for (const char* tool : {"varnulo-osascript", "varnulo-defaults", "varnulo-shortcuts"}) {
        const QString name = QString::fromUtf8(tool);
        // Each link in bin has the tool's name and points at the built file; the first failure
        // returns false and leaves earlier links in place.
        if (!QFile::link(built.filePath(name), bin.filePath(name))) {
            return false;
        }
    }
    QFile settings(bin.filePath(QStringLiteral("varnulo-tools.json")));
    const QJsonObject object{{QStringLiteral("preferencesFile"), preferencesFile},
                             {QStringLiteral("shortcutsFolder"), shortcutsFolder}};
    return settings.open(QIODevice::WriteOnly) && settings.write(QJsonDocument(object).toJson()) > 0;
}

} // namespace varnulo::test
