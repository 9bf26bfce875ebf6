#include "Platform/Process/ProcessTable.h"

#include <QDir>
#include <QFile>

namespace varnulo {

QList<ProcessTable::Entry> ProcessTable::runningProcesses()
{
    QList<Entry> processes;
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
        // "pid (comm) state ppid pgrp ..."; comm may hold blanks and parentheses.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) {
            continue;
        }
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X") {
            continue;
        }
        processes.append({pid, fields[1].toLongLong(), fields[2].toLongLong()});
    }
    return processes;
}

} // namespace varnulo
