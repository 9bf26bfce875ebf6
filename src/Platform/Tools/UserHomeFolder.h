#pragma once

#include <QString>
#include <optional>

namespace varnulo {

// Home folders for expanding a leading tilde in a path.
class UserHomeFolder {
public:
    // The current user's home folder.
    static QString current();
    // The home folder of the user with this login name; none for an unknown user.
    static std::optional<QString> ofUser(const QString& userName);
    // "~" and "~/..." under the current user's home, "~name/..." under that user's; any other
    // path, and one naming an unknown user, unchanged.
    static QString expandTilde(const QString& path);
};

} // namespace varnulo
