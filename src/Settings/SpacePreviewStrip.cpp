/*
 * Shows one tile for each behaviour from BuiltInBehaviours::inSettings(). The constructor builds a
 * card with a title and a value label for each behaviour, in list order. setDesktop walks the same
 * list and rewrites those labels from a desktop configuration. Tiles are matched to behaviours
 * only by position, so the label at index i belongs to the i-th behaviour.
 */
#include "Settings/SpacePreviewStrip.h"

#include "Automation/BuiltInBehaviours.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

QString SpacePreviewStrip::tileValue(TernaryAction value, const QString& enableText, const QString& disableText)
{
    switch (value) {
    case TernaryAction::enable:
        return enableText;
    case TernaryAction::disable:
        return disableText;
    // doNothing breaks out to the shared fallback, which also covers any value outside the enum.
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
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::inSettings()) {
        const QString title = behaviour.settings->previewTitle;
        auto* card = new SettingsCard(
            12, [](const QPalette& colours) { return SettingsStyle::withOpacity(colours.color(QPalette::Base), 0.62); },
            [](const QPalette& colours) { return SettingsStyle::outline(colours, 0.05); });
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(12, 9, 12, 9);
        column->setSpacing(4);
        column->addWidget(SettingsStyle::makeLabel(title, TextStyle::caption2, Tint::secondary));
        auto* value = SettingsStyle::makeLabel(QStringLiteral("Unchanged"), TextStyle::caption, Tint::secondary, true);
        // Names the label after its tile's title, so a behaviour titled Dock gives DockPreview.
        value->setObjectName(title + QStringLiteral("Preview"));
        column->addWidget(value);
        m_values.append(value);
        row->addWidget(card, 1);
    }
}

void SpacePreviewStrip::setDesktop(const DesktopConfiguration& desktop)
{
    int index = 0;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::inSettings()) {
        // Reads this behaviour's own field of builtInActions through its member pointer
        // `selection`.
        const TernaryAction value = desktop.builtInActions.*behaviour.selection;
        // Assumes inSettings() yields the same behaviours in the same order as when the tiles were
        // built, since labels are found by position.
        QLabel* label = m_values.at(index++);
        label->setText(tileValue(value, behaviour.settings->previewEnableText, behaviour.settings->previewDisableText));
        // Unchanged stays in the secondary tint; an enable or disable value is drawn in the
        // primary tint.
        SettingsStyle::setLabelTint(label, value == TernaryAction::doNothing ? Tint::secondary : Tint::primary);
    }
}

} // namespace varnulo
