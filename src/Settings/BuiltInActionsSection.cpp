/*
 * Lays out the System Appearance heading, then a card with one BuiltInActionRow per spec and inset
 * divider lines between them, then a paused note. setDesktop passes the desktop to every row. When
 * the desktop's mode is doNothing, it also disables the card, fades it and shows the note.
 */
#include "Settings/BuiltInActionsSection.h"

#include "Settings/BuiltInActionRow.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsStyle.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

BuiltInActionsSection::BuiltInActionsSection(SettingsViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BuiltInActionsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(SettingsStyle::makeLabel(QStringLiteral("System Appearance"), TextStyle::headline));
    heading->addWidget(SettingsStyle::makeLabel(QStringLiteral("Choose what changes the moment this Space becomes active."),
                                                TextStyle::subheadline, Tint::secondary, false, true));
    column->addLayout(heading);

    m_card = SettingsCard::materialCard(8, 0.06);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    const QList<BuiltInActionRow::Spec> specs = BuiltInActionRow::specs();
    // Dividers go before every row but the first, so n rows get n - 1 lines.
    for (int i = 0; i < specs.size(); ++i) {
        if (i > 0) {
            auto* dividerRow = new QHBoxLayout;
            dividerRow->setContentsMargins(66, 0, 0, 0);
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setStyleSheet(QStringLiteral("color: palette(mid);"));
            dividerRow->addWidget(line);
            cardLayout->addLayout(dividerRow);
        }
        // Rows are created without a parent; adding them to the card's layout reparents them to
        // the card.
        auto* row = new BuiltInActionRow(viewModel, specs.at(i));
        m_rows.append(row);
        cardLayout->addWidget(row);
    }
    column->addWidget(m_card);

    m_pausedNote = new QWidget;
    auto* note = new QHBoxLayout(m_pausedNote);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(6);
    note->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("pause.circle"), 12, Tint::secondary));
    note->addWidget(SettingsStyle::makeLabel(
                        QStringLiteral("This Space is paused. Turn on automations above to activate these behaviors."),
                        TextStyle::caption, Tint::secondary, false, true),
                    1);
    column->addWidget(m_pausedNote);
}

void BuiltInActionsSection::setDesktop(const DesktopConfiguration& desktop)
{
    // Rows are updated even while paused, so their values are current when the desktop resumes.
    for (BuiltInActionRow* row : m_rows) {
        row->setDesktop(desktop);
    }
    const bool paused = desktop.mode == DesktopMode::doNothing;
    // Disabling the card also disables every picker inside it, so a paused desktop's behaviours
    // cannot be changed.
    m_card->setEnabled(!paused);
    // The effect is made only when none is set, so repeated calls while paused keep one effect.
    // Setting nullptr when unpaused deletes it.
    if (paused && !m_card->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(m_card);
        effect->setOpacity(0.5);
        m_card->setGraphicsEffect(effect);
    } else if (!paused && m_card->graphicsEffect()) {
        m_card->setGraphicsEffect(nullptr);
    }
    m_pausedNote->setVisible(paused);
}

} // namespace varnulo
