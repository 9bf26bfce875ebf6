#include "Settings/SpacePreviewStrip.h"

#include "Settings/SettingsCard.h"
#include "Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {
struct Tile {
    const char* title;
    TernaryAction BuiltInActionConfiguration::*field;
    const char* enableText;
    const char* disableText;
};
const Tile tiles[] = {
    {"Dock", &BuiltInActionConfiguration::dockVisibility, "Visible", "Hidden"},
    {"Menu Bar", &BuiltInActionConfiguration::menuBarVisibility, "Visible", "Hidden"},
    {"Mode", &BuiltInActionConfiguration::darkMode, "Dark", "Light"},
    {"Stage", &BuiltInActionConfiguration::stageManager, "On", "Off"},
};
} // namespace

QString SpacePreviewStrip::tileValue(TernaryAction value, const QString& enableText, const QString& disableText)
{
    switch (value) {
    case TernaryAction::enable:
        return enableText;
    case TernaryAction::disable:
        return disableText;
    case TernaryAction::doNothing:
        break;
    }
    return QStringLiteral("Unchanged");
}

SpacePreviewStrip::SpacePreviewStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SpacePreviewStrip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const Tile& tile : tiles) {
        auto* card = new SettingsCard(
            12, [](const QPalette& colours) { return SettingsStyle::withOpacity(colours.color(QPalette::Base), 0.62); },
            [](const QPalette& colours) { return SettingsStyle::outline(colours, 0.05); });
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 9, 12, 9);
        column->setSpacing(4);
        column->addWidget(SettingsStyle::makeLabel(QString::fromLatin1(tile.title), TextStyle::caption2, Tint::secondary));
        auto* value = SettingsStyle::makeLabel(QStringLiteral("Unchanged"), TextStyle::caption, Tint::secondary, true);
        value->setObjectName(QString::fromLatin1(tile.title) + QStringLiteral("Preview"));
        column->addWidget(value);
        m_values.append(value);
        row->addWidget(card, 1);
    }
}

void SpacePreviewStrip::setDesktop(const DesktopConfiguration& desktop)
{
    int index = 0;
    for (const Tile& tile : tiles) {
        const TernaryAction value = desktop.builtInActions.*(tile.field);
        QLabel* label = m_values.at(index++);
        label->setText(tileValue(value, QString::fromLatin1(tile.enableText), QString::fromLatin1(tile.disableText)));
        SettingsStyle::setLabelTint(label, value == TernaryAction::doNothing ? Tint::secondary : Tint::primary);
    }
}

} // namespace varnulo
