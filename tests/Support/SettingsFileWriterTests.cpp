/*
 * Tests SettingsFileWriter, which saves keys into a hand-edited INI file and returns the new text,
 * the edits made and any failure. Results are compared with QSettings' own reading of the same
 * bytes. Fixed shapes, exact byte cases, a file that must not be written, and random files with
 * random saves all check the same rules. The save must read back as saved, every other byte must
 * stay, and edits may only replace whole values or insert whole lines. A failed save must leave
 * the file untouched. SettingsFileText::encodedValue is checked separately against QSettings'
 * output, because the edit checks build expected text from it.
 */
#include "Support/SettingsFileReading.h"
#include "Support/SettingsFileText.h"
#include "Support/SettingsFileWriter.h"

#include "SettingsFileShapes.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// These are Varnulo's six own keys; the saves and the random files draw keys from this list.
const QStringList sixKeys = {QStringLiteral("onboardingCompleted"), QStringLiteral("crashReportingEnabled"),
                             QStringLiteral("automationPaused"), QStringLiteral("advancedModeEnabled"),
                             QStringLiteral("postSwitchDelayMilliseconds"), QStringLiteral("menuBarDisplayMode")};
// A seventh key, which is only ever saved on its own with a byte-array value.
const QString journalKey = QStringLiteral("discoveryProbeSpaceIdentityJournal");

// Why the writer's edits of `before` break the rule; none when they keep it. Applied to `before`
// they give `after` exactly; a replaced span is the whole value QSettings reads for one of the
// keys (a marker in its place reads as that key's value, and nothing else changes); an inserted
// text is whole lines of the saved keys, with a "[General]" header at most.
std::optional<std::string> editsKeepTheRest(const QByteArray& before, const QByteArray& after,
                                            const QList<SettingsFileText::Edit>& edits,
                                            const QList<SettingsFileWriter::Value>& values)
{
    // If the edits do not rebuild the written text exactly, the check fails before any single edit
    // is judged.
    if (SettingsFileText::applied(before, edits) != after) {
        return "the edits do not give the written text";
    }
    // This is QSettings' reading of the text before the save; every marked reading is compared
    // with it.
    const auto old = SettingsFileReading::ofText(before);
    // Whether `key`'s value as QSettings reads it is just the edit's old span.
    const auto isValueOf = [&](const SettingsFileText::Edit& edit, const QString& key) {
        // The old span is replaced by a plain marker word. The span counts as `key`'s whole value
        // only if QSettings then reads the marker for `key`, finds the same set of keys, and reads
        // every other value unchanged.
        const QByteArray marked = before.left(edit.offset) + "VarnuloMarker" + before.mid(edit.offset + edit.length);
        const auto read = SettingsFileReading::ofText(marked);
        QMap<QString, QVariant> expected = old->values;
        expected.insert(key, QStringLiteral("VarnuloMarker"));
        // `expected` already holds `key`. A differing key set therefore means the marked span
        // reached beyond one value, or the marked text no longer reads at all.
        if (!read || read->values.keys() != expected.keys()) {
            return false;
        }
        return std::all_of(expected.keyValueBegin(), expected.keyValueEnd(), [&](const auto& entry) {
            return SettingsFileReading::sameValue(read->values.value(entry.first), entry.second);
        });
    };
    for (const SettingsFileText::Edit& edit : edits) {
        // An edit passes as a value change when its text is the encoding of some saved value and
        // its old span is that key's whole value.
        if (std::any_of(values.cbegin(), values.cend(), [&](const SettingsFileWriter::Value& v) {
                return SettingsFileText::encodedValue(v.value) == edit.text && isValueOf(edit, v.key);
            })) {
            continue;
        }
        // Every other edit must be a pure insertion; replacing text that is not a value fails the
        // check.
        if (edit.length != 0) {
            return "the edit at " + std::to_string(edit.offset) + " replaces more than a value";
        }
        // The allowed insertion is an optional line end, at most one [General] header line, then
        // one or more whole `key=encoded value` lines of the saved keys, each with its line end,
        // and an optional extra line end. For a save of automationPaused=true,
        // `\n[General]\nautomationPaused=true\n` matches.
        QString allowed = QStringLiteral("(\\r\\n|\\r|\\n)?(\\[General\\](\\r\\n|\\r|\\n))?((");
        QStringList keys;
        for (const SettingsFileWriter::Value& v : values) {
            // Keys and encoded values are escaped so that their characters match literally.
            keys.append(QRegularExpression::escape(v.key + QLatin1Char('=')
                                                   + QString::fromLatin1(SettingsFileText::encodedValue(v.value))));
        }
        allowed += keys.join(QLatin1Char('|')) + QStringLiteral(")(\\r\\n|\\r|\\n))+(\\r\\n|\\r|\\n)?");
        // The pattern is anchored, so the whole inserted text must match, not only a part of it.
        if (!QRegularExpression(QRegularExpression::anchoredPattern(allowed)).match(QString::fromLatin1(edit.text)).hasMatch()) {
            return "the insertion at " + std::to_string(edit.offset) + " holds more than the keys: " + edit.text.toStdString();
        }
    }
    return std::nullopt;
}

