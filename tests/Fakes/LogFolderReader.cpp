/*
 * Reads diagnostic entries back from the .log files in a folder, taking the files in name order
 * and the lines in file order.
 */
#include "Fakes/LogFolderReader.h"

#include <QDir>
#include <QFile>

namespace varnulo::test {

LogFolderReader::LogFolderReader(QString folder) : m_folder(std::move(folder)) {}

QList<DiagnosticEntry> LogFolderReader::entries() const
{
    QList<DiagnosticEntry> result;
    const QDir logs(m_folder);
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        // An unreadable file is passed over without error.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Lines that do not decode are dropped.
            if (auto entry = decodeDiagnosticEntry(line)) {
                result.append(*entry);
            }
        }
    }
    return result;
}

QStringList LogFolderReader::messages() const
{
    QStringList result;
    for (const DiagnosticEntry& entry : entries()) {
        result.append(entry.message);
    }
    return result;
}

} // namespace varnulo::test
