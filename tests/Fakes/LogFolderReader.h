#pragma once

#include "Diagnostics/DiagnosticEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace varnulo::test {

// Reads the application's day files in a log folder back, in the order they were written (the
// files by name, each line by line); lines that are no entry are passed over.
class LogFolderReader {
public:
    explicit LogFolderReader(QString folder);

    QList<DiagnosticEntry> entries() const;
    QStringList messages() const;

private:
    QString m_folder;
};

} // namespace varnulo::test
