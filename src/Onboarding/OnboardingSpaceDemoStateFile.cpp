#include "Onboarding/OnboardingSpaceDemoStateFile.h"

#include "Support/AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    const QByteArray path = QFile::encodeName(m_path);
    // Non-blocking and without following links: a FIFO or a link planted there is not read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumSize) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data(static_cast<qsizetype>(status.st_size), '\0');
    qsizetype filled = 0;
    while (filled < data.size()) {
        const ssize_t count = ::read(fd, data.data() + filled, static_cast<size_t>(data.size() - filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        filled += count;
    }
    ::close(fd);
    data.truncate(filled);
    return decode(data);
}

bool OnboardingSpaceDemoStateFile::remove() const
{
    const QByteArray path = QFile::encodeName(m_path);
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

} // namespace varnulo
