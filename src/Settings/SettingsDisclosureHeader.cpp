/*
 * A disclosure row whose expanded flag changes in three ways: a left click released over the row,
 * the checkable chevron button toggled by keyboard or an assistive tool, and setExpanded from the
 * model. The first two go through toggle(), which flips the flag, redraws and emits toggledByUser.
 * setExpanded redraws without emitting. applyChevron keeps the button's check state, chevron and
 * accessible description matching the flag.
 */
#include "Settings/SettingsDisclosureHeader.h"

#include "Settings/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

SettingsDisclosureHeader::SettingsDisclosureHeader(const QString& symbolName, const QString& title,
                                                   const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_button(new QToolButton)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_button->setAutoRaise(true);
    m_button->setCheckable(true);
    m_button->setAccessibleName(title);
    m_button->setToolTip(title);
    m_button->setFocusPolicy(Qt::StrongFocus);
    // Checked only so assistive tools hear "expanded": the chevron shows the state, not a sunken
    // frame; the keyboard focus keeps a ring in the palette's highlight.
    m_button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 4px; "
                                           "background: transparent; padding: 2px; }"
                                           "QToolButton:focus { border-color: palette(highlight); }"));
    row->addWidget(m_button);
    row->addWidget(SettingsStyle::makeSymbolLabel(symbolName, 16, Tint::secondary));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(SettingsStyle::makeLabel(title, TextStyle::headline));
    text->addWidget(SettingsStyle::makeLabel(subtitle, TextStyle::caption, Tint::secondary, false, true));
    row->addLayout(text, 1);
    setCursor(Qt::PointingHandCursor);
    // A click and an assistive tool's toggle both flip the check state; syncing from the model
    // sets it to the state it already has.
    connect(m_button, &QToolButton::toggled, this, [this](bool checked) {
        // applyChevron's setChecked fires toggled with the value m_expanded already holds; this
        // test stops that echo from flipping the state back.
        if (checked != m_expanded) {
            toggle();
        }
    });
    applyChevron();
}

void SettingsDisclosureHeader::setExpanded(bool expanded)
{
    // An unchanged value skips the redraw.
    if (m_expanded == expanded) {
        return;
    }
    m_expanded = expanded;
    applyChevron();
}

void SettingsDisclosureHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row is taken as a cancelled press and goes to the base handler without
    // toggling.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        toggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsDisclosureHeader::toggle()
{
    // The flag flips before applyChevron, so the toggled signal raised by setChecked finds them
    // equal and does not toggle again.
    m_expanded = !m_expanded;
    applyChevron();
    emit toggledByUser(m_expanded);
}

void SettingsDisclosureHeader::applyChevron()
{
    // The check state comes first, so assistive tools hear "expanded" or "collapsed" in step with
    // the chevron.
    m_button->setChecked(m_expanded);
    SettingsStyle::setButtonSymbol(m_button, m_expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                   Tint::secondary, 14);
    m_button->setAccessibleDescription(m_expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
}

} // namespace varnulo
