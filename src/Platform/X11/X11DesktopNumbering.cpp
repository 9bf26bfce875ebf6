#include "Platform/X11/X11DesktopNumbering.h"

#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/JsonReader.h"
#include "Support/JsonTextWriter.h"
#include "Support/RegularFileReader.h"
#include "Support/UnusableFileMove.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace varnulo {

namespace {

// Numbers stay exact in a JSON double.
constexpr quint64 largestNumber = quint64(1) << 53;

std::optional<quint64> storedNumber(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 1 || number > static_cast<double>(largestNumber) || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<quint64>(number);
}

bool pathExists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

} // namespace

X11DesktopNumbering::X11DesktopNumbering(QString statePath) : m_statePath(std::move(statePath)) {}

QString X11DesktopNumbering::defaultStatePath()
{
    // Relative values of XDG_STATE_HOME are ignored, as the base-directory convention says.
    QString stateHome = QDir::fromNativeSeparators(qEnvironmentVariable("XDG_STATE_HOME"));
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome)) {
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return stateHome + QStringLiteral("/Varnulo/DesktopNumbers.json");
}

std::optional<QString> X11DesktopNumbering::nameKey(const QString& name)
{
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // Exactly the 36-character form: the pattern's '$' would also let a trailing line break through.
    if (name.size() == 36 && JsonReader::parseUuid(name)) {
        return name.toUpper();
    }
    if (name.size() > maximumNameLength) {
        const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
        return name.left(maximumNameLength - digest.size() - 1) + QLatin1Char('#') + QString::fromLatin1(digest);
    }
    return name;
}

QList<X11DesktopNumbering::Identity> X11DesktopNumbering::identities(const QStringList& names, quint32 count)
{
    load();
    QList<std::optional<QString>> keys;
    QHash<QString, int> occurrences;
    keys.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        const auto key = nameKey(i < static_cast<quint32>(names.size()) ? names.at(i) : QString());
        keys.append(key);
        if (key) {
            ++occurrences[*key];
        }
    }

    // A number the configuration holds, live or not, still stands for its desktop there.
    QSet<quint64> reserved = m_reservedNumbers ? m_reservedNumbers() : QSet<quint64>();
    quint64 firstFree = m_state.nextNumber;
    for (const quint64 number : std::as_const(reserved)) {
        if (number < largestNumber) {
            firstFree = std::max(firstFree, number + 1);
        }
    }

    QList<Identity> result(count);
    QSet<quint64> used;
    bool changed = false;
    for (quint32 i = 0; i < count; ++i) {
        const auto& key = keys.at(i);
        if (!key || occurrences.value(*key) != 1) {
            continue;
        }
        // A desktop named with a UUID is that UUID, also when it has no number of its own (a
        // reader that adds none, no number left).
        if (key->size() == 36 && JsonReader::parseUuid(*key)) {
            result[i].uuid = *key;
        }
        quint64 number = m_state.numbers.value(*key);
        if (number == 0 && !m_readOnly && firstFree <= largestNumber) {
            number = firstFree++;
            m_state.nextNumber = firstFree;
            m_state.numbers.insert(*key, number);
            changed = true;
        }
        if (number == 0) {
            continue; // no number left: numbered by position below
        }
        result[i].managedNumber = number;
        used.insert(number);
    }
    // A repeated name would make two desktops one, so every desktop that carries it, like one
    // without a name, is numbered by position: one more than its index, unless a desktop holds
    // that number or a remembered name does (its desktop may come back); then the lowest number
    // that none of them and no configured desktop holds. After a lost state file the
    // configuration's numbers are kept clear of the position number too.
    QSet<quint64> taken;
    for (auto it = m_state.numbers.cbegin(); it != m_state.numbers.cend(); ++it) {
        taken.insert(it.value());
    }
    if (m_startedAfresh) {
        taken.unite(reserved);
    }
    for (quint32 i = 0; i < count; ++i) {
        if (result[i].managedNumber != 0) {
            continue;
        }
        quint64 number = static_cast<quint64>(i) + 1;
        if (used.contains(number) || taken.contains(number)) {
            number = 1;
            while (used.contains(number) || taken.contains(number) || reserved.contains(number)) {
                ++number;
            }
        }
        result[i].managedNumber = number;
        used.insert(number);
    }

    if (changed) {
        QSet<QString> shown;
        for (const auto& key : keys) {
            if (key) {
                shown.insert(*key);
            }
        }
        forgetBeyond(maximumRemembered, shown, reserved);
        save(reserved);
    }
    return result;
}

void X11DesktopNumbering::forgetBeyond(qsizetype limit, const QSet<QString>& kept, const QSet<quint64>& reserved)
{
    if (m_state.numbers.size() <= limit) {
        return;
    }
    // A name whose number a configured desktop holds stays: forgotten, it would come back with a
    // new number and its desktop's rules would be lost, and its number could go to a desktop
    // numbered by position.
    QList<std::pair<quint64, QString>> forgettable;
    for (auto it = m_state.numbers.cbegin(); it != m_state.numbers.cend(); ++it) {
        if (!kept.contains(it.key()) && !reserved.contains(it.value())) {
            forgettable.append({it.value(), it.key()});
        }
    }
    std::sort(forgettable.begin(), forgettable.end());
    for (const auto& entry : std::as_const(forgettable)) {
        if (m_state.numbers.size() <= limit) {
            break;
        }
        m_state.numbers.remove(entry.second);
    }
}