// Turns key/value pairs into the writer's Value list, keeping their order.
QList<SettingsFileWriter::Value> valuesOf(const QList<std::pair<QString, QVariant>>& pairs)
{
    QList<SettingsFileWriter::Value> values;
    for (const auto& [key, value] : pairs) {
        values.append({key, value});
    }
    return values;
}

// The saves every program makes: one setting of Varnulo's (added when the file lacks it, changed
// when it has it), all six at once (a save of the settings store), the probe's journal.
QList<std::pair<std::string, QList<std::pair<QString, QVariant>>>> saves()
{
    QList<std::pair<std::string, QList<std::pair<QString, QVariant>>>> result;
    // There is one text value per key in sixKeys, matched by position; the delay is the text
    // "1234", not a number.
    const QList<QVariant> values = {QStringLiteral("true"), QStringLiteral("false"), QStringLiteral("true"),
                                    QStringLiteral("true"), QStringLiteral("1234"), QStringLiteral("iconAndDesktopNumber")};
    QList<std::pair<QString, QVariant>> all;
    for (qsizetype i = 0; i < sixKeys.size(); ++i) {
        result.append({sixKeys.at(i).toStdString(), {{sixKeys.at(i), values.at(i)}}});
        all.append({sixKeys.at(i), values.at(i)});
    }
    // Eight saves in all: each key alone, then all six together, then the journal.
    result.append({"all six", all});
    // The journal value is a byte array whose JSON text holds quotes, a backslash, ';', ',' and
    // '=', all special in a settings line.
    result.append({"the journal", {{journalKey, QByteArray("{\"B\":{\"uuid\":\"B\",\"note\":\"27\\\" \\\\ ;,=\"}}")}}});
    return result;
}

} // namespace

// Every save of a hand-edited file reads back as saved through QSettings, and every byte of the
// user's that did not change stays: in every shape, kept every way. A read-only file is not
// written and says why; a link stays a link; the file keeps its mode.
TEST(SettingsFileWriter, EverySaveReadsBackAsSavedAndKeepsEveryOtherByte)
{
    // Every shape, every kind of file and every save is tried, each on a fresh fixture.
    for (const SettingsFileShape& shape : settingsFileShapes()) {
        for (const SettingsFileKind kind : settingsFileKinds) {
            for (const auto& [saveName, saved] : saves()) {
                SCOPED_TRACE(shape.name + ", " + nameOf(kind) + ", saving " + saveName);
                SettingsFileFixture fixture(shape, kind);
                // A fixture that could not be built is reported and its case skipped, so one
                // broken shape does not stop the others.
                if (!fixture.problem().empty()) {
                    ADD_FAILURE() << fixture.problem();
                    continue;
                }
                const QByteArray before = fixture.bytes();
                const QList<SettingsFileWriter::Value> values = valuesOf(saved);
                const SettingsFileWriter::Result result = SettingsFileWriter::write(fixture.path(), values, 1 << 20);
                const QByteArray after = fixture.bytes();
                if (kind == SettingsFileKind::readOnly) {
                    EXPECT_TRUE(result.failure.has_value());
                    EXPECT_EQ(after, before);
                    continue;
                }
                ASSERT_EQ(result.failure, std::nullopt) << before.toStdString();
                // The returned text must be exactly what now lies in the file.
                EXPECT_EQ(result.text, after);
                const std::optional<std::string> broken = savedAsWritten(before, after, saved);
                EXPECT_EQ(broken, std::nullopt) << "before:\n" << before.toStdString() << "\nafter:\n" << after.toStdString();
                // Besides reading back, the returned edits must rebuild `after` from `before` and
                // change nothing but values and whole inserted lines.
                const std::optional<std::string> editsBroken = editsKeepTheRest(before, after, result.edits, values);
                EXPECT_EQ(editsBroken, std::nullopt) << "before:\n" << before.toStdString() << "\nafter:\n" << after.toStdString();
                EXPECT_EQ(fixture.pathIsLink(), kind == SettingsFileKind::link);
                // An existing file keeps the mode it started with; a file that the save creates
                // gets 0600.
                EXPECT_EQ(fixture.mode(), shape.exists ? fixture.modeAtStart() : mode_t(0600));

                // Saved again with the same values: nothing to change, the file is left alone.
                struct stat first {};
                ::stat(QFile::encodeName(fixture.file()).constData(), &first);
                const SettingsFileWriter::Result again = SettingsFileWriter::write(fixture.path(), values, 1 << 20);
                struct stat second {};
                ::stat(QFile::encodeName(fixture.file()).constData(), &second);
                EXPECT_EQ(again.failure, std::nullopt);
                EXPECT_TRUE(again.edits.isEmpty());
                EXPECT_EQ(fixture.bytes(), after);
                // Compares inodes: a rewrite through a renamed replacement file would give the
                // file a new inode even with identical bytes.
                EXPECT_EQ(second.st_ino, first.st_ino) << "an unchanged file was replaced";
            }
        }
    }
}

