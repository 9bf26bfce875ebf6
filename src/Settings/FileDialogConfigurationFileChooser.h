#pragma once

#include "Settings/ConfigurationFileChoosing.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace varnulo {

// The export and import choosers as window-modal file dialogs over the settings window. They are
// opened with open() and awaited, so the event loop and every task in flight go on meanwhile.
// Each dialog is made once and kept: the dialog may still be inside its own nested message box
// ("File not found", "already exists") when it reports that it finished, so it is never deleted
// under it.
class FileDialogConfigurationFileChooser final : public ConfigurationFileChoosing {
public:
    static inline const QString exportTitle = QStringLiteral("Export Varnulo Configuration");
    static inline const QString importTitle = QStringLiteral("Import Varnulo Configuration");
    static inline const QString jsonFilter = QStringLiteral("JSON files (*.json)");

    FileDialogConfigurationFileChooser() = default;
    FileDialogConfigurationFileChooser(const FileDialogConfigurationFileChooser&) = delete;
    FileDialogConfigurationFileChooser& operator=(const FileDialogConfigurationFileChooser&) = delete;
    ~FileDialogConfigurationFileChooser() override;

    // The window the dialogs are modal to; none: an application window of their own. Dialogs
    // already made keep the window they were made for.
    void setParentWidget(QWidget* parent);

    QCoro::Task<std::optional<QString>> chooseExportLocation(QString proposedFileName) override;
    QCoro::Task<std::optional<QString>> chooseImportFile() override;

    // The dialogs once made, for tests.
    QFileDialog* exportDialog() const { return m_exportDialog; }
    QFileDialog* importDialog() const { return m_importDialog; }

private:
    QFileDialog* dialog(QPointer<QFileDialog>& kept, const QString& title);

    QPointer<QWidget> m_parent;
    QPointer<QFileDialog> m_exportDialog;
    QPointer<QFileDialog> m_importDialog;
};

} // namespace varnulo
