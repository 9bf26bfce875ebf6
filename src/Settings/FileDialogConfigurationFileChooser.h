#pragma once

#include "Settings/ConfigurationFileChoosing.h"

#include <QPointer>
#include <QWidget>

namespace varnulo {

// The export and import choosers as window-modal file dialogs over the settings window. They are
// opened with open() and awaited, so the event loop and every task in flight go on meanwhile.
class FileDialogConfigurationFileChooser final : public ConfigurationFileChoosing {
public:
    // The window the dialogs are modal to; none: an application window of their own.
    void setParentWidget(QWidget* parent) { m_parent = parent; }

    QCoro::Task<std::optional<QString>> chooseExportLocation(QString proposedFileName) override;
    QCoro::Task<std::optional<QString>> chooseImportFile() override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace varnulo
