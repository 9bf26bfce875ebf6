#pragma once

#include "Configuration/CustomActionConfiguration.h"
#include "Configuration/DesktopConfigurationID.h"
#include "Settings/SettingsTextField.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace varnulo {

class SettingsViewModel;

// The environment block of a custom action's card: the "Environment" header with "Add", then one
// row per variable (name, value, remove), each edit saved at once through the view model. Rows are
// kept across syncs with their focus and cursor, and a field being typed in is never rewritten
// from the model.
class CustomActionEnvironmentEditor final : public QWidget {
    Q_OBJECT
public:
    CustomActionEnvironmentEditor(SettingsViewModel* viewModel, DesktopConfigurationID desktopID,
                                  QWidget* parent = nullptr);

    // The variables of the action `actionID` as the model holds them. A field being typed in keeps
    // its text unless `replaced` (an import replaced the variables).
    void setVariables(QUuid actionID, const QList<CustomActionEnvironmentVariable>& variables, bool replaced = false);

    QPushButton* addButton() const { return m_add; }

    struct VariableRow {
        QUuid id;
        QWidget* row = nullptr;
        SettingsTextField* key = nullptr;
        SettingsTextField* value = nullptr;
        QToolButton* remove = nullptr;
    };
    const QList<VariableRow>& rows() const { return m_rows; }

private:
    VariableRow makeRow(QUuid variableID);
    void syncRows();
    void syncTexts(bool replaced);

    SettingsViewModel* m_viewModel;
    DesktopConfigurationID m_desktopID;
    QUuid m_actionID;
    QList<CustomActionEnvironmentVariable> m_variables;
    bool m_hasVariables = false;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<VariableRow> m_rows;
};

} // namespace varnulo
