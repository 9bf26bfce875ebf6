/*
 * Exercises PendingRestoreRecord, a JSON file of toggle names and the Boolean values still owed a
 * restore, along with ShellWord quoting. A new record object is made from the path for every call,
 * so each check goes through the file on disk. The tests cover several rules: add keeps the
 * earliest value per name, remove drops an entry only when it is read back at that value, and the
 * file vanishes once nothing is owed. Symlinks are followed for reading and writing. An unreadable
 * file refuses changes until it is set aside. A generated-operation test compares the record
 * against a plain map.
 */
#include "DiscoveryProbe/PendingRestoreRecord.h"
#include "DiscoveryProbe/ProbeToggle.h"
#include "DiscoveryProbe/ShellWord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/stat.h>

using namespace varnulo;
using Entry = PendingRestoreRecord::Entry;

namespace {

// These must be names ProbeToggle knows, since decode drops a name that is no toggle as
// unreadable, and dock is dereferenced unchecked below.
const QString dock = QStringLiteral("Dock autohide");
const QString menuBar = QStringLiteral("Menu bar autohide");
const QString darkMode = QStringLiteral("Dark Mode");

class PendingRestoreRecordTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
    // A fresh object on every call, on a path whose state folder does not exist yet, so nothing is
    // carried in memory between calls and add must create the folder.
    PendingRestoreRecord record() const { return PendingRestoreRecord(m_folder.filePath(QStringLiteral("state/Pending.json"))); }
    void plant(const QByteArray& bytes) const
    {
        // Creates the folder that add would otherwise make, so raw bytes can be planted exactly
        // where the record reads.
        QDir().mkpath(QFileInfo(record().path()).absolutePath());
        QFile file(record().path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(PendingRestoreRecordTest, KeepsTheEarliestValueAndRemovesOnlyAnEntryReadBackAtItsValue)
{
    EXPECT_EQ(record().entries(), QList<Entry>{});
    ASSERT_TRUE(record().add({dock, true}));
    ASSERT_TRUE(record().add({menuBar, false}));
    // Adding a name that is already owed still succeeds but keeps the first value, so dock stays
    // true.
    ASSERT_TRUE(record().add({dock, false})) << "a later flip of an owed setting";
    EXPECT_EQ(record().entries(), (QList<Entry>{{dock, true}, {menuBar, false}}));
    // Neither group nor others may read the record once it is written.
    EXPECT_EQ(QFileInfo(record().path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // dock is owed true, so reading it back at false leaves the entry in place while the call
    // itself still succeeds.
    ASSERT_TRUE(record().remove(dock, false));
    EXPECT_EQ(record().entries(), (QList<Entry>{{dock, true}, {menuBar, false}})) << "read back at another value";
    ASSERT_TRUE(record().remove(menuBar, false));
    EXPECT_EQ(record().entries(), (QList<Entry>{{dock, true}})) << "the other entry stays";
    ASSERT_TRUE(record().remove(dock, true));
    EXPECT_FALSE(QFileInfo::exists(record().path())) << "nothing owed, no record";
}

// A record kept elsewhere and linked in place (dotfiles) is read and written through the link,
// which stays also when the last entry goes.
TEST_F(PendingRestoreRecordTest, ALinkInItsPlaceIsReadAndWrittenThroughAndStays)
{
    const struct {
        const char* name;
        bool relative;
        bool targetExists;
    } cases[] = {
        {"an absolute link to a record", false, true},
        {"a relative link to a record", true, true},
        {"a link to no record yet", false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("dotfiles"))));
        const QString kept = folder.filePath(QStringLiteral("dotfiles/record.json"));
        if (entry.targetExists) {
            ASSERT_TRUE(PendingRestoreRecord(kept).add({darkMode, true}));
        }
        const QString path = folder.filePath(QStringLiteral("Pending.json"));
        // A relative target resolves against the link's own folder, so dotfiles/record.json
        // reaches the same file as kept.
        ASSERT_TRUE(QFile::link(entry.relative ? QStringLiteral("dotfiles/record.json") : kept, path));
        const PendingRestoreRecord linked(path);
        // A link to a file that does not exist yet reads as an empty record, not as an unreadable
        // one.
        EXPECT_EQ(linked.entry(darkMode), entry.targetExists ? std::optional(Entry{darkMode, true}) : std::nullopt);
        ASSERT_TRUE(linked.add({dock, false}));
        // The write must go through to the target and leave the link itself in place.
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced";
        EXPECT_EQ(PendingRestoreRecord(kept).entry(dock), (Entry{dock, false}));
        ASSERT_TRUE(linked.remove(dock, false));
        // This removes the last entry; the link must survive and read back as an empty but
        // readable record.
        ASSERT_TRUE(linked.remove(darkMode, true));
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the last entry took the link with it";
        const auto contents = linked.read();
        ASSERT_TRUE(contents.has_value());
        EXPECT_TRUE(contents->entries.isEmpty());
        // A further add still lands in the kept file, showing the link kept pointing at it.
        ASSERT_TRUE(linked.add({menuBar, true}));
        EXPECT_EQ(PendingRestoreRecord(kept).entry(menuBar), (Entry{menuBar, true}));
    }
}

TEST_F(PendingRestoreRecordTest, HoldsOnlyToggleNamesAndValuesNeverScripts)
{
    const ProbeToggle& dockToggle = *ProbeToggle::named(dock);
    const struct {
        const char* name;
        QByteArray planted;
        QList<Entry> entries;
        qsizetype unreadable;
    } table[] = {
        {"current form", R"([{"name":"Dock autohide","value":true},{"name":"Dark Mode","value":false}])",
         {{dock, true}, {darkMode, false}}, 0},
        {"earlier form with the toggle's own script",
         "[{\"name\":\"Dock autohide\",\"restoreScript\":\"" + dockToggle.setScript(false).toUtf8().replace("\"", "\\\"") + "\"}]",
         {{dock, false}}, 0},
        {"earlier form with another script",
         R"([{"name":"Dock autohide","restoreScript":"do shell script \"touch /tmp/planted\""}])", {}, 1},
        {"another setting's script under the name",
         R"([{"name":"Dock autohide","restoreScript":"tell application \"System Events\" to tell dock preferences to set autohide menu bar to true"}])",
         {}, 1},
        {"a name that is no toggle", R"([{"name":"Focus","value":true}])", {}, 1},
        {"no Boolean", R"([{"name":"Dark Mode","value":"yes"},{"name":"Dark Mode"}])", {}, 2},
        {"a repeated setting keeps its first value", R"([{"name":"Dark Mode","value":true},{"name":"Dark Mode","value":false}])",
         {{darkMode, true}}, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const std::optional<PendingRestoreRecord::Contents> contents = PendingRestoreRecord::decode(row.planted);
        ASSERT_TRUE(contents.has_value());
        EXPECT_EQ(contents->entries, row.entries);
        EXPECT_EQ(contents->unreadable.size(), row.unreadable);
        // What encode writes must decode to the same entries, including those first read from the
        // earlier script form.
        const auto again = PendingRestoreRecord::decode(PendingRestoreRecord::encode(contents->entries));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->entries, row.entries) << "what is written reads back the same";
    }
    // A top-level object and truncated JSON make decoding fail outright, whereas a bad entry
    // inside an array only counts as unreadable.
    EXPECT_FALSE(PendingRestoreRecord::decode("{}").has_value());
    EXPECT_FALSE(PendingRestoreRecord::decode("[{").has_value());
}

