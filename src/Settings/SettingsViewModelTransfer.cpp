/*
 * Moves the configuration to and from files. Export asks a chooser for a location, takes the bytes
 * from the store, and writes them through AtomicFileWriter. Import reads the chosen file, has the
 * store decode it without applying it, and keeps the data pending while a confirmation is shown.
 * confirmImport is the step that applies the import. A numbered preparation makes sure a
 * confirmation applies only the file it was opened for. cancelImport clears the pending data and
 * hides the confirmation.
 */
#include "Settings/SettingsViewModel.h"

#include "Settings/ImportFileReader.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"

#include <QFileInfo>
#include <QPointer>

namespace varnulo {

QCoro::Task<> SettingsViewModel::exportConfiguration()
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationFileChoosing> chooser = m_fileChooser;
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    if (!chooser) {
        co_return;
    }
    std::optional<QString> location;
    try {
        location = co_await chooser->chooseExportLocation(exportFileName);
    } catch (...) {
        // A chooser that fails is a cancel: nothing was chosen.
    }
    // An empty location counts as a cancel, just like no location.
    if (!self || !location || location->isEmpty()) {
        co_return;
    }
    OptionalText failure;
    try {
        // The store's configuration, not the window's copy: a refused edit is not exported.
        const QByteArray data = co_await store->exportConfiguration();
        // If the view model was destroyed during the await, no file is written.
        if (self) {
            // A chosen file that is a link (kept with other dotfiles) stays one: its file gets the bytes.
            AtomicFileWriter::write(*location, data, PreparedFileReplacement::SymbolicLinks::writeThrough);
        }
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        setErrorMessage(QStringLiteral("Configuration could not be exported: ") + *failure);
        co_return;
    }
    setConfigurationTransferMessage(QStringLiteral("Exported configuration to ") + QFileInfo(*location).fileName()
                                    + QLatin1Char('.'));
}

QCoro::Task<> SettingsViewModel::importConfiguration()
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationFileChoosing> chooser = m_fileChooser;
    if (!chooser) {
        co_return;
    }
    std::optional<QString> path;
    try {
        path = co_await chooser->chooseImportFile();
    } catch (...) {
    }
    if (!self || !path || path->isEmpty()) {
        co_return;
    }
    QByteArray data;
    try {
        // Reading is synchronous. A read failure is reported, and the store is never asked.
        data = ImportFileReader::read(*path);
    } catch (...) {
        setErrorMessage(QStringLiteral("Configuration could not be read: ") + describeCurrentException());
        co_return;
    }
    co_await prepareImport(std::move(data), QFileInfo(*path).fileName());
}

QCoro::Task<> SettingsViewModel::prepareImport(QByteArray data, QString sourceName)
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    std::optional<AppConfiguration> decoded;
    OptionalText failure;
    try {
        // previewImport only decodes the data. The pending data and summary are set only after it
        // succeeds.
        decoded = co_await store->previewImport(data);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    if (!decoded) {
        setErrorMessage(QStringLiteral("Configuration import is invalid: ") + *failure);
        co_return;
    }
    // Each successful preparation gets a new number. For example, preparing file A gives 1 and
    // then file B gives 2. A confirmation still holding 1 then applies nothing.
    ++m_importPreparations;
    setPendingImport(data, ConfigurationImportSummary(sourceName, *decoded));
    if (!m_isShowingImportConfirmation) {
        m_isShowingImportConfirmation = true;
        emit isShowingImportConfirmationChanged();
    }
    emit importPrepared();
    setConfigurationTransferMessage(std::nullopt);
}

QCoro::Task<> SettingsViewModel::confirmImport(std::optional<std::uint64_t> preparation)
{
    const QPointer<SettingsViewModel> self(this);
    const std::shared_ptr<ConfigurationStoring> store = m_configurationStore;
    // A confirmation opened for another file than the one now pending agreed to nothing pending.
    if (preparation && (*preparation != m_importPreparations || !m_pendingImportData)) {
        co_return;
    }
    // Taken as they stand when Replace is pressed; the dismissal that follows may clear them.
    const OptionalBytes data = m_pendingImportData;
    const OptionalImportSummary summary = m_pendingImportSummary;
    // With nothing pending, the only thing to do is hide the confirmation.
    if (!data || !summary) {
        if (m_isShowingImportConfirmation) {
            m_isShowingImportConfirmation = false;
            emit isShowingImportConfirmationChanged();
        }
        co_return;
    }
    const std::uint64_t request = beginConfigurationRequest();
    std::optional<AppConfiguration> imported;
    OptionalText failure;
    try {
        imported = co_await store->importConfiguration(*data);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!self) {
        co_return;
    }
    if (!imported) {
        m_configurationRequestsInFlight.erase(request);
        setErrorMessage(QStringLiteral("Configuration could not be imported: ") + *failure);
        co_return;
    }
    // Every object the window shows is replaced, whichever reply brings the imported configuration.
    if (request <= m_lastAdoptedRequest) {
        // A later reply, which holds the import, is shown already.
        ++m_configurationReplacements;
        // Set-aside commands are keyed by the old action ids, which the replaced configuration no
        // longer contains.
        m_setAsideCommands.clear();
        emit configurationReplaced();
    } else {
        m_pendingReplacementRequest = request;
    }
    // Adopts the imported configuration only if finishConfigurationRequest accepts this reply. The
    // selection check and the change handler run either way.
    if (finishConfigurationRequest(request)) {
        setConfiguration(*imported);
    }
    ensureValidSelection();
    if (m_handlers.configurationDidChangeHandler) {
        m_handlers.configurationDidChangeHandler(m_configuration);
    }
    setConfigurationTransferMessage(QStringLiteral("Imported ") + summary->sourceName + QLatin1Char('.'));
    // Clears the pending data and hides the confirmation once the import has been applied.
    cancelImport();
    co_await checkPermissions();
}

void SettingsViewModel::cancelImport()
{
    // Clears the pending data and summary and hides the confirmation. It can be called whether or
    // not a confirmation is showing.
    setPendingImport(std::nullopt, std::nullopt);
    if (m_isShowingImportConfirmation) {
        m_isShowingImportConfirmation = false;
        emit isShowingImportConfirmationChanged();
    }
}

} // namespace varnulo