// The cases the issue was seen with, by their exact bytes.
TEST(SettingsFileWriter, KeepsAValuesLineAroundItAndPlacesNewKeysWhereTheyReadBack)
{
    // After an open quote, the new key goes straight after the header instead of at the end. After
    // a trailing backslash with no header, it goes at the top with its own header and a blank
    // line. With a repeated key, only the later line, the one QSettings takes, is edited. A value
    // left empty at the very end gets a line end before the added key.
    const struct {
        const char* name;
        QByteArray text;
        QList<std::pair<QString, QVariant>> saved;
        QByteArray expected;
    } cases[] = {
        {"a comment after a changed value",
         "automationPaused=false ; keep running, see notes.txt\n",
         {{QStringLiteral("automationPaused"), QStringLiteral("true")}},
         "automationPaused=true ; keep running, see notes.txt\n"},
        {"an unchanged value with spacing, a comment and quotes",
         "postSwitchDelayMilliseconds = 4000 ; my hand value\nmenuBarDisplayMode=\"iconOnly\"\nautomationPaused=false\n",
         {{QStringLiteral("postSwitchDelayMilliseconds"), QStringLiteral("4000")},
          {QStringLiteral("menuBarDisplayMode"), QStringLiteral("iconOnly")},
          {QStringLiteral("automationPaused"), QStringLiteral("true")}},
         "postSwitchDelayMilliseconds = 4000 ; my hand value\nmenuBarDisplayMode=\"iconOnly\"\nautomationPaused=true\n"},
        {"after an open quote: straight after the header",
         "[General]\nnote=my 27\" screen\n",
         {{QStringLiteral("automationPaused"), QStringLiteral("true")}},
         "[General]\nautomationPaused=true\nnote=my 27\" screen\n"},
        {"after a backslash without a header: at the top",
         "note=C:\\",
         {{QStringLiteral("automationPaused"), QStringLiteral("true")}},
         "[General]\nautomationPaused=true\n\nnote=C:\\"},
        {"CR-only line ends: each line is one",
         "[General]\rautomationPaused=false\rnote=x\r",
         {{QStringLiteral("automationPaused"), QStringLiteral("true")}, {QStringLiteral("onboardingCompleted"), QStringLiteral("true")}},
         "[General]\rautomationPaused=true\rnote=x\ronboardingCompleted=true\r"},
        {"repeated keys: the line QSettings takes",
         "automationPaused=true\nautomationPaused=false\n",
         {{QStringLiteral("automationPaused"), QStringLiteral("true")}},
         "automationPaused=true\nautomationPaused=true\n"},
        {"an empty value at the very end",
         "note=1\nautomationPaused=",
         {{QStringLiteral("automationPaused"), QStringLiteral("true")}, {QStringLiteral("onboardingCompleted"), QStringLiteral("true")}},
         "note=1\nautomationPaused=true\nonboardingCompleted=true\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test.text);
        file.close();
        const SettingsFileWriter::Result result = SettingsFileWriter::write(path, valuesOf(test.saved), 1 << 20);
        EXPECT_EQ(result.failure, std::nullopt);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The whole file is compared, so any byte moved, added or lost outside the expected edit
        // fails the case.
        EXPECT_EQ(file.readAll(), test.expected);
    }
}

// A text that QSettings would not read back as written is never put in the file's place.
TEST(SettingsFileWriter, ATextThatWouldNotReadBackIsNotWritten)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
    const QByteArray text = "[General]\nnote=mine\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // A lone surrogate has no UTF-8 form: whatever is written reads back as something else.
    const QString unwritable = QStringLiteral("a") + QChar(char16_t(0xD800));
    const SettingsFileWriter::Result result
        = SettingsFileWriter::write(path, {{QStringLiteral("note2"), unwritable}}, 1 << 20);
    ASSERT_TRUE(result.failure.has_value());
    EXPECT_TRUE(result.failure->contains(QStringLiteral("would not read back as saved"))) << result.failure->toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), text);
    // Hidden files are listed too, so a dot-named temporary file left by the failed save would
    // show up.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Varnulo.conf")})
        << "a temporary file was left behind";
}