// A record that cannot be read is never written over (it may owe something) and is set aside.
TEST_F(PendingRestoreRecordTest, AnUnreadableRecordRefusesChangesAndCanBeSetAside)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } table[] = {
        {"no JSON", [this](const QString&) { plant("not json"); }},
        {"a FIFO", [](const QString& path) { ::mkfifo(QFile::encodeName(path).constData(), 0600); }},
        {"a link", [](const QString& path) { QFile::link(QStringLiteral("/dev/null"), path); }},
        {"too large", [this](const QString&) { plant("[" + QByteArray(PendingRestoreRecord::maximumSize, ' ') + "]"); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QDir().mkpath(QFileInfo(record().path()).absolutePath());
        row.make(record().path());
        EXPECT_FALSE(record().read().has_value());
        EXPECT_FALSE(record().add({dock, true}));
        EXPECT_FALSE(record().remove(dock, true));
        // The path must end up empty, link included, and the returned name must begin with the
        // path plus .unreadable-.
        const std::optional<QString> aside = record().setAside();
        ASSERT_TRUE(aside.has_value());
        EXPECT_TRUE(aside->startsWith(record().path() + QStringLiteral(".unreadable-")));
        EXPECT_FALSE(QFileInfo::exists(record().path()) || QFileInfo(record().path()).isSymLink());
        EXPECT_TRUE(record().add({dock, true})) << "a fresh record once it is aside";
        // Clears the fresh record so the next row can plant its own kind of file at a free path.
        ASSERT_TRUE(QFile::remove(record().path()));
    }
}

// Random adds, read-backs and failed restores against a plain model: an entry keeps the value
// of the earliest flip still owed and goes only when read back at exactly that value.
TEST_F(PendingRestoreRecordTest, MatchesAPlainModelOverGeneratedOperations)
{
    const QStringList names{dock, menuBar, darkMode};
    // 60 seeds of 30 steps each; the fixed seed plus the traced history make any failure
    // replayable.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        QFile::remove(record().path());
        // model holds the owed value per name, and order keeps first-add order, which entries()
        // must follow.
        QMap<QString, bool> model;
        QStringList order;
        QString history;
        for (int step = 0; step < 30; ++step) {
            const QString name = names.at(std::uniform_int_distribution<int>(0, 2)(random));
            const bool value = std::uniform_int_distribution<int>(0, 1)(random) == 1;
            if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
                history += QStringLiteral(" add %1=%2").arg(name).arg(value);
                ASSERT_TRUE(record().add({name, value}));
                // Only the first add of a name not yet owed enters the model, mirroring the
                // earliest-value rule.
                if (!model.contains(name)) {
                    model.insert(name, value);
                    order.append(name);
                }
            } else {
                history += QStringLiteral(" readBack %1=%2").arg(name).arg(value);
                // remove must succeed even when nothing matches; the model alone decides whether
                // the entry goes.
                ASSERT_TRUE(record().remove(name, value));
                if (model.contains(name) && model.value(name) == value) {
                    model.remove(name);
                    order.removeAll(name);
                }
            }
            QList<Entry> expected;
            for (const QString& kept : order) {
                expected.append({kept, model.value(kept)});
            }
            ASSERT_EQ(record().entries(), expected) << history.toStdString();
            // The file exists exactly when at least one entry is owed.
            ASSERT_EQ(QFileInfo::exists(record().path()), !expected.isEmpty()) << history.toStdString();
        }
    }
}

