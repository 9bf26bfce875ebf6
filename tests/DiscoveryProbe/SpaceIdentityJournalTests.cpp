/*
 * Tests SpaceIdentityJournal, which compares each sample of Space identity records with the one
 * kept in a SpaceIdentityJournalStoring and writes the new sample back. MemoryJournalStorage keeps
 * the store in memory so tests can preset its bytes, count saves, make saves fail or mark it
 * unavailable. diff returns a header line with the reason and both counts, then lines for new,
 * missing and changed identities; keyed turns a record list into the map that save and load
 * exchange.
 */
#include "DiscoveryProbe/SpaceIdentityJournal.h"
#include "ProbeFixtures.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace varnulo;
using namespace varnulo::test;

namespace {

// All records sit on one display and set the per-display and global desktop numbers to the same
// value, so those fields change together.
SpaceIdentityRecord record(const QString& uuid, std::optional<quint64> managedID, qint64 spaceIndex,
                           std::optional<qint64> desktopNumber)
{
    SpaceIdentityRecord entry;
    entry.uuid = uuid;
    entry.managedID = managedID;
    entry.displayID = QStringLiteral("DISPLAY");
    entry.spaceIndexOnDisplay = spaceIndex;
    entry.desktopNumberOnDisplay = desktopNumber;
    entry.globalRegularDesktopNumber = desktopNumber;
    entry.type = 0;
    return entry;
}

} // namespace

TEST(SpaceIdentityJournal, DiffReportsNewMissingAndChangedIdentities)
{
    // cMoved is C one position earlier, aGainsNumber is A before it had a managed ID, and
    // bFullscreen is B moved to another display and made fullscreen.
    const auto a = record(QStringLiteral("A"), 1, 1, 1);
    const auto b = record(QStringLiteral("B"), 2, 2, 2);
    const auto c = record(QStringLiteral("C"), 3, 3, 3);
    auto cMoved = record(QStringLiteral("C"), 3, 2, 2);
    auto aGainsNumber = record(QStringLiteral("A"), std::nullopt, 1, 1);
    auto bFullscreen = b;
    bFullscreen.isFullscreenByTileLayout = true;
    bFullscreen.displayID = QStringLiteral("OTHER");

    struct Case {
        const char* name;
        QList<SpaceIdentityRecord> previous;
        QList<SpaceIdentityRecord> current;
        QStringList expected;
    };
    // New and missing UUIDs are listed sorted, so b,a becomes A,B. A changed identity lists each
    // differing field as old->new joined by semicolons, with nil for an absent value; with no
    // difference only the header line appears.
    const std::vector<Case> cases{
        {"first sample", {}, {b, a},
         {QStringLiteral("Identity journal: reason=r previous=0 current=2"), QStringLiteral("Identity journal new UUIDs=A,B")}},
        {"nothing changed", {a, b}, {a, b}, {QStringLiteral("Identity journal: reason=r previous=2 current=2")}},
        {"desktop before it removed", {a, b, c}, {a, cMoved},
         {QStringLiteral("Identity journal: reason=r previous=3 current=2"), QStringLiteral("Identity journal missing UUIDs=B"),
          QStringLiteral("Identity journal changed uuid=C spaceIndexOnDisplay 3->2; desktopNumberOnDisplay 3->2; "
                         "globalRegularDesktopNumber 3->2")}},
        {"gains a number", {aGainsNumber}, {a},
         {QStringLiteral("Identity journal: reason=r previous=1 current=1"),
          QStringLiteral("Identity journal changed uuid=A managedID nil->1")}},
        {"display and flag change", {b}, {bFullscreen},
         {QStringLiteral("Identity journal: reason=r previous=1 current=1"),
          QStringLiteral("Identity journal changed uuid=B displayID DISPLAY->OTHER; fullscreenByTileLayout false->true")}},
        {"empty sample", {a, b}, {},
         {QStringLiteral("Identity journal: reason=r previous=2 current=0"), QStringLiteral("Identity journal missing UUIDs=A,B")}},
    };
    for (const Case& c : cases) {
        auto storage = std::make_shared<MemoryJournalStorage>();
        const SpaceIdentityJournal journal(storage);
        // The previous sample is seeded through save; diff must then report against it and leave
        // the current sample stored.
        ASSERT_TRUE(journal.save(SpaceIdentityJournal::keyed(c.previous))) << c.name;
        EXPECT_EQ(journal.diff(c.current, QStringLiteral("r")), c.expected) << c.name;
        EXPECT_EQ(journal.load(), SpaceIdentityJournal::keyed(c.current)) << c.name;
    }
}

TEST(SpaceIdentityJournal, SavesEverySampleAndSurvivesBadStoredValues)
{
    auto storage = std::make_shared<MemoryJournalStorage>();
    const SpaceIdentityJournal journal(storage);
    const auto a = record(QStringLiteral("A"), 1, 1, 1);
    // Each stored value cannot serve as a previous sample: not JSON, not an object, an entry with
    // only a uuid, and an entry with a fractional displayIndex. In every case the previous sample
    // counts as empty and A is new.
    for (const QByteArray& stored : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"A":{"uuid":"A"}})"),
                                     QByteArray(R"({"A":{"uuid":"A","displayID":"D","displayIndex":0.5,)"
                                                R"("spaceIndexOnDisplay":1,"isFullscreenByTileLayout":false}})")}) {
        storage->stored = stored;
        EXPECT_EQ(journal.diff({a}, QStringLiteral("r")),
                  (QStringList{QStringLiteral("Identity journal: reason=r previous=0 current=1"),
                               QStringLiteral("Identity journal new UUIDs=A")}))
            << stored.toStdString();
    }
    // A save happens on every diff, even when nothing changed.
    const int savesBefore = storage->saves;
    journal.diff({a}, QStringLiteral("again"));
    EXPECT_EQ(storage->saves, savesBefore + 1) << "an unchanged sample is stored too";
}

