#pragma once

#include <QMenu>

namespace varnulo {

// A menu whose lines are texts shown among the window's words (IsolatedText): each line is drawn
// as shown, in its bidirectional isolate, while its name, what assistive tools hear, carries the
// same marks without the isolate (SettingsStyle::heardText).
class ShownTextMenu final : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;

    QAction* addShownLine(const QString& shown);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

} // namespace varnulo
