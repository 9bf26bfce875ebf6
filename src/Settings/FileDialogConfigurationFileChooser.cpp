/*
 * Serves export and import choices from two kept file dialogs, run as coroutines. dialog() makes
 * each dialog on first use and resets its directory. The choose methods set the mode, suffix and
 * button label, and runDialog opens the dialog without blocking and awaits finished. The result is
 * the first selected path. It is nullopt on cancel, on an empty selection, when the dialog is
 * already showing, or when the dialog was destroyed while awaited.
 */
#include "Settings/FileDialogConfigurationFileChooser.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>

namespace varnulo {

namespace {

QCoro::Task<std::optional<QString>> runDialog(QFileDialog* dialog)
{
    // The dialog can be deleted while the coroutine is suspended. The QPointer then reads null,
    // and no selection is read from freed memory.
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    std::optional<QString> chosen;
    if (guard) {
        const QStringList files = guard->selectedFiles();
        // Only an accepted dialog with a non-empty first path gives a result. Any other outcome
        // stays nullopt.
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
            chosen = files.first();
        }
    }
    co_return chosen;
}

} // namespace

FileDialogConfigurationFileChooser::~FileDialogConfigurationFileChooser()
{
    // A dialog of its own (no parent window) goes with the chooser, once it is back in the main loop.
    for (const QPointer<QFileDialog>& kept : {m_exportDialog, m_importDialog}) {
        // A dialog with a parent is left to that parent. deleteLater defers the deletion to the
        // event loop instead of deleting in the destructor.
        if (kept && !kept->parent()) {
            kept->deleteLater();
        }
    }
}

void FileDialogConfigurationFileChooser::setParentWidget(QWidget* parent)
{
    m_parent = parent;
}

QFileDialog* FileDialogConfigurationFileChooser::dialog(QPointer<QFileDialog>& kept, const QString& title)
{
    if (!kept) {
        kept = new QFileDialog(m_parent, title);
        // Qt's own dialog: the same on every desktop and reachable through the accessibility bus.
        kept->setOption(QFileDialog::DontUseNativeDialog, true);
        // Modal to its own window when made with a parent; otherwise modal to the whole
        // application.
        kept->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
        kept->setNameFilters({jsonFilter});
    }
    // Reset to the home folder on every request, so a kept dialog does not reopen where the last
    // choice left it.
    kept->setDirectory(QDir::homePath());
    return kept;
}

QCoro::Task<std::optional<QString>> FileDialogConfigurationFileChooser::chooseExportLocation(QString proposedFileName)
{
    QFileDialog* chooser = dialog(m_exportDialog, exportTitle);
    // A second request while the dialog is open gets nullopt at once rather than reconfiguring the
    // dialog on screen.
    if (chooser->isVisible()) {
        co_return std::nullopt;
    }
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setFileMode(QFileDialog::AnyFile);
    chooser->setDefaultSuffix(QStringLiteral("json"));
    chooser->selectFile(proposedFileName);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    std::optional<QString> chosen = co_await runDialog(chooser);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> FileDialogConfigurationFileChooser::chooseImportFile()
{
    QFileDialog* chooser = dialog(m_importDialog, importTitle);
    if (chooser->isVisible()) {
        co_return std::nullopt;
    }
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setFileMode(QFileDialog::ExistingFile);
    // Clears any file name left in the field from the previous import.
    chooser->selectFile(QString());
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    std::optional<QString> chosen = co_await runDialog(chooser);
    co_return chosen;
}

} // namespace varnulo