// A store that cannot be used is said once; the samples of the run are still compared with
// each other instead of every desktop being reported as new every time.
TEST(SpaceIdentityJournal, AnUnusableStoreIsSaidOnceAndTheRunComparesWithItself)
{
    const auto a = record(QStringLiteral("A"), 1, 1, 1);
    const auto b = record(QStringLiteral("B"), 2, 2, 2);
    // The store is unusable either because it gives a reason up front or because every save fails.
    // Either way the warning appears once in the first diff, and the second diff compares with the
    // first sample held in memory, so A and B are not reported new again.
    const struct {
        const char* name;
        std::optional<QString> unavailable;
        bool failSaves;
        QString said;
    } table[] = {
        {"not a regular file", QStringLiteral("/c/Varnulo.conf is not a regular file"), false,
         u"Identity journal unavailable: /c/Varnulo.conf is not a regular file. Samples are compared within this run only."_s},
        {"cannot be stored", std::nullopt, true,
         u"Identity journal could not be stored. Samples are compared within this run only."_s},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto storage = std::make_shared<MemoryJournalStorage>();
        storage->unavailable = row.unavailable;
        storage->failSaves = row.failSaves;
        const SpaceIdentityJournal journal(storage);
        const QStringList first = journal.diff({a, b}, QStringLiteral("one"));
        EXPECT_EQ(first.count(row.said), 1) << first.join(u'\n').toStdString();
        const QStringList second = journal.diff({a, b}, QStringLiteral("two"));
        EXPECT_EQ(second, QStringList{QStringLiteral("Identity journal: reason=two previous=2 current=2")});
        // A store that gives a reason is never saved to; a store whose saves fail is still tried.
        if (row.unavailable) {
            EXPECT_EQ(storage->saves, 0) << "an unusable store is not touched";
        }
    }
}

TEST(SpaceIdentityJournal, ASampleWhoseReadFailedDoesNotReplaceTheStoredOne)
{
    auto storage = std::make_shared<MemoryJournalStorage>();
    const SpaceIdentityJournal journal(storage);
    const auto a = record(QStringLiteral("A"), 1, 1, 1);
    journal.diff({a}, QStringLiteral("good"));
    const std::optional<QByteArray> stored = storage->stored;
    // Passing false marks the read as failed: the sample is still compared but not stored, so the
    // next good sample compares with A again and finds no change.
    EXPECT_EQ(journal.diff({}, QStringLiteral("failed read"), false).first(),
              QStringLiteral("Identity journal: reason=failed read previous=1 current=0"));
    EXPECT_EQ(storage->stored, stored);
    EXPECT_EQ(journal.diff({a}, QStringLiteral("good again")),
              QStringList{QStringLiteral("Identity journal: reason=good again previous=1 current=1")});
}

TEST(SpaceIdentityJournal, DuplicateIdentitiesKeepTheFirstAndCountOnce)
{
    auto storage = std::make_shared<MemoryJournalStorage>();
    const SpaceIdentityJournal journal(storage);
    const auto first = record(QStringLiteral("SAME"), 1, 1, 1);
    const auto second = record(QStringLiteral("SAME"), 2, 2, 2);
    // Two records with one key count once, and the first one is kept.
    EXPECT_EQ(journal.diff({first, second}, QStringLiteral("r")).first(),
              QStringLiteral("Identity journal: reason=r previous=0 current=1"));
    EXPECT_EQ(journal.load().value(QStringLiteral("SAME")), first);
}

TEST(SpaceIdentityJournal, RecordsRoundTripThroughTheirJsonForm)
{
    SpaceIdentityRecord full = record(QStringLiteral("U"), 9, 4, 2);
    full.displayIndex = 1;
    full.isFullscreenByTileLayout = true;
    SpaceIdentityRecord sparse;
    sparse.uuid = QStringLiteral("display-0-space-0");
    sparse.displayID = QStringLiteral("nil");
    // Both a fully filled record and one with only uuid and displayID come back unchanged through
    // toJson and fromJson.
    for (const SpaceIdentityRecord& original : {full, sparse}) {
        EXPECT_EQ(SpaceIdentityRecord::fromJson(original.toJson()), original) << original.uuid.toStdString();
    }
    // An absent managedID is left out of the JSON entirely.
    EXPECT_FALSE(sparse.toJson().contains(QStringLiteral("managedID")));
    QJsonObject negative = full.toJson();
    negative.insert(QStringLiteral("managedID"), -1);
    // A negative managedID cannot be an unsigned number, so fromJson rejects the whole record.
    EXPECT_EQ(SpaceIdentityRecord::fromJson(negative), std::nullopt);
}
