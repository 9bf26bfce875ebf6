#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnulo {

// Reads whole files that outside programs may have put in place. The file is opened without
// blocking, so a FIFO in its place cannot freeze the caller's thread.
class RegularFileReader {
public:
    // The bytes of a regular file of at most `maximumSize` bytes; none for anything else or
    // when opening or reading fails.
    static std::optional<QByteArray> read(const QString& path, qint64 maximumSize);
};

} // namespace varnulo