// The writer's values are what QSettings itself writes, for any text and any bytes.
TEST(SettingsFileText, EncodesValuesAsQSettingsWritesThem)
{
    // A fresh seed is drawn each run, and the trace prints it so that a failing run can be
    // repeated.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The alphabet mixes characters that are special in settings lines, control characters, line
    // ends and non-ASCII text.
    const QString alphabet = QStringLiteral(" ;,=\"\\@abcf019\t\n\r\x01\x7f\u00e9\u4e2d[]%#");
    QTemporaryDir folder;
    for (int round = 0; round < 300; ++round) {
        QVariant value;
        const int length = int(random() % 12);
        // Even rounds try text, and every fourteenth round adds a character outside the Basic
        // Multilingual Plane, which UTF-16 holds as a surrogate pair. Odd rounds try arbitrary
        // bytes.
        if (round % 2 == 0) {
            QString text;
            for (int i = 0; i < length; ++i) {
                text += alphabet.at(qsizetype(random() % alphabet.size()));
            }
            if (round % 7 == 0) {
                text += QString::fromUcs4(U"\U0001F600");
            }
            value = text;
        } else {
            QByteArray bytes;
            for (int i = 0; i < length; ++i) {
                bytes += char(random() % 256);
            }
            value = bytes;
        }
        const QString path = folder.filePath(QStringLiteral("written-%1.ini").arg(round));
        {
            // The scope ends the QSettings object so its file is written out before it is read
            // below.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("v"), value);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The file must be exactly the header, `v=`, the encoded value and one \n.
        EXPECT_EQ(written, "[General]\nv=" + SettingsFileText::encodedValue(value) + '\n')
            << "value " << value.toString().toStdString() << " / " << value.toByteArray().toHex().toStdString();
    }
}

namespace {

// Pieces of hand-written settings files: what people write, and what QSettings reads oddly.
const char* const userLines[] = {
    "; a comment", "# hash=not a comment", "", "   ", "[General]", "[general]", "[ General ]", "[Other]", "[%General]",
    "[Gen%65ral]", "note=hello", "note = spaced ; with a comment", "note=\"quoted; with = and ,\"", "list=a, b",
    "note=my 27\" screen", "path=C:\\", "note=abc\\", "empty=", "=no key", "no equals", "bytes=@ByteArray(x\\0y)",
    "weird\\key=1", "key%41=2", "  indented=3  ", "a=1;b=2", "\"quoted key\"=4", "[Unclosed", "x=@Invalid()",
};
// The last two run on over their line end.
const char* const ownForms[] = {"%1=%2", "%1 = %2 ; mine", "%1=\"%2\"", "%1=%2;c", "  %1\t=\t%2  ", "%1=", "%1=x,y",
                                "%1=\"open", "%1=%2\\"};
// This is the first runaway index in ownForms, so it must follow those two forms if the array
// changes.
constexpr std::size_t runawayForms = 7;

// A file and whether one of Varnulo's values in it may run on over its line end.
struct RandomFile {
    QByteArray text;
    bool runaway = false;
};

RandomFile randomFile(std::mt19937& random)
{
    static const QByteArray endings[] = {"\n", "\r\n", "\r"};
    // One line ending is picked per file, and one file in eight instead picks among all three line
    // by line.
    const QByteArray ending = endings[random() % 3];
    const bool mixed = random() % 8 == 0;
    RandomFile file;
    QByteArray& text = file.text;
    // One file in ten starts with a fixed three-byte prefix before its first line.
    text = random() % 10 == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    // A file has up to eleven lines; with zero lines it is empty, or holds only the prefix.
    const int lines = int(random() % 12);
    for (int i = 0; i < lines; ++i) {
        QByteArray line;
        // A third of the lines are one of Varnulo's keys in one of ownForms with the value true,
        // and a sixth of those use the journal key. The rest come from userLines.
        if (random() % 3 == 0) {
            const QString key = random() % 6 == 0 ? journalKey : sixKeys.at(qsizetype(random() % sixKeys.size()));
            const std::size_t form = random() % std::size(ownForms);
            file.runaway = file.runaway || form >= runawayForms;
            line = QString::fromLatin1(ownForms[form]).replace(QStringLiteral("%1"), key).replace(QStringLiteral("%2"), QStringLiteral("true")).toUtf8();
        } else {
            line = userLines[random() % std::size(userLines)];
        }
        text += line;
        // Every line but the last gets an ending; the last gets one three times in four, so some
        // files end without a line end.
        if (i + 1 < lines || random() % 4 != 0) {
            text += mixed ? endings[random() % 3] : ending;
        }
    }
    return file;
}

QList<std::pair<QString, QVariant>> randomSave(std::mt19937& random)
{
    // The four display modes that a save may pick for menuBarDisplayMode.
    static const char* const modes[] = {"iconOnly", "iconAndDesktopName", "iconAndDesktopNumber", "iconDesktopNumberAndName"};
    // One save in five is the journal alone, with up to 39 bytes.
    if (random() % 5 == 0) {
        QByteArray bytes;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) {
            // A third of the bytes are fully random. The rest come from the literal, whose index 0
            // to 12 covers its twelve characters and its closing zero byte.
            bytes += char(random() % 3 == 0 ? random() % 256 : "{}\":,AB 0\\;="[random() % 13]);
        }
        return {{journalKey, bytes}};
    }
    QList<std::pair<QString, QVariant>> saved;
    // Each of the six keys joins the save with odds of one in two, so a save may hold no keys at
    // all.
    for (const QString& key : sixKeys) {
        if (random() % 2 == 0) {
            continue;
        }
        QString value;
        if (key == QLatin1String("postSwitchDelayMilliseconds")) {
            // Delays run from 0 to 10000.
            value = QString::number(random() % 10001);
        } else if (key == QLatin1String("menuBarDisplayMode")) {
            value = QLatin1String(modes[random() % 4]);
        } else {
            value = random() % 2 ? QStringLiteral("true") : QStringLiteral("false");
        }
        saved.append({key, value});
    }
    return saved;
}

} // namespace

