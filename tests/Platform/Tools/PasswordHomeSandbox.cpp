/*
 * Builds a private password file naming a chosen folder as root's home and prepares command lines
 * that, in a fresh user and mount namespace, bind-mount that file over /etc/passwd before running
 * a program. The constructor writes the file into its temporary folder, then tests the setup by
 * running getent through wrap. If any step fails, it records a reason instead. wrap only composes
 * the command line, so callers check unavailableReason first.
 */
#include "PasswordHomeSandbox.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace varnulo::test {

PasswordHomeSandbox::PasswordHomeSandbox(QString home) : m_home(std::move(home))
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (!m_folder.isValid() || unshare.isEmpty()) {
        m_unavailableReason = QStringLiteral("unshare(1) or a temporary folder is missing");
        return;
    }
    m_passwordFile = m_folder.filePath(QStringLiteral("passwd"));
    QFile passwords(m_passwordFile);
    if (!passwords.open(QIODevice::WriteOnly)
        || passwords.write(QStringLiteral("root:x:0:0:root:%1:/bin/sh\n").arg(m_home).toUtf8()) <= 0) {
        m_unavailableReason = QStringLiteral("the password file copy cannot be written");
        return;
    }
    passwords.close();
    const auto [program, arguments] = wrap(QStringLiteral("getent"), {QStringLiteral("passwd"), QStringLiteral("0")});
    QProcess probe;
    probe.start(program, arguments);
    probe.waitForFinished(20000);
    const QString entry = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    // Field 5 of a passwd entry (name:password:uid:gid:gecos:home:shell, counted from 0) is the
    // home, and only a match shows the bind mount took effect inside.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || entry.section(QLatin1Char(':'), 5, 5) != m_home) {
        m_unavailableReason = QStringLiteral("no user and mount namespace here (%1)")
                                  .arg(QString::fromUtf8(probe.readAllStandardError()).trimmed());
    }
}

std::pair<QString, QStringList> PasswordHomeSandbox::wrap(const QString& program, const QStringList& arguments) const
{
    // sh -c takes the word after its script as $0, so the copy's path becomes $0 and program plus
    // arguments become $@; exec replaces the shell so QProcess sees the program's own exit status.
    return {QStringLiteral("unshare"),
            QStringList{QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                        QStringLiteral("private"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                        QStringLiteral("mount --bind \"$0\" /etc/passwd && exec \"$@\""), m_passwordFile, program}
                + arguments};
}

} // namespace varnulo::test
