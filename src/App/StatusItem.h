#pragma once

#include <QIcon>
#include <QString>

#include <optional>

class QMenu;

namespace varnulo {

// The status-bar item: an icon, a title beside it, a tooltip and a menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // The image is shown left of the title; none shows no image.
    virtual void setImage(const std::optional<QIcon>& image) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setToolTip(const QString& toolTip) = 0;
    virtual void setAccessibilityLabel(const QString& label) = 0;
    virtual void setMenu(QMenu* menu) = 0;
};

} // namespace varnulo
