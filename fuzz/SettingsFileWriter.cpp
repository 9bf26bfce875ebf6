// The settings file writer: whatever a hand-edited Varnulo.conf holds, a save it reports reads back
// through QSettings with the saved keys as saved and every other key as before, and it changed
// only those keys' values and added whole lines of them; a refused save leaves the file as it was.
// Input: a byte choosing the saved keys (one bit each for the six settings and the probe's
// journal), a byte choosing their values, the journal's length, then the journal and the file.
#include "FuzzSupport.h"
#include "Support/SettingsFileReading.h"
#include "Support/SettingsFileText.h"
#include "Support/SettingsFileWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

using namespace varnulo;

namespace {

QList<SettingsFileWriter::Value> savedValues(const QByteArray& input, QByteArray& text)
{
    static const char* const keys[] = {"onboardingCompleted", "crashReportingEnabled", "automationPaused",
                                       "advancedModeEnabled", "postSwitchDelayMilliseconds", "menuBarDisplayMode"};
    static const char* const modes[] = {"iconOnly", "iconAndDesktopNumber", "iconAndDesktopName", "iconDesktopNumberAndName"};
    const quint8 which = input.size() > 0 ? quint8(input.at(0)) : 0;
    const quint8 how = input.size() > 1 ? quint8(input.at(1)) : 0;
    const qsizetype journalLength = input.size() > 2 ? quint8(input.at(2)) % 64 : 0;
    const QByteArray journal = input.mid(3, journalLength);
    text = input.mid(3 + journalLength);
    QList<SettingsFileWriter::Value> values;
    for (int i = 0; i < 6; ++i) {
        if (!(which & (1 << i))) {
            continue;
        }
        QString value = (how >> i) & 1 ? QStringLiteral("true") : QStringLiteral("false");
        if (i == 4) {
            value = QString::number(how * 39);
        } else if (i == 5) {
            value = QLatin1String(modes[how % 4]);
        }
        values.append({QLatin1String(keys[i]), value});
    }
    if (which & 0x40) {
        values.append({QStringLiteral("discoveryProbeSpaceIdentityJournal"), journal});
    }
    return values;
}

QVariant asRead(const QVariant& value)
{
    return value.typeId() == QMetaType::QByteArray ? value : QVariant(value.toString());
}

bool sameValues(const QMap<QString, QVariant>& a, const QMap<QString, QVariant>& b)
{
    return a.keys() == b.keys() && std::all_of(a.keyValueBegin(), a.keyValueEnd(), [&](const auto& entry) {
               return SettingsFileReading::sameValue(entry.second, b.value(entry.first));
           });
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    QByteArray before;
    const QList<SettingsFileWriter::Value> values = savedValues(fuzzBytes(data, size), before);
    const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(before) == before.size());
    }
    const SettingsFileWriter::Result result = SettingsFileWriter::write(path, values, 1 << 20);
    const QByteArray after = contents(path);
    if (result.failure) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    FUZZ_CHECK(after == result.text);

    // QSettings reads the saved keys as saved and every other key as before.
    const auto old = SettingsFileReading::ofText(before);
    const auto now = SettingsFileReading::ofText(after);
    FUZZ_CHECK(old && now);
    FUZZ_CHECK(now->status == QSettings::NoError || now->status == old->status);
    QMap<QString, QVariant> expected = old->values;
    for (const SettingsFileWriter::Value& value : values) {
        expected.insert(value.key, asRead(value.value));
    }
    FUZZ_CHECK(sameValues(now->values, expected));

    // Only values of the saved keys changed, and whole lines of them were added.
    FUZZ_CHECK(SettingsFileText::applied(before, result.edits) == after);
    FUZZ_CHECK(!result.edits.isEmpty() || after == before);
    QStringList lines;
    for (const SettingsFileWriter::Value& value : values) {
        lines.append(QRegularExpression::escape(value.key + QLatin1Char('=')
                                                + QString::fromLatin1(SettingsFileText::encodedValue(value.value))));
    }
    static const QString end = QStringLiteral("(\\r\\n|\\r|\\n)");
    const QRegularExpression addedLines(QRegularExpression::anchoredPattern(
        end + QStringLiteral("?(\\[General\\]") + end + QStringLiteral(")?((") + lines.join(QLatin1Char('|'))
        + QStringLiteral(")") + end + QStringLiteral(")+") + end + QStringLiteral("?")));
    for (const SettingsFileText::Edit& edit : result.edits) {
        // A value: a marker in its place is what QSettings reads for one saved key, and only that.
        const QByteArray marked = before.left(edit.offset) + "VarnuloMarker" + before.mid(edit.offset + edit.length);
        const auto read = SettingsFileReading::ofText(marked);
        FUZZ_CHECK(read);
        const bool isValue = std::any_of(values.cbegin(), values.cend(), [&](const SettingsFileWriter::Value& value) {
            QMap<QString, QVariant> withMarker = old->values;
            withMarker.insert(value.key, QStringLiteral("VarnuloMarker"));
            return SettingsFileText::encodedValue(value.value) == edit.text && sameValues(read->values, withMarker);
        });
        FUZZ_CHECK(isValue || (edit.length == 0 && addedLines.match(QString::fromLatin1(edit.text)).hasMatch()));
    }
    return 0;
}
