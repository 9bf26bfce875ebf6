#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace varnulo::test {

// Runs a program whose user's home in the password database is a folder of the test's: in a user
// and mount namespace of its own the program runs as root, and /etc/passwd is a copy whose entry
// for root names that folder. So a program that falls back to the password home (no HOME, or no
// absolute one) writes there and never into the real home.
class PasswordHomeSandbox {
public:
    explicit PasswordHomeSandbox(QString home);
    PasswordHomeSandbox(const PasswordHomeSandbox&) = delete;
    PasswordHomeSandbox& operator=(const PasswordHomeSandbox&) = delete;

    // Why programs cannot run this way here (no namespaces for this user); none when they can.
    // Found by asking the database from inside, so a program is never run unprotected.
    std::optional<QString> unavailableReason() const { return m_unavailableReason; }
    const QString& home() const { return m_home; }
    // The program and arguments for QProcess that run `program` with `arguments` inside.
    std::pair<QString, QStringList> wrap(const QString& program, const QStringList& arguments) const;

private:
    QString m_home;
    QTemporaryDir m_folder;
    QString m_passwordFile;
    std::optional<QString> m_unavailableReason;
};

} // namespace varnulo::test
