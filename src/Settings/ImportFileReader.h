#pragma once

#include "Configuration/ConfigurationStore.h"

#include <QByteArray>
#include <QString>

namespace varnulo {

// Reads a chosen import file: only a regular file, and only up to a size bound, so a FIFO or a
// huge file can neither freeze the window nor fill its memory. Failures throw FileError.
class ImportFileReader {
public:
    // Whatever the store saves and exports can be imported again.
    static constexpr qint64 maximumFileSize = ConfigurationStore::maximumFileSize;

    static QByteArray read(const QString& path, qint64 maximumSize = maximumFileSize);
};

} // namespace varnulo
