#pragma once

#include "SpaceInventory/ScreenListProviding.h"

class QScreen;

namespace varnulo {

// The screens Qt reports; main = the primary screen. Each screen's display UUID is a
// name-based (version 5) UUID over its manufacturer, model and serial number, or over its
// name when it has no serial number, in upper case.
class QtScreenList : public ScreenListProviding {
public:
    QList<ScreenDescription> screens() const override;
    // Every desktop belongs to the primary display here.
    bool screensHaveSeparateSpaces() const override { return true; }

    static QString displayUUID(const QScreen* screen);
    // The primary screen's display UUID; none without screens.
    static std::optional<QString> primaryDisplayUUID();
};

} // namespace varnulo
