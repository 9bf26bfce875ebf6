#pragma once

#include "Configuration/CustomActionConfiguration.h"
#include "Configuration/DesktopConfigurationID.h"
#include "Settings/CustomActionPreviewState.h"
#include "Settings/ElidedLabel.h"

#include <QList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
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

    static QString summaryText(const CustomActionConfiguration& action);
    static QString typeSymbol(CustomActionType type);
    static QString commandLabel(CustomActionType type);
    static QString statusTitle(ActionStatus status);
    // The first four lines of a captured stream.
    static QString firstLines(const QString& text, int count = 4);
    static inline const QString workingDirectoryHint =
        QStringLiteral("This action still runs in this working directory. Clear it to run without one.");

    void setAction(const CustomActionConfiguration& action, bool canMoveUp, bool canMoveDown, bool isMutedByDesktopMode);
    void setPreviewState(const std::optional<CustomActionPreviewState>& state);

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
    QLineEdit* nameField() const { return m_nameField; }
    QButtonGroup* typePicker() const { return m_typeGroup; }
    QPlainTextEdit* commandEditor() const { return m_command; }
    QLabel* commandRowLabel() const { return m_commandLabel; }
    QLineEdit* workingDirectoryField() const { return m_workingDirectory; }
    QLabel* workingDirectoryHintLabel() const { return m_workingDirectoryHint; }
    QLineEdit* timeoutField() const { return m_timeout; }
    QLabel* timeoutHint() const { return m_timeoutHint; }
    QToolButton* defaultTimeoutButton() const { return m_defaultTimeout; }
    QButtonGroup* runConditionPicker() const { return m_runGroup; }
    QPushButton* addVariableButton() const { return m_addVariable; }
    QPushButton* runButton() const { return m_run; }
    QProgressBar* runProgress() const { return m_runProgress; }
    QWidget* resultBox() const { return m_resultBox; }
    QLabel* resultStatus() const { return m_resultStatus; }
    QLabel* resultMessage() const { return m_resultMessage; }
    QLabel* resultStdout() const { return m_resultStdout; }
    QLabel* resultStderr() const { return m_resultStderr; }

    struct VariableRow {
        QUuid id;
        QWidget* row = nullptr;
        QLineEdit* key = nullptr;
        QLineEdit* value = nullptr;
        QToolButton* remove = nullptr;
    };
    const QList<VariableRow>& variableRows() const { return m_variables; }

signals:
    // The Delete button was pressed; the list decides whether the press is meant for this action.
    void deleteRequested(QUuid actionID);

private:
    void buildHeader(QVBoxLayout* column);
    void buildBody(QVBoxLayout* column);
    void change(std::function<void(CustomActionConfiguration&)> change);
    void syncVariables();
    void syncTexts();
    void commitTimeout();
    void syncTimeout();
    // The working directory's state and the timeout text, which also follow the keyboard focus.
    void syncFocusDependent();
    // The enabled toggle and the type and run-condition pickers.
    void syncChoices();
    void applyOutline();

    SettingsViewModel* m_viewModel;
    DesktopConfigurationID m_desktopID;
    CustomActionConfiguration m_action;
    bool m_hasAction = false;
    bool m_expanded = false;
    bool m_muted = false;
    bool m_canMoveUp = false;
    bool m_canMoveDown = false;
    std::optional<CustomActionPreviewState> m_previewState;
    bool m_hasPreviewState = false;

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
    QLineEdit* m_nameField = nullptr;
    QButtonGroup* m_typeGroup = nullptr;
    QLabel* m_commandLabel = nullptr;
    QPlainTextEdit* m_command = nullptr;
    QLineEdit* m_workingDirectory = nullptr;
    QLabel* m_workingDirectoryHint = nullptr;
    QLineEdit* m_timeout = nullptr;
    QLabel* m_timeoutHint = nullptr;
    QToolButton* m_defaultTimeout = nullptr;
    QButtonGroup* m_runGroup = nullptr;
    QPushButton* m_addVariable = nullptr;
    QVBoxLayout* m_variablesLayout = nullptr;
    QList<VariableRow> m_variables;
    QPushButton* m_run = nullptr;
    QProgressBar* m_runProgress = nullptr;
    QWidget* m_resultBox = nullptr;
    QLabel* m_resultStatusSymbol = nullptr;
    QLabel* m_resultStatus = nullptr;
    QLabel* m_resultMessage = nullptr;
    QLabel* m_resultStdout = nullptr;
    QLabel* m_resultStderr = nullptr;
};

} // namespace varnulo
