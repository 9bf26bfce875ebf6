#include "Settings/ShownTextMenu.h"

#include "Settings/SettingsStyle.h"
#include "Support/PlainText.h"

#include <QStyleOptionMenuItem>

namespace varnulo {

namespace {

constexpr const char* shownProperty = "varnuloShownLine";

} // namespace

QAction* ShownTextMenu::addShownLine(const QString& shown)
{
    // The action's text is its name; the isolate's two characters have no width, so the line is
    // measured the same either way.
    QAction* action = addAction(plainMenuText(SettingsStyle::heardText(shown)));
    action->setProperty(shownProperty, plainMenuText(shown));
    return action;
}

void ShownTextMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    const QVariant shown = action ? action->property(shownProperty) : QVariant();
    if (shown.isValid()) {
        option->text = shown.toString();
    }
}

} // namespace varnulo
