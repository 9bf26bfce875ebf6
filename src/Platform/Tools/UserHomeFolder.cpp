/*
 * Expands a leading tilde: current gives Qt's home path, ofUser looks a login name up in the
 * password database, and expandTilde splits the path at its first slash to choose between them.
 */
#include "Platform/Tools/UserHomeFolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace varnulo {

QString UserHomeFolder::current()
{
    return QDir::homePath();
}

std::optional<QString> UserHomeFolder::ofUser(const QString& userName)
{
    const QByteArray name = userName.toLocal8Bit();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return std::nullopt;
    }
    return QFile::decodeName(found->pw_dir);
}

QString UserHomeFolder::expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~'))) {
        return path;
    }
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~bob/x" the slash is at 4, giving "bob" and "/x"; a bare "~" gives an empty name and an
    // empty rest.
    const QString userName = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (userName.isEmpty()) {
        return current() + rest;
    }
    const auto home = ofUser(userName);
    // An unknown user leaves the path as written.
    return home ? *home + rest : path;
}

} // namespace varnulo