QByteArray X11DesktopNumbering::encode(const Numbers& numbers)
{
    QList<std::pair<quint64, QString>> ordered;
    for (auto it = numbers.numbers.cbegin(); it != numbers.numbers.cend(); ++it) {
        ordered.append({it.value(), it.key()});
    }
    std::sort(ordered.begin(), ordered.end());
    QJsonArray desktops;
    for (const auto& [number, name] : ordered) {
        desktops.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("number"), static_cast<qint64>(number)}});
    }
    const QJsonObject document{{QStringLiteral("desktops"), desktops},
                               {QStringLiteral("nextNumber"), static_cast<qint64>(numbers.nextNumber)}};
    return JsonTextWriter::write(document, QJsonDocument::Indented);
}

X11DesktopNumbering::Numbers X11DesktopNumbering::decode(const QByteArray& bytes)
{
    if (bytes.size() > maximumStateFileSize) {
        throw Error(QStringLiteral("The file is larger than %1 bytes.").arg(maximumStateFileSize));
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw Error(QStringLiteral("The file is not JSON: %1 at offset %2.").arg(parseError.errorString()).arg(parseError.offset));
    }
    const auto next = storedNumber(document.object().value(QStringLiteral("nextNumber")));
    const QJsonValue desktops = document.object().value(QStringLiteral("desktops"));
    if (!document.isObject() || !next || !desktops.isArray()) {
        throw Error(QStringLiteral("The file does not hold \"desktops\" and a valid \"nextNumber\"."));
    }
    Numbers result;
    QSet<quint64> taken;
    for (const QJsonValue& entry : desktops.toArray()) {
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        const auto number = storedNumber(entry.toObject().value(QStringLiteral("number")));
        // A damaged file is refused whole rather than half trusted.
        // More than maximumRemembered entries are fine: names the configuration holds are kept.
        if (!name.isString() || name.toString().isEmpty() || name.toString().size() > maximumNameLength || !number
            || *number >= *next || result.numbers.contains(name.toString()) || taken.contains(*number)) {
            throw Error(QStringLiteral("Desktop entry %1 is damaged or repeated.").arg(result.numbers.size() + 1));
        }
        result.numbers.insert(name.toString(), *number);
        taken.insert(*number);
    }
    result.nextNumber = *next;
    return result;
}

void X11DesktopNumbering::load()
{
    if (m_readOnly) {
        // The owner may have numbered new desktops since the last look: read its file afresh.
        m_state = {};
        m_startedAfresh = false;
    } else if (m_loaded) {
        return;
    }
    m_loaded = true;
    if (m_statePath.isEmpty() || !pathExists(m_statePath)) {
        return;
    }
    try {
        RegularFileReader::Refusals refusals;
        refusals.notRegular = QStringLiteral("not a regular file");
        refusals.tooLarge = QStringLiteral("larger than %1 bytes").arg(maximumStateFileSize);
        m_state = decode(RegularFileReader::readOrThrow(m_statePath, maximumStateFileSize, refusals));
    } catch (...) {
        // Numbering from scratch would hand the lost numbers to other desktops: the file is kept
        // for the user to look at and the configuration's numbers stay out of reach.
        m_startedAfresh = true;
        m_keepFile = m_readOnly || !setAsideUnusableFile(describeCurrentException());
    }
}

bool X11DesktopNumbering::setAsideUnusableFile(const QString& reason)
{
    const std::optional<QString> target = UnusableFileMove::moveAside(m_statePath);
    QString why = reason;
    if (!target) {
        why += QStringLiteral(" It could not be moved aside: %1.").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (m_unusableFileHandler) {
        m_unusableFileHandler(m_statePath, target.value_or(QString()), why);
    }
    return target.has_value();
}

void X11DesktopNumbering::save(const QSet<quint64>& reserved)
{
    if (m_statePath.isEmpty() || m_keepFile || m_readOnly) {
        return;
    }
    // The bounds keep the text within what load() reads: maximumRemembered names of the longest
    // kind fit. Beyond that, names no configured desktop holds go first, oldest first; only
    // when more configured names than that are all of the longest kind does the oldest of them go.
    QByteArray bytes = encode(m_state);
    for (qsizetype limit = m_state.numbers.size(); bytes.size() > maximumStateFileSize && limit > 0;) {
        limit = std::max<qsizetype>(0, limit - std::max<qsizetype>(1, limit / 16));
        forgetBeyond(limit, {}, reserved);
        if (m_state.numbers.size() > limit) {
            forgetBeyond(limit, {}, {});
        }
        bytes = encode(m_state);
    }
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(m_statePath).absolutePath());
        AtomicFileWriter::write(m_statePath, bytes);
    } catch (const std::exception&) {
        // The numbers still hold for this run; the next change tries again.
    }
}

} // namespace varnulo