// The command suggested for a setting still owed is pasted into a shell: whatever the text, the
// shell must read back exactly it, as one word.
TEST(ShellWordTest, TheShellReadsBackExactlyTheQuotedText)
{
    // Fixed cases cover the empty string, a lone quote, doubled quotes with a backslash, command
    // substitution with separators and a newline, and non-ASCII text with glob characters.
    QStringList texts{QString(), QStringLiteral("it's"), QStringLiteral("'"), QStringLiteral("''\\'"),
                      QStringLiteral("tell application \"System Events\" to set autohide of dock preferences to true"),
                      QStringLiteral("$(touch /tmp/x) `id` ; rm -rf ~ \n next line"), QStringLiteral("\u00e9\u6f22 \t*?[a]")};
    std::mt19937 random(7);
    // Random texts are drawn from quotes, backslash, shell metacharacters, newline, tab and a
    // non-ASCII letter.
    const QString alphabet = QStringLiteral("ab '\"\\$`;&|<>()*?[]{}~#!\n\t=%\u00e9");
    for (int i = 0; i < 40; ++i) {
        QString text;
        const int length = std::uniform_int_distribution<int>(0, 24)(random);
        for (int c = 0; c < length; ++c) {
            text.append(alphabet.at(std::uniform_int_distribution<int>(0, static_cast<int>(alphabet.size()) - 1)(random)));
        }
        texts.append(text);
    }
    for (const QString& text : texts) {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf '%s|%s' ") + ShellWord::quoted(text) + QStringLiteral(" end")});
        // Waits up to 10000 ms for the shell; a timeout fails the case.
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), text + QStringLiteral("|end")) << text.toStdString();
    }
}
