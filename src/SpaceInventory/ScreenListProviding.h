#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace varnulo {

// One screen of the platform's screen list.
struct ScreenDescription {
    std::optional<QString> displayUUID; // none when the screen has no display identity
    QString localizedName;
    bool isMain = false;

    bool operator==(const ScreenDescription&) const = default;
};

// The platform's current screens, in the platform's order. Main thread only.
class ScreenListProviding {
public:
    virtual ~ScreenListProviding() = default;
    virtual QList<ScreenDescription> screens() const = 0;
    virtual bool screensHaveSeparateSpaces() const = 0;
};

} // namespace varnulo
