#include "Platform/Tools/StandInSandbox.h"

#include "Platform/Tools/StandInSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace varnulo::test {

StandInSandbox::StandInSandbox()
{
    if (!m_directory.isValid()) {
        return;
    }
    const QDir built(QCoreApplication::applicationDirPath());
    const QDir sandbox(m_directory.path());
    bool linked = true;
    // Because of the &&, once one link fails the remaining links are not attempted.
    for (const char* name : {osascriptStandInName, defaultsStandInName, shortcutsStandInName}) {
        linked = linked && QFile::link(built.filePath(QLatin1String(name)), sandbox.filePath(QLatin1String(name)));
    }
    // Made up front so addShortcut can write into it and a listing of an empty sandbox finds the
    // folder.
    QDir().mkpath(shortcutsFolder());
    QFile settings(sandbox.filePath(QLatin1String(StandInSettings::settingsFileName)));
    const QJsonObject object{{QStringLiteral("preferencesFile"), preferencesFile()},
                             {QStringLiteral("shortcutsFolder"), shortcutsFolder()}};
    // Valid only when all three links were made and the settings file was written.
    m_valid = linked && settings.open(QIODevice::WriteOnly)
        && settings.write(QJsonDocument(object).toJson()) > 0;
}

QString StandInSandbox::preferencesFile() const
{
    return QDir(m_directory.path()).filePath(QStringLiteral("state/SimulatedPreferences.json"));
}

QString StandInSandbox::shortcutsFolder() const
{
    return QDir(m_directory.path()).filePath(QStringLiteral("Shortcuts"));
}

ToolPaths StandInSandbox::paths() const
{
    return HostToolPaths::standIns(m_directory.path());
}

void StandInSandbox::addShortcut(const QString& name, const QByteArray& script) const
{
    QFile file(QDir(shortcutsFolder()).filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(script);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

} // namespace varnulo::test
