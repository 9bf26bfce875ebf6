#include "Platform/Desktop/ChildProcessWatcher.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace varnulo {

QList<qint64> ChildProcessWatcher::liveChildren()
{
    QList<qint64> children;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) {
            continue;
        }
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 2) {
            continue;
        }
        if (fields[1].toLongLong() == self && fields[0] != "Z") {
            children.append(pid);
        }
    }
    return children;
}

} // namespace varnulo
