#pragma once

#include <QByteArray>
#include <QString>

namespace varnulo {

// The first half of an atomic file write: the new contents sit flushed in a hidden temporary
// file beside the target, and the target is untouched until `commit`. Dropping it uncommitted
// removes the temporary file, so two files can be prepared side by side and the second one
// still replaced only after the first. Every failure throws FileError.
class PreparedFileReplacement {
public:
    // What a symbolic link at the target path stands for.
    enum class SymbolicLinks {
        // The link is replaced by the new file: files only this program keeps.
        replace,
        // The file the link leads to (through any chain of links) is replaced, in its own folder,
        // and the link stays: files a user may keep elsewhere. A link to something that is not a
        // regular file, to a place whose folder is missing, or that cannot be followed is refused.
        writeThrough,
    };

    // Creates the target's folder (0700) and missing parents, then writes `data` to
    // "." + file name + "." + upper-case UUID + ".tmp" there (0600) and flushes it to stable
    // storage. A failed write, flush or close removes the temporary file. With `writeThrough`
    // and a link at the target, the file the link leads to is the target, and no folder is made.
    static PreparedFileReplacement prepare(const QString& targetPath, const QByteArray& data,
                                           SymbolicLinks links = SymbolicLinks::replace);

    PreparedFileReplacement(PreparedFileReplacement&& other) noexcept;
    PreparedFileReplacement& operator=(PreparedFileReplacement&& other) noexcept;
    PreparedFileReplacement(const PreparedFileReplacement&) = delete;
    PreparedFileReplacement& operator=(const PreparedFileReplacement&) = delete;
    ~PreparedFileReplacement();

    // Renames the temporary file over the target and flushes the folder, so a reader sees either
    // the old file or the complete new one. A failed rename removes the temporary file.
    void commit();

    const QString& temporaryPath() const noexcept { return m_temporaryPath; }

private:
    PreparedFileReplacement(QString targetPath, QString absoluteTargetPath, QString temporaryPath);
    void discard() noexcept;

    QString m_targetPath; // as the caller named it, for error texts
    QString m_absoluteTargetPath;
    QString m_temporaryPath;
};

} // namespace varnulo
