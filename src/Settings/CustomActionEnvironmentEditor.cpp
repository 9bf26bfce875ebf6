/*
 * Shows a custom action's environment variables as editable rows and sends every edit, addition
 * and removal to the view model, detaching each returned call. The constructor builds the header
 * with its Add button and an empty rows layout. setVariables records the action, reconciles the
 * row widgets with the variable list through syncRows, and then fills in their texts through
 * syncTexts. The order matters because syncTexts finds its fields by looking up rows by variable
 * id.
 */
#include "Settings/CustomActionEnvironmentEditor.h"

#include "Settings/SettingsStyle.h"
#include "Settings/SettingsViewModel.h"
#include "Support/Detach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace varnulo {

using SettingsStyle::TextStyle;
using SettingsStyle::Tint;

CustomActionEnvironmentEditor::CustomActionEnvironmentEditor(SettingsViewModel* viewModel,
                                                             DesktopConfigurationID desktopID, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_desktopID(desktopID)
{
    auto* environment = new QVBoxLayout(this);
    environment->setContentsMargins(0, 0, 0, 0);
    environment->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(SettingsStyle::makeLabel(QStringLiteral("Environment"), TextStyle::subheadline, Tint::primary, true));
    header->addStretch(1);
    m_add = new QPushButton(QStringLiteral("Add"));
    m_add->setObjectName(QStringLiteral("AddEnvironmentVariable"));
    m_add->setAccessibleName(QStringLiteral("Add environment variable"));
    m_add->setAutoDefault(false);
    SettingsStyle::setButtonSymbol(m_add, QStringLiteral("plus"));
    header->addWidget(m_add);
    environment->addLayout(header);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    environment->addLayout(m_rowsLayout);

    // The lambda reads m_actionID when the button is clicked, so it adds to whichever action
    // setVariables named last; before the first setVariables it is a default QUuid.
    connect(m_add, &QPushButton::clicked, this,
            [this] { detach(m_viewModel->addEnvironmentVariable(m_desktopID, m_actionID)); });
}

void CustomActionEnvironmentEditor::setVariables(QUuid actionID, const QList<CustomActionEnvironmentVariable>& variables,
                                                 bool replaced)
{
    // The action id is stored on every call, even when the variable list is unchanged.
    m_actionID = actionID;
    // m_hasVariables makes sure the first call builds rows, even for an empty list that equals the
    // default-constructed m_variables.
    if (!m_hasVariables || variables != m_variables) {
        m_hasVariables = true;
        m_variables = variables;
        syncRows();
    }
    // This runs on every call so that `replaced` still rewrites the fields when the list compares
    // equal.
    syncTexts(replaced);
}

CustomActionEnvironmentEditor::VariableRow CustomActionEnvironmentEditor::makeRow(QUuid variableID)
{
    VariableRow row;
    row.id = variableID;
    row.row = new QWidget;
    auto* column = new QVBoxLayout(row.row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(8);
    row.key = new SettingsTextField(QStringLiteral("KEY"), QStringLiteral("Variable name"));
    row.key->setFixedWidth(150);
    row.value = new SettingsTextField(QStringLiteral("Value"), QStringLiteral("Variable value"));
    row.remove = SettingsStyle::makeIconButton(QStringLiteral("minus.circle"), QStringLiteral("Remove"), Tint::orange);
    layout->addWidget(row.key);
    layout->addWidget(row.value, 1);
    layout->addWidget(row.remove);
    column->addLayout(layout);
    column->addWidget(row.key->hint());
    column->addWidget(row.value->hint());
    // The handlers capture the variable id, not a row index, so they stay correct after syncRows
    // moves the row. Every keystroke sends one update.
    connect(row.key, &QLineEdit::textEdited, this, [this, variableID](const QString& text) {
        detach(m_viewModel->updateEnvironmentVariable(m_desktopID, m_actionID, variableID,
                                                      [text](CustomActionEnvironmentVariable& changed) { changed.key = text; }));
    });
    connect(row.value, &QLineEdit::textEdited, this, [this, variableID](const QString& text) {
        detach(m_viewModel->updateEnvironmentVariable(
            m_desktopID, m_actionID, variableID, [text](CustomActionEnvironmentVariable& changed) { changed.value = text; }));
    });
    connect(row.remove, &QToolButton::clicked, this,
            [this, variableID] { detach(m_viewModel->removeEnvironmentVariable(m_desktopID, m_actionID, variableID)); });
    return row;
}

void CustomActionEnvironmentEditor::syncRows()
{
    // Rows whose variable is gone go; the others are kept with their focus and cursor.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        const QUuid id = m_rows.at(i).id;
        const bool kept = std::any_of(m_variables.begin(), m_variables.end(),
                                      [&id](const CustomActionEnvironmentVariable& variable) { return variable.id == id; });
        if (!kept) {
            // Deletion is deferred to the event loop, while the row leaves the layout and m_rows
            // at once.
            m_rows.at(i).row->deleteLater();
            m_rowsLayout->removeWidget(m_rows.at(i).row);
            m_rows.removeAt(i);
        }
    }
    // This pass brings m_rows into the order of m_variables. For example, with rows [A,B] and
    // variables [B,C,A], index 0 moves B to the front, giving [B,A]. Index 1 inserts a new row for
    // C, giving [B,C,A]. Index 2 finds A already in place. Accessible names are numbered from 1 by
    // position.
    for (int index = 0; index < m_variables.size(); ++index) {
        const CustomActionEnvironmentVariable& variable = m_variables.at(index);
        auto it = std::find_if(m_rows.begin(), m_rows.end(), [&variable](const VariableRow& row) { return row.id == variable.id; });
        if (it == m_rows.end()) {
            m_rows.insert(index, makeRow(variable.id));
            it = m_rows.begin() + index;
        } else if (std::distance(m_rows.begin(), it) != index) {
            const VariableRow moved = *it;
            m_rows.erase(it);
            m_rows.insert(index, moved);
            it = m_rows.begin() + index;
        }
        SettingsStyle::setAccessibleNameIfChanged(it->key, QStringLiteral("Variable name ") + QString::number(index + 1));
        SettingsStyle::setAccessibleNameIfChanged(it->value, QStringLiteral("Variable value ") + QString::number(index + 1));
        SettingsStyle::setAccessibleNameIfChanged(it->remove, QStringLiteral("Remove variable ") + QString::number(index + 1));
    }
    // Only widgets whose layout position differs from their place in m_rows are removed and
    // reinserted, so rows already in place are left untouched.
    for (int index = 0; index < m_rows.size(); ++index) {
        if (m_rowsLayout->indexOf(m_rows.at(index).row) != index) {
            m_rowsLayout->removeWidget(m_rows.at(index).row);
            m_rowsLayout->insertWidget(index, m_rows.at(index).row);
        }
    }
}

void CustomActionEnvironmentEditor::syncTexts(bool replaced)
{
    // Replaced variables are written even where the text reads the same: that clears the undo.
    const auto show = [replaced](SettingsTextField* field, const QString& text) {
        // Unless `replaced` is set, a field is written only when it shows other text and is not
        // being edited.
        if (replaced || (!field->shows(text) && !field->isBeingEdited())) {
            field->showStored(text);
        }
    };
    for (const CustomActionEnvironmentVariable& variable : m_variables) {
        const auto row =
            std::find_if(m_rows.begin(), m_rows.end(), [&variable](const VariableRow& shown) { return shown.id == variable.id; });
        // A variable without a row is skipped here; rows are created only by syncRows.
        if (row == m_rows.end()) {
            continue;
        }
        show(row->key, variable.key);
        show(row->value, variable.value);
    }
}

} // namespace varnulo
