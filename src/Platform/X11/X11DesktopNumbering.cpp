#include "Platform/X11/X11DesktopNumbering.h"

#include "Support/FileError.h"
#include "Support/AtomicFileWriter.h"
#include "Support/Error.h"
#include "Support/JsonNumberLiterals.h"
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
#include <QJsonParseError>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace varnulo {

namespace {

bool pathExists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

RegularFileReader::Refusals stateFileRefusals()
{
    RegularFileReader::Refusals refusals;
    refusals.notRegular = QStringLiteral("not a regular file");
    refusals.tooLarge = QStringLiteral("larger than %1 bytes").arg(X11DesktopNumbering::maximumStateFileSize);
    return refusals;
}

} // namespace

X11DesktopNumbering::X11DesktopNumbering(QString statePath) : m_statePath(std::move(statePath)) {}

X11DesktopNumbering::~X11DesktopNumbering() = default;

void X11DesktopNumbering::lookAgainAfter(std::chrono::milliseconds wait)
{
    if (!m_settlingTimer) {
        m_settlingTimer = std::make_unique<QTimer>();
        m_settlingTimer->setSingleShot(true);
        // A file set aside (or taken in) now is reported at once, not at the next switch.
        QObject::connect(m_settlingTimer.get(), &QTimer::timeout, [this] {
            if (m_settling) {
                lookAtFile();
            }
        });
    }
    m_settlingTimer->start(wait);
}

