#pragma once

#include "Configuration/AppConfiguration.h"
#include "Configuration/MenuBarDisplayMode.h"

#include <QList>
#include <QPair>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnulo {

class PermissionsCard;
class SettingsDisclosureHeader;
class SettingsViewModel;

// The General pane: the page header, the status card and the Automation, Permissions,
// Configuration and Advanced cards. Every control shows the view model's value and saves
// through it; a sync from the model saves nothing.
class GeneralSettingsPane final : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsPane(SettingsViewModel* viewModel, bool showsDoneButton, QWidget* parent = nullptr);

    static QList<QPair<MenuBarDisplayMode, QString>> menuBarOptions();
    static int enabledAutomationCount(const AppConfiguration& configuration);

    QLineEdit* delayField() const { return m_delayField; }
    QLabel* delayHint() const { return m_delayHint; }
    QToolButton* delayIncrease() const { return m_delayUp; }
    QToolButton* delayDecrease() const { return m_delayDown; }
    QComboBox* menuBarPicker() const { return m_menuBarPicker; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* importButton() const { return m_import; }
    QLabel* transferMessage() const { return m_transferText; }
    QWidget* transferRow() const { return m_transferRow; }
    SettingsDisclosureHeader* advancedHeader() const { return m_advancedHeader; }
    QWidget* advancedContent() const { return m_advancedContent; }
    QPushButton* diagnosticsButton() const { return m_diagnostics; }
    QCheckBox* crashReportsSwitch() const { return m_crashReports; }
    QLabel* spacesChip() const { return m_spacesChip; }
    QLabel* automationsChip() const { return m_automationsChip; }
    QLabel* permissionsChip() const { return m_permissionsChip; }
    PermissionsCard* permissionsCard() const { return m_permissionsCard; }
    QPushButton* doneButton() const { return m_done; }

private:
    QHBoxLayout* buildHeader(bool showsDoneButton);
    QWidget* buildStatusCard();
    QWidget* buildAutomationCard();
    // The delay field, its stepper and the unit.
    QHBoxLayout* buildDelayRow();
    QWidget* buildPermissionsCard();
    QWidget* buildConfigurationCard();
    QWidget* buildAdvancedCard();
    void connectControls();
    QWidget* makeCard(const QString& title, const QString& subtitle, QVBoxLayout*& content, int contentSpacing);
    QLabel* makeChip(QWidget*& chip, const QString& objectName);
    void commitDelayField();
    void stepDelay(int steps);
    void syncUserSettings();
    void showStoredDelay();
    void syncConfiguration();
    void syncPermissions();
    void syncTransferMessage();

    SettingsViewModel* m_viewModel;
    QPushButton* m_done = nullptr;
    QLabel* m_spacesChip = nullptr;
    QLabel* m_automationsChip = nullptr;
    QLabel* m_permissionsChip = nullptr;
    QLabel* m_permissionsChipSymbol = nullptr;
    QLineEdit* m_delayField = nullptr;
    // The delay as the field last showed it; only a text that differs is committed.
    QString m_shownDelay;
    // textEdited went out for the change whose textChanged comes next.
    bool m_delayTyped = false;
    QLabel* m_delayHint = nullptr;
    QToolButton* m_delayUp = nullptr;
    QToolButton* m_delayDown = nullptr;
    QComboBox* m_menuBarPicker = nullptr;
    PermissionsCard* m_permissionsCard = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_import = nullptr;
    QWidget* m_transferRow = nullptr;
    QLabel* m_transferText = nullptr;
    SettingsDisclosureHeader* m_advancedHeader = nullptr;
    QWidget* m_advancedContent = nullptr;
    QPushButton* m_diagnostics = nullptr;
    QCheckBox* m_crashReports = nullptr;
};

} // namespace varnulo