// Random hand-written files and random saves, each step compared with QSettings' own reading:
// every save reads back as saved, keeps every other key and line, and only edits values and adds
// whole lines. It succeeds (a place for new keys always reads back) unless a value of Varnulo's
// runs on over its line end, and then the file stays as it was.
TEST(SettingsFileWriter, RandomFilesAndSavesReadBackAsQSettingsReadsThem)
{
    // Seeded like the encoding test, and the trace gives the seed so that a failure can be
    // replayed.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Varnulo.conf"));
    // 150 random files, each saved three times in a row.
    for (int round = 0; round < 150; ++round) {
        const RandomFile start = randomFile(random);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(start.text);
        file.close();
        // `before` follows the file, so each step edits the writer's own output from the step
        // before.
        QByteArray before = start.text;
        for (int step = 0; step < 3; ++step) {
            const QList<std::pair<QString, QVariant>> saved = randomSave(random);
            const QList<SettingsFileWriter::Value> values = valuesOf(saved);
            const SettingsFileWriter::Result result = SettingsFileWriter::write(path, values, 1 << 20);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray after = file.readAll();
            file.close();
            // The failure message holds the round, the step, the text before and the save, enough
            // to rebuild the case.
            std::string context = "round " + std::to_string(round) + " step " + std::to_string(step) + "\nbefore:\n"
                + visible(before) + "\nQSettings read:\n" + qsettingsReading(before).toStdString() + "saving:";
            for (const auto& [key, value] : saved) {
                context += " " + key.toStdString() + "=" + SettingsFileText::encodedValue(value).toStdString();
            }
            // A failure is accepted only for a file that started with a runaway line, and then the
            // file must be unchanged; the round then ends.
            if (result.failure && start.runaway) {
                ASSERT_EQ(after, before) << context;
                break;
            }
            // Any other failure ends the test, including one for a file without a runaway line.
            ASSERT_EQ(result.failure, std::nullopt) << context;
            ASSERT_EQ(savedAsWritten(before, after, saved), std::nullopt) << context << "\nafter:\n" << visible(after);
            ASSERT_EQ(editsKeepTheRest(before, after, result.edits, values), std::nullopt)
                << context << "\nafter:\n" << visible(after);
            before = after;
        }
    }
}
