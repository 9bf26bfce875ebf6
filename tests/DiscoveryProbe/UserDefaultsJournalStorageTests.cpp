/*
 * Tests how the journal storage writes its journal into the settings file and reads it back. The
 * first test runs every fixture file shape through every kind of file, saving two journals in turn
 * and comparing the bytes before and after. The second feeds journalIn the raw text of a settings
 * file and checks which value, if any, it takes as the journal.
 */
#include "DiscoveryProbe/Host/UserDefaultsJournalStorage.h"

#include "SettingsFileShapes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varnulo {
namespace {

// The key whose line is the one change savedAsWritten allows.
const QString journalKey = QLatin1String(UserDefaultsJournalStorage::defaultsKey);

// The probe stores its journal in the application's settings file, whatever shape the user gave
// it and however it is kept: only the journal's line changes (every other line, comment and key
// stays, a link stays a link, the file keeps its mode), and what was stored reads back, also the
// next time with a journal of the same size.
TEST(UserDefaultsJournalStorage, StoresTheJournalInEveryFileShapeAndChangesNothingElse)
{
    const QByteArray first = R"({"A":{"displayID":"D","displayIndex":0,"isFullscreenByTileLayout":false,"spaceIndexOnDisplay":1,"uuid":"A"}})";
    // Swapping "A" for "B" keeps the length, so the second load can only match if the storage
    // reads the new content rather than the old.
    QByteArray second = first;
    second.replace("\"A\"", "\"B\"");
    for (const test::SettingsFileShape& shape : test::settingsFileShapes()) {
        for (const test::SettingsFileKind kind : test::settingsFileKinds) {
            SCOPED_TRACE(shape.name + ", " + test::nameOf(kind));
            test::SettingsFileFixture fixture(shape, kind);
            if (!fixture.problem().empty()) {
                ADD_FAILURE() << fixture.problem();
                continue;
            }
            UserDefaultsJournalStorage storage(fixture.path());
            const QByteArray before = fixture.bytes();
            // A read-only file must refuse the save and keep every byte.
            if (kind == test::SettingsFileKind::readOnly) {
                EXPECT_FALSE(storage.save(first));
                EXPECT_EQ(fixture.bytes(), before);
                continue;
            }
            ASSERT_TRUE(storage.save(first));
            const QByteArray after = fixture.bytes();
            EXPECT_EQ(storage.load(), first);
            EXPECT_EQ(test::savedAsWritten(before, after, {{journalKey, first}}), std::nullopt)
                << "before:\n" << test::visible(before) << "\nafter:\n" << test::visible(after);
            EXPECT_EQ(fixture.pathIsLink(), kind == test::SettingsFileKind::link);
            // A file that already existed keeps the mode it started with, and one the save creates
            // gets 0600.
            EXPECT_EQ(fixture.mode(), shape.exists ? fixture.modeAtStart() : mode_t(0600));

            ASSERT_TRUE(storage.save(second));
            EXPECT_EQ(storage.load(), second) << "a journal of the same size was read as the one before";
            EXPECT_EQ(test::savedAsWritten(after, fixture.bytes(), {{journalKey, second}}), std::nullopt);
        }
    }
}

TEST(UserDefaultsJournalStorage, ReadsTheJournalAsQSettingsStoresIt)
{
    // Each case gives a settings text and the journal journalIn should find. Only a @ByteArray
    // value counts, under [General] or before any section, and its escapes are decoded (\0, \x31,
    // \xc3\xa9 give four bytes). Plain text or a key in another section gives none, a key
    // swallowed by an open quote on the line before is no key, and of two keys the last wins.
    const struct {
        const char* name;
        QByteArray text;
        std::optional<QByteArray> journal;
    } cases[] = {
        {"as QSettings writes it", "[General]\ndiscoveryProbeSpaceIdentityJournal=\"@ByteArray({\\\"A\\\":1,\\\"B\\\":2})\"\n",
         QByteArray("{\"A\":1,\"B\":2}")},
        {"escaped bytes", "discoveryProbeSpaceIdentityJournal=@ByteArray(\\0\\x31\\xc3\\xa9)\n", QByteArray("\0" "1\xC3\xA9", 4)},
        {"text, not bytes", "discoveryProbeSpaceIdentityJournal={}\n", std::nullopt},
        {"in another section", "[Other]\ndiscoveryProbeSpaceIdentityJournal=@ByteArray({})\n", std::nullopt},
        {"taken in by an open quote", "note=\"27\ndiscoveryProbeSpaceIdentityJournal=@ByteArray({})\n", std::nullopt},
        {"the last of two", "discoveryProbeSpaceIdentityJournal=@ByteArray(1)\ndiscoveryProbeSpaceIdentityJournal=@ByteArray(2)\n",
         QByteArray("2")},
        {"none", "[General]\nautomationPaused=true\n", std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(UserDefaultsJournalStorage::journalIn(entry.text), entry.journal);
    }
}

} // namespace
} // namespace varnulo
