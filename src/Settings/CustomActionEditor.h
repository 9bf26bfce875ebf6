#pragma once

#include "Configuration/CustomActionConfiguration.h"
#include "Configuration/DesktopConfigurationID.h"
#include "Settings/CommandField.h"
#include "Settings/CustomActionEnvironmentEditor.h"
#include "Settings/CustomActionRunView.h"
#include "Settings/CustomActionPreviewState.h"
#include "Settings/ElidedLabel.h"
#include "Settings/SettingsTextField.h"

#include <QList>
#include <QWidget>

#include <cstdint>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnulo {

class SettingsCard;
class SettingsViewModel;

// The card of one custom action: a header row (enabled toggle, type icon, name and summary, move
// and delete), and while expanded every field, the environment variables and the test run with
// its last result. Every edit is written at once through the view model; a sync from the model
// never writes, and never disturbs the field being typed in.
class CustomActionEditor final : public QWidget {
    Q_OBJECT
public:
    CustomActionEditor(SettingsViewModel* viewModel, DesktopConfigurationID desktopID, QWidget* parent = nullptr);

    static inline const QString workingDirectoryHint =
        QStringLiteral("This action still runs in this working directory. Clear it to run without one.");

    void setAction(const CustomActionConfiguration& action, bool canMoveUp, bool canMoveDown, bool isMutedByDesktopMode);
    void setPreviewState(const std::optional<CustomActionPreviewState>& state);

    // Saves what was typed into a field that saves only when it is left (the timeout), before the
    // editor goes away with the focus still in it.
    void finishEditing();

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    const CustomActionConfiguration& action() const { return m_action; }

    QCheckBox* enabledToggle() const { return m_enabled; }
    QToolButton* expandButton() const { return m_expand; }
    QLabel* typeIcon() const { return m_icon; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QLabel* summaryLabel() const { return m_summaryLabel; }
    QToolButton* moveUpButton() const { return m_moveUp; }
    QToolButton* moveDownButton() const { return m_moveDown; }
    QToolButton* deleteButton() const { return m_delete; }
    SettingsTextField* nameField() const { return m_nameField; }
    QButtonGroup* typePicker() const { return m_typeGroup; }
    CommandField* commandEditor() const { return m_command; }
    QLabel* commandRowLabel() const { return m_commandLabel; }
    SettingsTextField* workingDirectoryField() const { return m_workingDirectory; }
    QLabel* workingDirectoryHintLabel() const { return m_workingDirectoryHint; }
    QLineEdit* timeoutField() const { return m_timeout; }
    QLabel* timeoutHint() const { return m_timeoutHint; }
    QToolButton* defaultTimeoutButton() const { return m_defaultTimeout; }
    QButtonGroup* runConditionPicker() const { return m_runGroup; }
    CustomActionEnvironmentEditor* environmentEditor() const { return m_environment; }
    QPushButton* addVariableButton() const { return m_environment->addButton(); }
    using VariableRow = CustomActionEnvironmentEditor::VariableRow;
    const QList<VariableRow>& variableRows() const { return m_environment->rows(); }
    CustomActionRunView* runView() const { return m_runView; }

signals:
    // The Delete button was pressed; the list decides whether the press is meant for this action.
    void deleteRequested(QUuid actionID);

private:
    void buildHeader(QVBoxLayout* column);
    void buildBody(QVBoxLayout* column);
    QGridLayout* buildFieldGrid();
    CommandField* makeCommandField();
    QVBoxLayout* makeWorkingDirectoryColumn();
    QVBoxLayout* makeTimeoutColumn();
    void connectFields();
    void change(std::function<void(CustomActionConfiguration&)> change);
    void applyLook();
    // The name, summary and move buttons of the header row.
    void syncHeader();
    void applyType();
    void applyMuted(bool muted);
    void syncTexts();
    void commitTimeout();
    void syncTimeout();
    void showStoredTimeout();
    // The working directory's state and the timeout text, which also follow the keyboard focus.
    void syncFocusDependent();
    // The enabled toggle and the type and run-condition pickers.
    void syncChoices();
    void applyOutline();

    SettingsViewModel* m_viewModel;
    DesktopConfigurationID m_desktopID;
    CustomActionConfiguration m_action;
    bool m_hasAction = false;
    // The model's replacement count when the text fields last showed the action.
    std::uint64_t m_shownReplacement = 0;
    // The timeout text as the field last showed it; only a text that differs is committed.
    QString m_shownTimeout;
    // textEdited went out for the change whose textChanged comes next.
    bool m_timeoutTyped = false;
    bool m_expanded = false;
    bool m_muted = false;
    bool m_canMoveUp = false;
    bool m_canMoveDown = false;

    SettingsCard* m_card = nullptr;
    QCheckBox* m_enabled = nullptr;
    SettingsCard* m_iconTile = nullptr;
    QLabel* m_icon = nullptr;
    ElidedLabel* m_nameLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QToolButton* m_expand = nullptr;
    QToolButton* m_moveUp = nullptr;
    QToolButton* m_moveDown = nullptr;
    QToolButton* m_delete = nullptr;
    QWidget* m_body = nullptr;
    SettingsTextField* m_nameField = nullptr;
    QButtonGroup* m_typeGroup = nullptr;
    QLabel* m_commandLabel = nullptr;
    CommandField* m_command = nullptr;
    SettingsTextField* m_workingDirectory = nullptr;
    QLabel* m_workingDirectoryHint = nullptr;
    QLineEdit* m_timeout = nullptr;
    QLabel* m_timeoutHint = nullptr;
    QToolButton* m_defaultTimeout = nullptr;
    QButtonGroup* m_runGroup = nullptr;
    CustomActionEnvironmentEditor* m_environment = nullptr;
    CustomActionRunView* m_runView = nullptr;
};

} // namespace varnulo
