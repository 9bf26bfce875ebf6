#include "Onboarding/OnboardingSpaceDemoStateFile.h"

#include "Support/AtomicFileWriter.h"
#include "Support/RegularFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <unistd.h>

namespace varnulo {

namespace {

const QString dockKey = QStringLiteral("dockAutohide");
const QString menuBarKey = QStringLiteral("menuBarAutohide");
const QString darkModeKey = QStringLiteral("darkModeEnabled");
const QString stageManagerKey = QStringLiteral("stageManagerEnabled");

void insertIfPresent(QJsonObject& object, const QString& key, std::optional<bool> value)
{
    if (value) {
        object.insert(key, *value);
    }
}

std::optional<bool> booleanMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace

OnboardingSpaceDemoStateFile::OnboardingSpaceDemoStateFile(QString path)
    : m_path(std::move(path))
{
}

QByteArray OnboardingSpaceDemoStateFile::encode(const OnboardingSpaceDemoSystemState& state)
{
    QJsonObject object;
    insertIfPresent(object, darkModeKey, state.darkModeEnabled);
    insertIfPresent(object, dockKey, state.dockAutohide);
    insertIfPresent(object, menuBarKey, state.menuBarAutohide);
    insertIfPresent(object, stageManagerKey, state.stageManagerEnabled);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<OnboardingSpaceDemoSystemState> OnboardingSpaceDemoStateFile::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    OnboardingSpaceDemoSystemState state;
    state.dockAutohide = booleanMember(object, dockKey);
    state.menuBarAutohide = booleanMember(object, menuBarKey);
    state.darkModeEnabled = booleanMember(object, darkModeKey);
    state.stageManagerEnabled = booleanMember(object, stageManagerKey);
    return state;
}

void OnboardingSpaceDemoStateFile::save(const OnboardingSpaceDemoSystemState& state) const
{
    AtomicFileWriter::ensureFolder(QFileInfo(m_path).absolutePath());
    AtomicFileWriter::write(m_path, encode(state));
}

std::optional<OnboardingSpaceDemoSystemState> OnboardingSpaceDemoStateFile::load() const
{
    // The settings read here are written back to the system: a link planted in the file's place
    // is not followed.
    const auto data = RegularFileReader::read(m_path, maximumSize, RegularFileReader::SymbolicLinks::refuse);
    if (!data) {
        return std::nullopt;
    }
    return decode(*data);
}

bool OnboardingSpaceDemoStateFile::remove() const
{
    const QByteArray path = QFile::encodeName(m_path);
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

} // namespace varnulo
