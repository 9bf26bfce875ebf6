#pragma once

#include "Configuration/DesktopConfiguration.h"
#include "Settings/DesktopSidebarRow.h"
#include "Settings/SettingsTextField.h"
#include "Settings/ShownTextMenu.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
#include <QMessageBox>
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace varnulo {

class BuiltInActionsSection;
class CustomActionsList;
class PermissionBanner;
class SettingsPage;
class SettingsDisclosureHeader;
class SettingsViewModel;
class SpacePreviewStrip;

// The detail column of the Spaces pane for the selected desktop: the permission banner, the
// header with Preview Space, the name and the Automations switch, the preview strip, the Focus
// warning, the built-in behaviours, the custom actions behind "Advanced Automations" and the
// copy card. Everything is updated in place from the view model's change signals.
class DesktopDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit DesktopDetailView(SettingsViewModel* viewModel, QWidget* parent = nullptr);

    static QString automationSummary(const DesktopConfiguration& desktop);
    // The sidebar row's subtitle without "Detected", trimmed; none when that leaves nothing given.
    std::optional<QString> statusDetail(const DesktopConfiguration& desktop) const;
    static std::optional<QString> statusDetail(const DesktopConfiguration& desktop,
                                               const QList<DesktopSidebarRow>& rows);

    bool showsPlaceholder() const;
    PermissionBanner* banner() const { return m_banner; }
    QLabel* summaryLabel() const { return m_summary; }
    QPushButton* previewButton() const { return m_preview; }
    SettingsTextField* nameField() const { return m_name; }
    SettingsPage* page() const { return m_page; }
    QLabel* availabilitySymbol() const { return m_availabilitySymbol; }
    QLabel* availabilityLabel() const { return m_availabilityText; }
    QLabel* statusDetailLabel() const { return m_statusDetail; }
    QCheckBox* automationsSwitch() const { return m_automations; }
    SpacePreviewStrip* previewStrip() const { return m_strip; }
    QWidget* unavailableInfo() const { return m_unavailableRow; }
    QLabel* unavailableInfoText() const { return m_unavailableText; }
    QWidget* focusWarning() const { return m_focusWarning; }
    QPushButton* turnOffFocusButton() const { return m_turnOffFocus; }
    BuiltInActionsSection* builtInSection() const { return m_builtIn; }
    SettingsDisclosureHeader* advancedHeader() const { return m_advancedHeader; }
    CustomActionsList* customActions() const { return m_customActions; }
    QToolButton* copySourceButton() const { return m_copySource; }
    QMenu* copyMenu() const { return m_copyMenu; }
    QMessageBox* copyConfirmation() const { return m_copyConfirmation; }
    const std::optional<DesktopConfigurationID>& copySourceID() const { return m_copySourceID; }

    // Picks a copy source as the menu does and presents the confirmation, which names the shown
    // desktop and the source and copies between those two only.
    void chooseCopySource(DesktopConfigurationID sourceID);
    static QString copyConfirmationMessage(const QString& targetTitle, const QString& sourceTitle);

private:
    QWidget* buildPlaceholder();
    // The title with Preview Space, the identity card and the preview strip.
    QVBoxLayout* buildHeader();
    // The name field, the availability and the Automations switch.
    QWidget* buildIdentityCard();
    QWidget* buildUnavailableRow();
    QWidget* buildFocusWarning();
    QWidget* buildAdvancedAutomations();
    QWidget* buildCopyCard();
    void connectControls();
    void sync();
    void syncPreviewButton(const std::optional<QString>& unavailableReason);
    void syncAvailability(DesktopAvailability availability);
    void syncPermissions();
    void syncAdvanced();
    void fillCopyMenu();
    void withdrawCopyConfirmation();
    void withdrawStaleCopyConfirmation();

    SettingsViewModel* m_viewModel;
    std::optional<DesktopConfigurationID> m_desktopID;
    // The desktop as the widgets last showed it.
    std::optional<DesktopConfiguration> m_shownDesktop;
    // The model's replacement count when the name field last showed its desktop.
    std::uint64_t m_shownReplacement = 0;
    std::optional<DesktopConfigurationID> m_copySourceID;
    QStackedWidget* m_stack;
    QWidget* m_placeholder;
    SettingsPage* m_page;
    PermissionBanner* m_banner;
    QLabel* m_summary;
    QPushButton* m_preview;
    SettingsTextField* m_name;
    QLabel* m_availabilitySymbol;
    QLabel* m_availabilityText;
    QLabel* m_statusDetail;
    QCheckBox* m_automations;
    SpacePreviewStrip* m_strip;
    QWidget* m_unavailableRow;
    QLabel* m_unavailableText;
    QWidget* m_focusWarning;
    QPushButton* m_turnOffFocus;
    BuiltInActionsSection* m_builtIn;
    SettingsDisclosureHeader* m_advancedHeader;
    QWidget* m_advancedContent;
    CustomActionsList* m_customActions;
    QToolButton* m_copySource;
    ShownTextMenu* m_copyMenu;
    QPointer<QMessageBox> m_copyConfirmation;
    // What the open copy confirmation was asked about.
    struct CopyConfirmation {
        DesktopConfigurationID sourceID;
        DesktopConfigurationID targetID;
        std::uint64_t replacements = 0;
    };
    std::optional<CopyConfirmation> m_copyConfirmationFor;
};

} // namespace varnulo
