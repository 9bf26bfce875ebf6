/*
 * Lists live processes from /proc. runningProcesses() walks the numeric directories and asks
 * statusOf() for each one, skipping zombie ('Z') and dead ('X') processes as well as any whose
 * stat file cannot be read or parsed. statusOf() parses one stat line, locating the end of the
 * command name by its last closing parenthesis.
 */
#include "Platform/Process/ProcessTable.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <iterator>

namespace varnulo {

QList<ProcessTable::Entry> ProcessTable::runningProcesses()
{
    QList<Entry> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        // Names such as "self" are not numeric and are skipped.
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const std::optional<Status> status = statusOf(entry);
        if (!status || status->state == 'Z' || status->state == 'X') {
            continue;
        }
        processes.append({pid, status->parentProcessID, status->processGroupID});
    }
    return processes;
}

std::optional<ProcessTable::Status> ProcessTable::statusOf(const QString& process)
{
    QFile file(QStringLiteral("/proc/") + process + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    // "pid (comm) state ppid pgrp ..."; comm may hold blanks and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // Skips the ')' and the blank after it, so fields[0] is the state and fields.at(19) is the
    // start time.
    const QList<QByteArray> fields = text.mid(close + 2).trimmed().split(' ');
    // After the name: state is field 3 of the line, flags field 9, start time field 22.
    if (fields.size() < 20 || fields.at(0).size() != 1) {
        return std::nullopt;
    }
    bool valid[4] = {};
    // Indices 1, 2 and 6 are the parent ID, group ID and flags; if any of these values fails to
    // parse, the whole status becomes none.
    const Status status{fields.at(0).at(0), fields.at(1).toLongLong(&valid[0]), fields.at(2).toLongLong(&valid[1]),
                        fields.at(6).toULong(&valid[2]), fields.at(19).toULongLong(&valid[3])};
    return std::all_of(std::begin(valid), std::end(valid), [](bool read) { return read; }) ? std::optional(status) : std::nullopt;
}

} // namespace varnulo
