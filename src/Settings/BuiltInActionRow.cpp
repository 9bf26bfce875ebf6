/*
 * Builds one settings row per built-in behaviour and keeps it in step with the shown desktop.
 * specs pairs each behaviour listed for settings with a tile colour and its field of
 * BuiltInActionConfiguration. The constructor lays out the tile, title, subtitle and a three-item
 * picker whose item data is the TernaryAction value. setDesktop reads that field from the desktop
 * and selects the matching item and subtitle. The picker's activated signal writes a user's choice
 * back through the view model for the desktop last set.
 */
#include "Settings/BuiltInActionRow.h"

#include "Automation/BuiltInBehaviours.h"
#include "Settings/SettingsCard.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/WheelGuard.h"
#include "Support/Detach.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

namespace {

// The icon tile's colour: the one thing of a row the built-in table leaves to this window.
Tint tileTint(BuiltInActionType type)
{
    switch (type) {
    case BuiltInActionType::dockVisibility: return Tint::blue;
    case BuiltInActionType::menuBarVisibility: return Tint::purple;
    case BuiltInActionType::darkMode: return Tint::yellow;
    case BuiltInActionType::stageManager: return Tint::teal;
    case BuiltInActionType::focus: break;
    }
    // focus, and any value outside the listed cases, falls back to the secondary tint.
    return Tint::secondary;
}

} // namespace

QList<BuiltInActionRow::Spec> BuiltInActionRow::specs()
{
    QList<Spec> specs;
    for (const BuiltInBehaviour& behaviour : BuiltInBehaviours::inSettings()) {
        specs.append(Spec{.text = *behaviour.settings, .iconColor = tileTint(behaviour.type), .keyPath = behaviour.selection});
    }
    return specs;
}

QString BuiltInActionRow::subtitle(const Spec& spec, TernaryAction selection)
{
    switch (selection) {
    case TernaryAction::enable:
        return spec.text.enableSubtitle;
    case TernaryAction::disable:
        return spec.text.disableSubtitle;
    case TernaryAction::doNothing:
        break;
    }
    // doNothing, and any value outside the listed cases, gets this fixed sentence rather than one
    // from the behaviour's text.
    return QStringLiteral("Leave this behavior unchanged.");
}

BuiltInActionRow::BuiltInActionRow(SettingsViewModel* viewModel, Spec spec, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_spec(std::move(spec))
{
    setMinimumHeight(74);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    const Tint tint = m_spec.iconColor;
    auto* tile = new SettingsCard(
        8, [tint](const QPalette& colours) { return SettingsStyle::withOpacity(SettingsStyle::color(colours, tint), 0.15); },
        nullptr);
    tile->setFixedSize(42, 42);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(SettingsStyle::makeSymbolLabel(m_spec.text.symbol, 21, tint), 0, Qt::AlignCenter);
    row->addWidget(tile);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    QLabel* title = SettingsStyle::makeLabel(m_spec.text.title, TextStyle::headline);
    text->addWidget(title);
    // Starts with the Do Nothing sentence; setDesktop replaces it with the desktop's value.
    m_subtitle = SettingsStyle::makeLabel(subtitle(m_spec, TernaryAction::doNothing), TextStyle::caption,
                                          Tint::secondary, false, true);
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);
    row->addSpacing(12);
    m_picker = new QComboBox;
    m_picker->setObjectName(m_spec.text.title + QStringLiteral("Picker"));
    m_picker->setAccessibleName(m_spec.text.title);
    m_picker->setFixedWidth(132);
    // Each item's data is the enum's int value, which setDesktop looks up with findData and the
    // activated handler casts back.
    m_picker->addItem(QStringLiteral("Do Nothing"), static_cast<int>(TernaryAction::doNothing));
    m_picker->addItem(m_spec.text.enableLabel, static_cast<int>(TernaryAction::enable));
    m_picker->addItem(m_spec.text.disableLabel, static_cast<int>(TernaryAction::disable));
    row->addWidget(m_picker);
    WheelGuard::guard(m_picker);
    // On this platform a combo box's accessible name is the value it shows; assistive tools name
    // it after the label it is labelled by, the row's title.
    title->setBuddy(m_picker);
    // activated is emitted only for user choices, so the programmatic selection in setDesktop
    // writes nothing back.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const auto value = static_cast<TernaryAction>(m_picker->itemData(index).toInt());
        detach(m_viewModel->setBuiltInAction(m_desktopID, m_spec.keyPath, value));
    });
}

void BuiltInActionRow::setDesktop(const DesktopConfiguration& desktop)
{
    if (desktop.id != m_desktopID) {
        // A list opened for the desktop shown before (an assistive tool can select another one
        // while it is open) goes: what is picked in it would set this one.
        m_picker->hidePopup();
    }
    m_desktopID = desktop.id;
    // keyPath is a pointer to member, so each row reads its own field of the desktop's
    // builtInActions.
    const TernaryAction selection = desktop.builtInActions.*(m_spec.keyPath);
    // A selection with no matching item gives -1, which leaves the picker showing nothing.
    const int index = m_picker->findData(static_cast<int>(selection));
    if (m_picker->currentIndex() != index) {
        // Blocked so that listeners of the picker's index signals see no change while it is being
        // synced.
        const QSignalBlocker blocker(m_picker);
        m_picker->setCurrentIndex(index);
    }
    m_subtitle->setText(subtitle(m_spec, selection));
}

} // namespace varnulo
