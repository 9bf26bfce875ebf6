#pragma once

#include "Support/PreparedFileReplacement.h"

#include <QByteArray>
#include <QString>

namespace varnulo {

// Writes whole files so that a reader sees either the old file or the complete new one.
// Files are created 0600 and the folders this creates 0700. Every failure throws FileError.
class AtomicFileWriter {
public:
    // Writes `data` to a hidden temporary file beside `targetPath`
    // ("." + file name + "." + upper-case UUID + ".tmp"), flushes it to stable storage and
    // renames it over the target. Any failed step (short write, flush, close, rename) removes
    // the temporary file and leaves the target as it was. `links` says what a symbolic link at the
    // target stands for (see PreparedFileReplacement).
    static void write(const QString& targetPath, const QByteArray& data,
                      PreparedFileReplacement::SymbolicLinks links = PreparedFileReplacement::SymbolicLinks::replace);

    // Writes `data` to a new file at `targetPath` the same way, but never replaces anything there:
    // fails with EEXIST when the name is taken, also when it is taken while the data is written.
    static void writeNew(const QString& targetPath, const QByteArray& data);

    // Creates `folderPath` and missing parents with mode 0700; an existing folder is fine.
    static void ensureFolder(const QString& folderPath);

    // Appends `data` with a single write(2) to a file opened O_APPEND (created 0600),
    // so concurrent appenders never interleave inside one record.
    static void appendRecord(const QString& filePath, const QByteArray& data);
};

} // namespace varnulo
