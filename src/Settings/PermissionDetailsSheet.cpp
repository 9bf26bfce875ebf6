/*
 * Shows a window-modal dialog that explains which permissions are needed and links to the matching
 * settings. The dialog acts on nothing itself: every button forwards to the view model. Done
 * clears the view model's showing-details flag rather than closing the dialog directly. sync reads
 * the view model's permission summary into the status line and the Accessibility button. It runs
 * once at the end of construction and again on every permissionSummaryChanged.
 */
#include "Settings/PermissionDetailsSheet.h"

#include "App/PermissionSummary.h"
#include "App/SystemPermissionRequester.h"
#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Support/Detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

PermissionDetailsSheet::PermissionDetailsSheet(SettingsViewModel* viewModel, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("PermissionDetailsSheet"));
    setWindowTitle(QStringLiteral("Permission Details"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(SettingsStyle::makeSymbolLabel(QStringLiteral("lock.shield"), 18, Tint::primary));
    header->addWidget(SettingsStyle::makeLabel(QStringLiteral("Permission Details"), TextStyle::title3, Tint::primary, true));
    header->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"));
    m_done->setObjectName(QStringLiteral("PermissionDetailsDone"));
    // Done is the default button, so pressing Return triggers it.
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    header->addWidget(m_done);
    column->addLayout(header);

    m_status = SettingsStyle::makeLabel(QString(), TextStyle::body, Tint::secondary, false, true);
    m_status->setObjectName(QStringLiteral("PermissionDetailsStatus"));
    column->addWidget(m_status);
    column->addWidget(SettingsStyle::makeLabel(
        QStringLiteral("Varnulo needs Accessibility access for desktop behavior and Automation access to System Events "
                       "for AppleScript-backed Dock, menu bar, and appearance actions. Custom AppleScripts may request "
                       "additional Automation access for other apps."),
        TextStyle::body, Tint::primary, false, true));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_accessibility = new QPushButton(QStringLiteral("Open Accessibility Settings"));
    m_automation = new QPushButton(QStringLiteral("Open Automation Settings"));
    m_diagnostics = new QPushButton(QStringLiteral("Open Diagnostics"));
    SettingsStyle::setButtonSymbol(m_accessibility, QStringLiteral("arrow.up.forward.app"));
    SettingsStyle::setButtonSymbol(m_automation, QStringLiteral("arrow.up.forward.app"));
    SettingsStyle::setButtonSymbol(m_diagnostics, QStringLiteral("list.bullet.rectangle"));
    for (QPushButton* button : {m_accessibility, m_automation, m_diagnostics}) {
        // The other buttons do not become default when focused, so Return stays on Done.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(0);

    connect(m_done, &QPushButton::clicked, this, [this] { m_viewModel->setShowingPermissionDetails(false); });
    connect(m_accessibility, &QPushButton::clicked, this, [this] { m_viewModel->openAccessibilitySettings(); });
    // The automation request's result goes to detach instead of being kept by the sheet.
    connect(m_automation, &QPushButton::clicked, this, [this] { detach(m_viewModel->requestAutomationPermission()); });
    connect(m_diagnostics, &QPushButton::clicked, this, [this] { m_viewModel->openDiagnostics(); });
    // The connection keeps the sheet current afterwards; the sync call that follows fills in its
    // first state.
    connect(m_viewModel, &SettingsViewModel::permissionSummaryChanged, this, &PermissionDetailsSheet::sync);
    sync();
}

QString PermissionDetailsSheet::statusText(const PermissionSummary& summary)
{
    // This fallback is shown when the summary produces no text of its own; the banner uses a
    // different fallback for the same case.
    return permissionSummaryText(summary).value_or(
        QStringLiteral("Varnulo checks Accessibility and Automation access directly."));
}

void PermissionDetailsSheet::sync()
{
    const PermissionSummary& summary = m_viewModel->permissionSummary();
    m_status->setText(statusText(summary));
    // The Accessibility button stays visible in every state except granted; the Automation and
    // Diagnostics buttons are always shown.
    m_accessibility->setVisible(summary.accessibility.state != PermissionStatusState::granted);
}

} // namespace varnulo
