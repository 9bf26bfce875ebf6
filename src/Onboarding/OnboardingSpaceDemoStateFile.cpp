/*
 * Reads and writes the small JSON record of settings the demo still owes, one Boolean per
 * behaviour key. save writes it atomically, through a link if one is there. read classifies the
 * path as absent, usable or unusable with a reason, and load and loadOrSetAside build on it.
 * loadOrSetAside moves an unusable file aside and logs it. remove deletes the file through the
 * linked-file removal helper.
 */
#include "Onboarding/OnboardingSpaceDemoStateFile.h"

#include "Automation/BuiltInBehaviours.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Detach.h"
#include "Support/FileError.h"
#include "Support/LinkedFileRemoval.h"
#include "Support/RegularFileReader.h"
#include "Support/UnusableFileMove.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace varnulo {

namespace {

} // namespace

OnboardingSpaceDemoStateFile::OnboardingSpaceDemoStateFile(QString path)
    : m_path(std::move(path))
{
}

// Keys follow behaviours() order. Settings without a value are left out, so an empty state encodes
// as an empty JSON object.
QByteArray OnboardingSpaceDemoStateFile::encode(const OnboardingSpaceDemoSystemState& state)
{
    QJsonObject object;
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        if (const std::optional<bool> value = state.value(type)) {
            object.insert(BuiltInBehaviours::of(type).restoreRecordKey, *value);
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<OnboardingSpaceDemoSystemState> OnboardingSpaceDemoStateFile::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Malformed JSON, or a top-level array or scalar, gives none rather than an empty state.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    OnboardingSpaceDemoSystemState state;
    for (const BuiltInActionType type : OnboardingSpaceDemoSystemState::behaviours()) {
        const QJsonValue value = object.value(BuiltInBehaviours::of(type).restoreRecordKey);
        // A missing key leaves that setting without a value. Example: {"dockAutohide": true} owes
        // Dock=true, while a non-Boolean under that key rejects the whole record.
        if (value.isUndefined()) {
            continue;
        }
        // A value owed is a Boolean; anything else there means the record cannot be trusted.
        if (!value.isBool()) {
            return std::nullopt;
        }
        state.setValue(type, value.toBool());
    }
    return state;
}

void OnboardingSpaceDemoStateFile::save(const OnboardingSpaceDemoSystemState& state) const
{
    // Creates the parent folder first so the atomic write has somewhere to go.
    AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
    // A link at the file's place (dotfiles) is written through and stays.
    AtomicFileWriter::write(m_path, encode(state), PreparedFileReplacement::SymbolicLinks::writeThrough);
}

OnboardingSpaceDemoStateFile::Contents OnboardingSpaceDemoStateFile::read() const
{
    // A folder in the file's place holds no record and is nobody's damaged file: it is left
    // alone, and a demo that cannot write its record there does not start.
    struct stat status {};
    // lstat does not follow links, so only a real folder here counts. The empty Contents means not
    // existing, nothing owed and no reason.
    if (::lstat(QFile::encodeName(m_path).constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return {};
    }
    QByteArray data;
    try {
        // Read through a link, as it is written: the folder is the user's own.
        data = RegularFileReader::readOrThrow(m_path, maximumSize,
                                              {QStringLiteral("not a regular file"), QStringLiteral("larger than 4 KiB")});
    } catch (const FileError& error) {
        // A missing file is no record (exists stays false). Any other read failure, such as a
        // non-regular file or one over maximumSize, is unusable but marked as existing.
        if (error.errorNumber() == ENOENT) {
            return {};
        }
        return {{}, error.description(), true};
    }
    const std::optional<OnboardingSpaceDemoSystemState> state = decode(data);
    if (!state) {
        // Text that does not decode is unusable, and the reason quotes the path.
        return {{}, QStringLiteral("\u201C%1\u201D holds no record of settings to restore.").arg(m_path), true};
    }
    // A usable file may owe nothing, for example an empty object or only unknown keys. owed is
    // then empty while exists is true.
    return {*state, std::nullopt, true};
}

std::optional<OnboardingSpaceDemoSystemState> OnboardingSpaceDemoStateFile::load() const
{
    const Contents contents = read();
    // A missing file and an unusable one both give none; a usable empty record gives an empty
    // state.
    if (contents.unusableReason || !contents.exists) {
        return std::nullopt;
    }
    return contents.owed;
}

OnboardingSpaceDemoSystemState OnboardingSpaceDemoStateFile::loadOrSetAside(
    const std::shared_ptr<DiagnosticsLogging>& diagnostics) const
{
    const Contents contents = read();
    // This also covers a missing file, which yields an empty state.
    if (!contents.unusableReason) {
        return contents.owed;
    }
    // The move may fail. The logged message then says so and the file stays where it is; either
    // way nothing is owed from it.
    const std::optional<QString> aside = setAside();
    QMap<QString, QString> context{{QStringLiteral("source"), QStringLiteral("onboardingSpaceDemo")},
                                   {QStringLiteral("file"), m_path},
                                   {QStringLiteral("error"), *contents.unusableReason}};
    if (aside) {
        context.insert(QStringLiteral("path"), *aside);
    }
    if (diagnostics) {
        detach(diagnostics->log(DiagnosticEvent::now(
            DiagnosticLevel::error, DiagnosticCategory::storage,
            aside ? QStringLiteral("Unreadable onboarding demo state file set aside.")
                  : QStringLiteral("Unreadable onboarding demo state file could not be set aside."),
            std::move(context))));
    }
    // Whatever the unusable file held plays no part in this restore.
    return {};
}

std::optional<QString> OnboardingSpaceDemoStateFile::setAside() const
{
    return UnusableFileMove::moveAside(m_path);
}

bool OnboardingSpaceDemoStateFile::remove() const
{
    return LinkedFileRemoval::remove(m_path);
}

} // namespace varnulo
