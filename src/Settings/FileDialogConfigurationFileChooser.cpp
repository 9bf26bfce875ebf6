#include "Settings/FileDialogConfigurationFileChooser.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>

namespace varnulo {

namespace {

QFileDialog* makeDialog(QWidget* parent, const QString& title)
{
    auto* dialog = new QFileDialog(parent, title);
    // Qt's own dialog: the same on every desktop and reachable through the accessibility bus.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setNameFilters({QStringLiteral("JSON files (*.json)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(QDir::homePath());
    return dialog;
}

QCoro::Task<std::optional<QString>> runDialog(QFileDialog* dialog)
{
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    std::optional<QString> chosen;
    if (guard) {
        const QStringList files = guard->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
            chosen = files.first();
        }
        guard->deleteLater();
    }
    co_return chosen;
}

} // namespace

QCoro::Task<std::optional<QString>> FileDialogConfigurationFileChooser::chooseExportLocation(QString proposedFileName)
{
    QFileDialog* dialog = makeDialog(m_parent, QStringLiteral("Export Settings"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("json"));
    dialog->selectFile(proposedFileName);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    std::optional<QString> chosen = co_await runDialog(dialog);
    co_return chosen;
}

QCoro::Task<std::optional<QString>> FileDialogConfigurationFileChooser::chooseImportFile()
{
    QFileDialog* dialog = makeDialog(m_parent, QStringLiteral("Import Settings"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    std::optional<QString> chosen = co_await runDialog(dialog);
    co_return chosen;
}

} // namespace varnulo
