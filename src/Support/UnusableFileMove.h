#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace varnulo {

// Moves a file that cannot be used out of the way, into its own folder, so what it held stays
// there for the user and a fresh file can take its place. A name already taken is never
// overwritten, also when it is taken between the choice of the name and the move: the move picks
// another or fails.
class UnusableFileMove {
public:
    // "<path>.<label>-<yyyyMMdd-HHmmss>" ("unreadable" unless a copy is kept for another reason),
    // with "-2", "-3", … added while that name is taken (or cannot be checked); none when every
    // name tried is.
    static std::optional<QString> freeTarget(const QString& path, const QString& label = QStringLiteral("unreadable"));
    // Renames without replacing whatever holds `toPath` (EEXIST then); 0 or the errno.
    static int renameWithoutReplacing(const QString& fromPath, const QString& toPath);
    // How a move renames: 0 or the errno, EEXIST when the name is taken.
    using Rename = std::function<int(const QString& fromPath, const QString& toPath)>;
    // Renames `path` to its free target with `rename`, the next name while one is taken: the new
    // path, or none with errno set.
    static std::optional<QString> moveAside(const QString& path, const Rename& rename = renameWithoutReplacing);
};

} // namespace varnulo