QString X11DesktopNumbering::defaultStatePath(const ProgramFolders& folders)
{
    return folders.state() + QStringLiteral("/DesktopNumbers.json");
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
    if (m_readOnly) {
        loadForReader();
    } else {
        lookAtFile();
    }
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
    const auto single = [&](quint32 i) { return keys.at(i) && occurrences.value(*keys.at(i)) == 1; };
    const auto isUuid = [](const QString& key) { return key.size() == 36 && JsonReader::parseUuid(key).has_value(); };

    QList<Identity> result(count);
    // Not loaded yet: the file found at the start is still being written.
    if ((m_unusable || !m_loaded) && !m_readOnly) {
        // Any number given now could be another desktop's in the file once it is put back: a
        // desktop is only what its name says without the file, a UUID.
        for (quint32 i = 0; i < count; ++i) {
            if (single(i) && isUuid(*keys.at(i))) {
                result[i].uuid = *keys.at(i);
            }
        }
        return result;
    }

    // A number the configuration holds, live or not, still stands for its desktop there: a new
    // name's number is above every one of them and above every number the file has given. Only
    // a number below largestNumber can be given, since "nextNumber" must follow it.
    const std::optional<QSet<quint64>> known = m_reservedNumbers ? m_reservedNumbers() : QSet<quint64>();
    const QSet<quint64> reserved = known.value_or(QSet<quint64>());
    // Without the configuration's numbers, a number remembered now could be one it holds for
    // another desktop: names new to the file are numbered by position, and nothing is kept.
    const bool remember = !m_readOnly && known.has_value();
    quint64 firstFree = m_state.nextNumber;
    for (const quint64 number : reserved) {
        firstFree = std::max(firstFree, number == largestNumber ? largestNumber : number + 1);
    }

    QSet<quint64> used;
    QList<bool> byPosition(count, false);
    // Numbers given in this capture: handed out only once the file holds them.
    QSet<QString> newNames;
    QSet<quint32> newPositions;
    bool changed = false;
    for (quint32 i = 0; i < count; ++i) {
        if (!single(i)) {
            continue;
        }
        const QString& key = *keys.at(i);
        // A desktop named with a UUID is that UUID, also when it has no number of its own (a
        // reader that adds none, no number left).
        if (isUuid(key)) {
            result[i].uuid = key;
        }
        quint64 number = m_state.numbers.value(key);
        if (number == 0 && remember) {
            if (firstFree < largestNumber) {
                number = firstFree++;
                m_state.nextNumber = firstFree;
                m_state.numbers.insert(key, number);
                newNames.insert(key);
                changed = true;
            } else {
                reportNoNumberLeft(names.at(i), reserved);
            }
        }
        if (number == 0) {
            continue; // numbered by position below
        }
        result[i].managedNumber = number;
        used.insert(number);
    }

    // A repeated name would make two desktops one, so every desktop that carries it, like one
    // without a name, is numbered by position: the number its position got before, else one more
    // than its index, unless a desktop, a remembered name or position, or the configuration
    // holds that number; then the lowest number that none of them holds.
    QSet<quint64> held(reserved);
    for (auto it = m_state.numbers.cbegin(); it != m_state.numbers.cend(); ++it) {
        held.insert(it.value());
    }
    for (auto it = m_state.positions.cbegin(); it != m_state.positions.cend(); ++it) {
        held.insert(it.value());
    }
    const auto isFree = [&](quint64 number) { return !used.contains(number) && !held.contains(number); };
    for (quint32 i = 0; i < count; ++i) {
        if (result[i].managedNumber != 0) {
            continue;
        }
        byPosition[i] = true;
        const auto remembered = m_state.positions.constFind(i);
        quint64 number = remembered != m_state.positions.cend() ? *remembered : 0;
        if (number == 0 || used.contains(number)) {
            number = static_cast<quint64>(i) + 1;
            if (!isFree(number)) {
                number = 1;
                while (!isFree(number)) {
                    ++number;
                }
            }
            if (remember && i < maximumPositions) {
                m_state.positions.insert(i, number);
                m_state.nextNumber = std::max(m_state.nextNumber, number + 1);
                newPositions.insert(i);
                changed = true;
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
        m_saveNeeded = true;
    }
    // Also a file deleted or set aside while running is written again from memory.
    if (m_saveNeeded && remember && !save(reserved)) {
        // Not kept, so not given: the next capture numbers them again, as if seen for the first time.
        for (quint32 i = 0; i < count; ++i) {
            if (byPosition.at(i) ? newPositions.contains(i) : newNames.contains(*keys.at(i))) {
                result[i].managedNumber = 0;
            }
        }
        m_state = m_handedOut;
    }
    return result;
}

void X11DesktopNumbering::reportNoNumberLeft(const QString& name, const QSet<quint64>& reserved)
{
    if (m_reportedNoNumberLeft || !m_noNumberLeftHandler) {
        return;
    }
    m_reportedNoNumberLeft = true;
    quint64 largest = m_state.nextNumber - 1;
    for (const quint64 number : reserved) {
        largest = std::max(largest, number);
    }
    m_noNumberLeftHandler(QStringLiteral("The desktop \u201C%1\u201D is numbered by its position: a new name gets a number "
                                         "above every number held, and the configuration or the desktop numbers file "
                                         "holds %2, so none is left.")
                              .arg(name)
                              .arg(largest));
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
    // Written out here: a number above 2^63 has no exact form among Qt's JSON values.
    QList<std::pair<quint64, QString>> named;
    for (auto it = numbers.numbers.cbegin(); it != numbers.numbers.cend(); ++it) {
        named.append({it.value(), it.key()});
    }
    std::sort(named.begin(), named.end());
    QList<std::pair<quint32, quint64>> positions;
    for (auto it = numbers.positions.cbegin(); it != numbers.positions.cend(); ++it) {
        positions.append({it.key(), it.value()});
    }
    std::sort(positions.begin(), positions.end());

    QByteArray text = "{\n    \"desktops\": [\n";
    for (qsizetype i = 0; i < named.size(); ++i) {
        text += "        {\n            \"name\": " + JsonTextWriter::quoted(named.at(i).second)
            + ",\n            \"number\": " + QByteArray::number(named.at(i).first) + "\n        }"
            + (i + 1 < named.size() ? ",\n" : "\n");
    }
    text += "    ],\n    \"nextNumber\": " + QByteArray::number(numbers.nextNumber);
    if (!positions.isEmpty()) {
        text += ",\n    \"positions\": [\n";
        for (qsizetype i = 0; i < positions.size(); ++i) {
            text += "        {\n            \"number\": " + QByteArray::number(positions.at(i).second)
                + ",\n            \"position\": " + QByteArray::number(positions.at(i).first + 1) + "\n        }"
                + (i + 1 < positions.size() ? ",\n" : "\n");
        }
        text += "    ]";
    }
    return text + "\n}\n";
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
    const QJsonObject root = document.object();
    const QJsonValue desktops = root.value(QStringLiteral("desktops"));
    const QJsonValue positions = root.value(QStringLiteral("positions"));
    if (!document.isObject() || !desktops.isArray()) {
        throw Error(QStringLiteral("The file does not hold a \"desktops\" list."));
    }
    if (!positions.isUndefined() && !positions.isArray()) {
        throw Error(QStringLiteral("The file's \"positions\" is not a list."));
    }

    // Qt's reader rounds numbers beyond 2^53 or 2^63: each number is read from its own text.
    QSet<QString> wanted{QStringLiteral("/nextNumber")};
    for (qsizetype i = 0; i < desktops.toArray().size(); ++i) {
        wanted.insert(QStringLiteral("/desktops/%1/number").arg(i));
    }
    for (qsizetype i = 0; i < positions.toArray().size(); ++i) {
        wanted.insert(QStringLiteral("/positions/%1/number").arg(i));
        wanted.insert(QStringLiteral("/positions/%1/position").arg(i));
    }
    const QHash<QString, QByteArray> literals = JsonNumberLiterals::find(bytes, wanted);
    const auto exact = [&](const QJsonValue& value, const QString& pointer) -> std::optional<quint64> {
        if (!value.isDouble()) {
            return std::nullopt;
        }
        const auto number = JsonNumberLiterals::exactUnsigned(literals.value(pointer));
        return number && *number >= 1 ? number : std::nullopt;
    };
    const QString range = QStringLiteral("a whole number from 1 to %1").arg(largestNumber);

    const auto next = exact(root.value(QStringLiteral("nextNumber")), QStringLiteral("/nextNumber"));
    if (!next) {
        throw Error(QStringLiteral("The file's \"nextNumber\" is not %1.").arg(range));
    }
    // A damaged file is refused whole rather than half trusted. More than maximumRemembered
    // names are fine: names the configuration holds are kept.
    Numbers result;
    result.nextNumber = *next;
    QSet<quint64> taken;
    const QJsonArray desktopList = desktops.toArray();
    for (qsizetype i = 0; i < desktopList.size(); ++i) {
        const QJsonObject entry = desktopList.at(i).toObject();
        const QJsonValue name = entry.value(QStringLiteral("name"));
        const auto number = exact(entry.value(QStringLiteral("number")), QStringLiteral("/desktops/%1/number").arg(i));
        const QString which = QStringLiteral("Desktop entry %1").arg(i + 1);
        if (!name.isString() || name.toString().isEmpty() || name.toString().size() > maximumNameLength) {
            throw Error(QStringLiteral("%1 has no name of 1 to %2 characters.").arg(which).arg(maximumNameLength));
        }
        if (!number) {
            throw Error(QStringLiteral("%1's number is not %2.").arg(which, range));
        }
        if (*number >= *next) {
            throw Error(QStringLiteral("%1's number %2 is not below \"nextNumber\" %3.").arg(which).arg(*number).arg(*next));
        }
        if (result.numbers.contains(name.toString()) || taken.contains(*number)) {
            throw Error(QStringLiteral("%1 repeats the name or the number of an earlier entry.").arg(which));
        }
        result.numbers.insert(name.toString(), *number);
        taken.insert(*number);
    }
    const QJsonArray positionList = positions.toArray();
    for (qsizetype i = 0; i < positionList.size(); ++i) {
        const QJsonObject entry = positionList.at(i).toObject();
        const auto position = exact(entry.value(QStringLiteral("position")), QStringLiteral("/positions/%1/position").arg(i));
        const auto number = exact(entry.value(QStringLiteral("number")), QStringLiteral("/positions/%1/number").arg(i));
        const QString which = QStringLiteral("Position entry %1").arg(i + 1);
        if (!position || *position > maximumPositions) {
            throw Error(QStringLiteral("%1's position is not a whole number from 1 to %2.").arg(which).arg(maximumPositions));
        }
        if (!number) {
            throw Error(QStringLiteral("%1's number is not %2.").arg(which, range));
        }
        if (*number >= *next) {
            throw Error(QStringLiteral("%1's number %2 is not below \"nextNumber\" %3.").arg(which).arg(*number).arg(*next));
        }
        const auto index = static_cast<quint32>(*position - 1);
        if (result.positions.contains(index) || taken.contains(*number)) {
            throw Error(QStringLiteral("%1 repeats a position or a number of an earlier entry.").arg(which));
        }
        result.positions.insert(index, *number);
        taken.insert(*number);
    }
    return result;
}

void X11DesktopNumbering::loadForReader()
{
    // The owner may have numbered new desktops since the last look: read its file afresh.
    m_state = {};
    m_loaded = true;
    if (m_statePath.isEmpty() || !pathExists(m_statePath)) {
        return;
    }
    try {
        m_state = decode(RegularFileReader::readOrThrow(m_statePath, maximumStateFileSize, stateFileRefusals()));
    } catch (...) {
        // Another program's file: never moved; its numbers are simply not known.
    }
}

void X11DesktopNumbering::lookAtFile()
{
    const bool atStart = !m_loaded;
    m_loaded = true;
    if (m_statePath.isEmpty()) {
        return;
    }
    // A stat each capture; the file is read only when it may not be the one last read or written.
    if (!m_knownFile.changed(m_statePath, maximumStateFileSize)) {
        m_settling.reset(); // written back as it was
        return;
    }
    // A dangling link is written through like a missing file; anything else in the way (a loop, a
    // file for a folder) is there, and reading it tells what is wrong.
    struct stat status {};
    if (::stat(QFile::encodeName(m_statePath).constData(), &status) != 0 && errno == ENOENT) {
        m_settling.reset();
        m_knownFile.rememberCurrent(m_statePath, maximumStateFileSize);
        m_keepFile = false;
        // Deleted while running: the numbers in memory are written again. Missing at the start,
        // numbering begins afresh, unless a copy set aside earlier is still waiting to be put
        // back; while the file is set aside, nothing changes until it is back.
        if (!atStart && !m_unusable) {
            m_saveNeeded = true;
        } else if (atStart) {
            const QFileInfo file(m_statePath);
            const QStringList waiting = QDir(file.absolutePath())
                                            .entryList({file.fileName() + QStringLiteral(".unreadable-*")},
                                                       QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            if (!waiting.isEmpty()) {
                m_unusable = true;
                if (m_unusableFileHandler) {
                    m_unusableFileHandler(m_statePath, file.absoluteDir().filePath(waiting.last()),
                                          QStringLiteral("It was set aside earlier and has not been put back; remove "
                                                         "the copies set aside to number the desktops afresh."),
                                          false);
                }
            }
        }
        return;
    }
    std::optional<QByteArray> bytes;
    std::optional<Numbers> numbers;
    QString problem;
    try {
        bytes = RegularFileReader::readOrThrow(m_statePath, maximumStateFileSize, stateFileRefusals());
        numbers = decode(*bytes);
    } catch (...) {
        problem = describeCurrentException();
    }
    if (!numbers) {
        // Cut to nothing by an editor saving in place, or caught half written: nothing is made of
        // it, and nothing written over it, before it has stopped changing. It is not remembered,
        // so the next capture reads it again.
        if (!m_settling) {
            m_settling.emplace(m_statePath);
        }
        if (const std::optional<std::chrono::milliseconds> wait = m_settling->nextWait()) {
            m_loaded = !atStart;
            lookAgainAfter(*wait);
            return;
        }
    }
    m_settling.reset();
    m_keepFile = false;
    if (numbers) {
        m_knownFile.remember(m_statePath, *bytes);
        if (atStart || m_unusable) {
            // Put back after it was set aside: its numbers, never the ones of the meantime.
            m_state = *numbers;
            m_handedOut = m_state;
            m_unusable = false;
            m_saveNeeded = false;
        } else {
            takeIn(*numbers);
        }
        return;
    }
    // Numbering from scratch would hand the lost numbers to other desktops: the file is kept for
    // the user to look at. Found so while running, the numbers read before still hold.
    const bool numbersKept = !atStart && !m_unusable;
    if (setAsideUnusableFile(problem, numbersKept)) {
        m_knownFile.rememberCurrent(m_statePath, maximumStateFileSize);
    } else {
        m_keepFile = true;
        if (bytes) {
            m_knownFile.remember(m_statePath, *bytes);
        } else {
            m_knownFile.rememberCurrent(m_statePath, maximumStateFileSize);
        }
    }
    if (numbersKept) {
        m_saveNeeded = true;
    } else {
        m_unusable = true;
        m_state = {};
        m_handedOut = {};
        m_saveNeeded = false;
    }
}

void X11DesktopNumbering::takeIn(const Numbers& fromFile)
{
    // What the file says wins; a number given in this run that the file neither holds nor gives
    // to another stays, so an older copy put in its place costs no desktop its number.
    Numbers merged = fromFile;
    QSet<quint64> taken;
    for (const quint64 number : fromFile.numbers) {
        taken.insert(number);
    }
    for (const quint64 number : fromFile.positions) {
        taken.insert(number);
    }
    for (auto it = m_state.numbers.cbegin(); it != m_state.numbers.cend(); ++it) {
        if (!merged.numbers.contains(it.key()) && !taken.contains(it.value())) {
            merged.numbers.insert(it.key(), it.value());
            taken.insert(it.value());
        }
    }
    for (auto it = m_state.positions.cbegin(); it != m_state.positions.cend(); ++it) {
        if (!merged.positions.contains(it.key()) && !taken.contains(it.value())) {
            merged.positions.insert(it.key(), it.value());
            taken.insert(it.value());
        }
    }
    merged.nextNumber = std::max(merged.nextNumber, m_state.nextNumber);
    m_saveNeeded = m_saveNeeded || merged != fromFile;
    m_state = std::move(merged);
    m_handedOut = m_state;
}

bool X11DesktopNumbering::setAsideUnusableFile(const QString& reason, bool numbersKept)
{
    const std::optional<QString> target = UnusableFileMove::moveAside(m_statePath);
    QString why = reason;
    if (!target) {
        why += QStringLiteral(" It could not be moved aside: %1.").arg(FileError::reason(errno));
    }
    if (m_unusableFileHandler) {
        m_unusableFileHandler(m_statePath, target.value_or(QString()), why, numbersKept);
    }
    return target.has_value();
}

void X11DesktopNumbering::writeStateFile(const QString& path, const QByteArray& bytes)
{
    AtomicFileWriter::ensureFolder(QFileInfo(path).absolutePath());
    AtomicFileWriter::write(path, bytes, PreparedFileReplacement::SymbolicLinks::writeThrough);
}

bool X11DesktopNumbering::save(const QSet<quint64>& reserved)
{
    // Nothing replaces a file that another program is still writing: the next capture saves.
    if (m_statePath.isEmpty() || m_keepFile || m_readOnly || m_unusable || m_settling) {
        return m_statePath.isEmpty();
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
        (m_fileWriter ? m_fileWriter : writeStateFile)(m_statePath, bytes);
    } catch (...) {
        // The numbers still hold for this run; the next capture tries again.
        if (!m_reportedSaveFailure && m_saveFailureHandler) {
            m_saveFailureHandler(m_statePath, describeCurrentException());
        }
        m_reportedSaveFailure = true;
        return false;
    }
    m_saveNeeded = false;
    m_reportedSaveFailure = false;
    m_handedOut = m_state;
    // Whatever replaced it meanwhile is not taken for ours: until its times can tell, it is read.
    m_knownFile.remember(m_statePath, bytes);
    return true;
}

} // namespace varnulo
