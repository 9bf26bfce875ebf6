#include "Platform/X11/X11DesktopNumbering.h"

#include "Support/AtomicFileWriter.h"
#include "Support/JsonReader.h"
#include "Support/JsonTextWriter.h"
#include "Support/RegularFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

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

    QList<Identity> result(count);
    QSet<quint64> used;
    bool changed = false;
    for (quint32 i = 0; i < count; ++i) {
        const auto& key = keys.at(i);
        if (!key || occurrences.value(*key) != 1) {
            continue;
        }
        quint64 number = m_numbers.value(*key);
        if (number == 0 && m_nextNumber <= largestNumber) {
            number = m_nextNumber++;
            m_numbers.insert(*key, number);
            changed = true;
        }
        if (number == 0) {
            continue; // no number left: numbered by position below
        }
        result[i].managedNumber = number;
        if (key->size() == 36 && JsonReader::parseUuid(*key)) {
            result[i].uuid = *key;
        }
        used.insert(number);
    }
    // A repeated name would make two desktops one, so every desktop that carries it, like one
    // without a name, is numbered by position: one more than its index, unless a named desktop
    // holds that number; then the lowest number no desktop holds and no name is remembered by.
    QSet<quint64> remembered;
    for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
        remembered.insert(it.value());
    }
    for (quint32 i = 0; i < count; ++i) {
        if (result[i].managedNumber != 0) {
            continue;
        }
        quint64 number = static_cast<quint64>(i) + 1;
        if (used.contains(number)) {
            number = 1;
            while (used.contains(number) || remembered.contains(number)) {
                ++number;
            }
        }
        result[i].managedNumber = number;
        used.insert(number);
    }

    if (changed) {
        if (m_numbers.size() > maximumRemembered) {
            QSet<QString> shown;
            for (const auto& key : keys) {
                if (key) {
                    shown.insert(*key);
                }
            }
            QList<std::pair<quint64, QString>> forgettable;
            for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
                if (!shown.contains(it.key())) {
                    forgettable.append({it.value(), it.key()});
                }
            }
            std::sort(forgettable.begin(), forgettable.end());
            for (const auto& entry : forgettable) {
                if (m_numbers.size() <= maximumRemembered) {
                    break;
                }
                m_numbers.remove(entry.second);
            }
        }
        save();
    }
    return result;
}

void X11DesktopNumbering::load()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    if (m_statePath.isEmpty()) {
        return;
    }
    const auto bytes = RegularFileReader::read(m_statePath, maximumStateFileSize);
    if (!bytes) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    const auto next = storedNumber(document.object().value(QStringLiteral("nextNumber")));
    const QJsonValue desktops = document.object().value(QStringLiteral("desktops"));
    if (!document.isObject() || !next || !desktops.isArray()) {
        return;
    }
    QHash<QString, quint64> numbers;
    QSet<quint64> taken;
    for (const QJsonValue& entry : desktops.toArray()) {
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        const auto number = storedNumber(entry.toObject().value(QStringLiteral("number")));
        // A damaged file is dropped whole rather than half trusted.
        if (!name.isString() || name.toString().isEmpty() || !number || *number >= *next
            || numbers.contains(name.toString()) || taken.contains(*number) || numbers.size() >= maximumRemembered) {
            return;
        }
        numbers.insert(name.toString(), *number);
        taken.insert(*number);
    }
    m_numbers = std::move(numbers);
    m_nextNumber = *next;
}

void X11DesktopNumbering::save() const
{
    if (m_statePath.isEmpty()) {
        return;
    }
    QList<std::pair<quint64, QString>> ordered;
    for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
        ordered.append({it.value(), it.key()});
    }
    std::sort(ordered.begin(), ordered.end());
    QJsonArray desktops;
    for (const auto& [number, name] : ordered) {
        desktops.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("number"), static_cast<qint64>(number)}});
    }
    const QJsonObject document{{QStringLiteral("desktops"), desktops},
                               {QStringLiteral("nextNumber"), static_cast<qint64>(m_nextNumber)}};
    try {
        AtomicFileWriter::ensureFolder(QFileInfo(m_statePath).absolutePath());
        AtomicFileWriter::write(m_statePath, JsonTextWriter::write(document, QJsonDocument::Indented));
    } catch (const std::exception&) {
        // The numbers still hold for this run; the next change tries again.
    }
}

} // namespace varnulo
