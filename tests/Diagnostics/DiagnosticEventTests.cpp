/*
 * Tests how diagnostic levels and categories map to and from their raw texts, how events and
 * entries compare and hash, and the compact one-line JSON that encodeDiagnosticEntry and
 * encodeDiagnosticEvent write and the matching decoders read back. sampleEntry supplies a fixed
 * entry, and most tests copy it and change one field, so each expectation isolates a single rule.
 * The JSON tests pin the exact bytes written, whole-second UTC timestamps, escaping that keeps an
 * entry on one line, and code-point key order. They also pin which malformed or out-of-range lines
 * the decoder refuses. The last test checks that diagnosticEntryPrecedes, used with a stable sort,
 * gives the same order as sorting by timestamp alone.
 */
#include "Diagnostics/DiagnosticEntry.h"
#include "Diagnostics/DiagnosticEvent.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace varnulo {
namespace {

// Parses ISO text with optional milliseconds and converts it to UTC, so comparisons do not depend
// on the offset written in the text. Text that does not parse fails the calling test and names the
// text, but the invalid value is still returned and the test carries on.
QDateTime utc(const char* text)
{
    QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    EXPECT_TRUE(value.isValid()) << text;
    return value.toUTC();
}

// The id is given in lower case, but the writer emits it in upper case. The context keys mix cases
// on purpose: "Desktop" is written before "actionID" because upper-case letters come before
// lower-case ones in code point order.
DiagnosticEntry sampleEntry()
{
    return DiagnosticEntry{QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")),
                           utc("2026-01-31T08:05:09.700Z"),
                           DiagnosticLevel::warning,
                           DiagnosticCategory::scheduler,
                           QStringLiteral("Run skipped."),
                           {{QStringLiteral("reason"), QStringLiteral("paused")},
                            {QStringLiteral("Desktop"), QStringLiteral("One")},
                            {QStringLiteral("actionID"), QStringLiteral("dock")}}};
}

// Each level must map to its lower-case text and back. Parsing must be exact, with no case
// folding, no trimming, no empty text and no unknown names.
TEST(DiagnosticLevelTest, RawTextsRoundTripAndOnlyExactTextsParse)
{
    const QList<std::pair<DiagnosticLevel, QString>> levels = {
        {DiagnosticLevel::debug, QStringLiteral("debug")},
        {DiagnosticLevel::info, QStringLiteral("info")},
        {DiagnosticLevel::warning, QStringLiteral("warning")},
        {DiagnosticLevel::error, QStringLiteral("error")},
    };
    for (const auto& [level, raw] : levels) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(rawValue(level), raw);
        EXPECT_EQ(diagnosticLevelFromRaw(raw), level) << raw.toStdString();
    }
    // "app" is a category text, so the level parser must not accept category names.
    for (const char* rejected : {"Warning", "INFO", " info", "info ", "", "fatal", "app"}) {
        EXPECT_FALSE(diagnosticLevelFromRaw(QString::fromLatin1(rejected)).has_value()) << rejected;
    }
}

// Same round-trip and exact-match rules as for levels, applied to every category.
TEST(DiagnosticCategoryTest, RawTextsRoundTripAndOnlyExactTextsParse)
{
    const QList<std::pair<DiagnosticCategory, QString>> categories = {
        {DiagnosticCategory::app, QStringLiteral("app")},
        {DiagnosticCategory::inventory, QStringLiteral("inventory")},
        {DiagnosticCategory::monitor, QStringLiteral("monitor")},
        {DiagnosticCategory::reconciliation, QStringLiteral("reconciliation")},
        {DiagnosticCategory::scheduler, QStringLiteral("scheduler")},
        {DiagnosticCategory::action, QStringLiteral("action")},
        {DiagnosticCategory::permission, QStringLiteral("permission")},
        {DiagnosticCategory::storage, QStringLiteral("storage")},
    };
    for (const auto& [category, raw] : categories) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(rawValue(category), raw);
        EXPECT_EQ(diagnosticCategoryFromRaw(raw), category) << raw.toStdString();
    }
    // "debug" is a level text and "storage\n" has a trailing newline; both must be refused.
    for (const char* rejected : {"network", "App", "storage\n", "", "debug"}) {
        EXPECT_FALSE(diagnosticCategoryFromRaw(QString::fromLatin1(rejected)).has_value()) << rejected;
    }
}

// A default-constructed event must report its timestamp as unspecified.
TEST(DiagnosticEventTest, DefaultTimestampIsTheNoTimeInstant)
{
    const DiagnosticEvent event;
    EXPECT_EQ(DiagnosticEvent::unspecifiedTimestamp().toSecsSinceEpoch(), 978307200);
    EXPECT_TRUE(event.hasUnspecifiedTimestamp());

    DiagnosticEvent timed;
    // One millisecond after the unspecified instant already counts as a real time, so the check is
    // exact and not rounded to the second.
    timed.timestamp = DiagnosticEvent::unspecifiedTimestamp().addMSecs(1);
    EXPECT_FALSE(timed.hasUnspecifiedTimestamp());
    // A null QDateTime also counts as unspecified, not only the fixed instant.
    timed.timestamp = QDateTime();
    EXPECT_TRUE(timed.hasUnspecifiedTimestamp());
}

TEST(DiagnosticEventTest, EqualityAndHashCoverEveryField)
{
    DiagnosticEvent base{utc("2026-01-31T08:05:09.250Z"), DiagnosticLevel::info, DiagnosticCategory::app,
                         QStringLiteral("Varnulo launched."), {{QStringLiteral("version"), QStringLiteral("1")}}};
    // Moving the same instant to a +01:00 zone must leave the event equal, so equality compares
    // instants and not zones.
    DiagnosticEvent sameInstantOtherZone = base;
    sameInstantOtherZone.timestamp = base.timestamp.toTimeZone(QTimeZone(3600));
    EXPECT_EQ(base, sameInstantOtherZone);

    // Five copies each differ from base in exactly one field, so every field must take part in
    // both == and qHash.
    QList<DiagnosticEvent> variants(5, base);
    variants[0].timestamp = base.timestamp.addMSecs(1);
    variants[1].level = DiagnosticLevel::error;
    variants[2].category = DiagnosticCategory::storage;
    variants[3].message = QStringLiteral("Other.");
    // Adding a key whose value is empty must still make the event differ, so the whole context map
    // is compared, empty values included.
    variants[4].context.insert(QStringLiteral("extra"), QString());
    for (const DiagnosticEvent& variant : variants) {
        SCOPED_TRACE(varnulo::test::rowOf(variants, variant));
        EXPECT_NE(variant, base);
        EXPECT_NE(qHash(variant, 7), qHash(base, 7));
    }
    // A copy must hash the same as the original under the same seed.
    EXPECT_EQ(qHash(base, 7), qHash(DiagnosticEvent(base), 7));

    const DiagnosticEntry entry = sampleEntry();
    // Entries also compare and hash their id, on top of the event fields.
    DiagnosticEntry otherID = entry;
    otherID.id = QUuid::createUuid();
    EXPECT_NE(entry, otherID);
    EXPECT_EQ(qHash(entry, 3), qHash(DiagnosticEntry(entry), 3));
    EXPECT_NE(qHash(entry, 3), qHash(otherID, 3));
}

// Keys come out sorted with no spaces, and the id is upper case with hyphens and no braces. The
// .700 fraction is cut off, so 08:05:09.700 is written as 08:05:09 and is not rounded up to :10.
TEST(DiagnosticEntryJsonTest, WritesTheExactCompactLine)
{
    EXPECT_EQ(encodeDiagnosticEntry(sampleEntry()),
              QByteArray(R"({"category":"scheduler","context":{"Desktop":"One","actionID":"dock","reason":"paused"},)"
                         R"("id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","level":"warning","message":"Run skipped.",)"
                         R"("timestamp":"2026-01-31T08:05:09Z"})"));

    // An empty context is still written as {} and is not left out of the line.
    DiagnosticEntry empty = sampleEntry();
    empty.context.clear();
    EXPECT_TRUE(encodeDiagnosticEntry(empty).contains(R"("context":{},"id")"));
}

// The writer must truncate to the whole second and convert to UTC before formatting.
TEST(DiagnosticEntryJsonTest, TimestampIsWholeSecondUtc)
{
    struct Case {
        QDateTime timestamp;
        const char* expected;
    };
    // A .999 fraction is dropped, not rounded. 00:30:05.500 at +09:00 becomes 15:30:05 UTC on the
    // previous day. 23:00 at -05:00 crosses into the next year at 04:00. A three-digit year is
    // zero-padded to four digits.
    const QList<Case> cases = {
        {utc("2026-01-31T08:05:09.000Z"), "2026-01-31T08:05:09Z"},
        {utc("2026-01-31T08:05:09.999Z"), "2026-01-31T08:05:09Z"},
        {QDateTime(QDate(2026, 2, 1), QTime(0, 30, 5, 500), QTimeZone(9 * 3600)), "2026-01-31T15:30:05Z"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 0, 0), QTimeZone(-5 * 3600)), "2026-01-01T04:00:00Z"},
        {utc("0999-03-04T05:06:07Z"), "0999-03-04T05:06:07Z"},
    };
    for (const Case& c : cases) {
        DiagnosticEntry entry = sampleEntry();
        entry.timestamp = c.timestamp;
        const QByteArray line = encodeDiagnosticEntry(entry);
        // endsWith also checks that timestamp is the last key in the line.
        EXPECT_TRUE(line.endsWith(QByteArray(R"("timestamp":")") + c.expected + "\"}")) << line.constData();
    }
}

TEST(DiagnosticEntryJsonTest, EscapesSoThatAnEntryStaysOnOneLine)
{
    struct Case {
        QString message;
        QByteArray written;
    };
    const QList<Case> cases = {
        {QStringLiteral("a\nb"), R"("a\nb")"},
        {QStringLiteral("say \"hi\""), R"("say \"hi\"")"},
        {QStringLiteral("/usr/bin/osascript"), R"("\/usr\/bin\/osascript")"},
        {QStringLiteral("back\\slash"), R"("back\\slash")"},
        {QStringLiteral("tab\there\rcr"), R"("tab\there\rcr")"},
        {QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F), R"("\u0001\u001f\u007f")"},
        {QString(QChar(0x2028)) + QChar(0x85), R"("\u2028\u0085")"},
        {QStringLiteral("caf\u00E9 \u2603 \U0001F600"), "\"caf\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        DiagnosticEntry entry = sampleEntry();
        entry.message = c.message;
        // The same text is used as both a context key and a context value, so keys must be escaped
        // exactly like values.
        entry.context = {{c.message, c.message}};
        const QByteArray line = encodeDiagnosticEntry(entry);
        EXPECT_FALSE(line.contains('\n'));
        EXPECT_FALSE(line.contains('\r'));
        EXPECT_TRUE(line.contains(",\"message\":" + c.written + ",")) << line.constData();
        EXPECT_TRUE(line.contains("\"context\":{" + c.written + ":" + c.written + "}")) << line.constData();

        // Decoding must undo every escape and give back the exact original text.
        const auto decoded = decodeDiagnosticEntry(line);
        ASSERT_TRUE(decoded.has_value()) << line.constData();
        EXPECT_EQ(decoded->message, c.message);
        EXPECT_EQ(decoded->context, entry.context);
    }
}

TEST(DiagnosticEntryJsonTest, ContextKeysAreInCodePointOrder)
{
    // UTF-16 puts the surrogate pair of U+1F600 before U+FFFD; code points put it after.
    DiagnosticEntry entry = sampleEntry();
    // The keys are inserted in reverse of the expected output; "a" comes first because it has the
    // lowest code point.
    entry.context = {{QStringLiteral("\U0001F600"), QStringLiteral("2")},
                     {QString(QChar(0xFFFD)), QStringLiteral("1")},
                     {QStringLiteral("a"), QStringLiteral("0")}};
    const QByteArray line = encodeDiagnosticEntry(entry);
    EXPECT_TRUE(line.contains("\"context\":{\"a\":\"0\",\"\xEF\xBF\xBD\":\"1\",\"\xF0\x9F\x98\x80\":\"2\"}"))
        << line.constData();
}

// A round trip must return the same entry except for the timestamp, whose fraction is lost.
TEST(DiagnosticEntryJsonTest, ReadsBackWithTheFractionDropped)
{
    const DiagnosticEntry entry = sampleEntry();
    const auto decoded = decodeDiagnosticEntry(encodeDiagnosticEntry(entry));
    ASSERT_TRUE(decoded.has_value());
    DiagnosticEntry expected = entry;
    expected.timestamp = utc("2026-01-31T08:05:09Z");
    EXPECT_EQ(*decoded, expected);
    // Confirms the decoded time holds zero milliseconds and not the dropped .400 or similar.
    EXPECT_EQ(decoded->timestamp.toMSecsSinceEpoch() % 1000, 0);
}

TEST(DiagnosticEntryJsonTest, RejectsLinesThatAreNotEntries)
{
    const QByteArray valid = encodeDiagnosticEntry(sampleEntry());
    const QJsonObject object = QJsonDocument::fromJson(valid).object();
    // Builds a variant of the valid line. An undefined value removes the key; any other value
    // replaces it. The result is serialized compactly, just as the writer does.
    auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject changed = object;
        if (value.isUndefined()) {
            changed.remove(key);
        } else {
            changed.insert(key, value);
        }
        return QJsonDocument(changed).toJson(QJsonDocument::Compact);
    };
    // The decoder must refuse enum texts in the wrong case, any missing key, and timestamps with a
    // fraction, with no zone, with only a date, or with a space separator. It must also refuse
    // braced, short or unhyphenated ids, non-string context values or message or level, a
    // non-object context or top level, and lines that are unparsable, truncated or empty.
    const QList<std::pair<const char*, QByteArray>> rejected = {
        {"level Warning", with(u"level"_s, u"Warning"_s)},
        {"category network", with(u"category"_s, u"network"_s)},
        {"no id", with(u"id"_s, QJsonValue::Undefined)},
        {"no category", with(u"category"_s, QJsonValue::Undefined)},
        {"no context", with(u"context"_s, QJsonValue::Undefined)},
        {"no level", with(u"level"_s, QJsonValue::Undefined)},
        {"no message", with(u"message"_s, QJsonValue::Undefined)},
        {"no timestamp", with(u"timestamp"_s, QJsonValue::Undefined)},
        {"fraction", with(u"timestamp"_s, u"2026-01-31T08:05:09.250Z"_s)},
        {"no zone", with(u"timestamp"_s, u"2026-01-31T08:05:09"_s)},
        {"date only", with(u"timestamp"_s, u"2026-01-31"_s)},
        {"space separator", with(u"timestamp"_s, u"2026-01-31 08:05:09Z"_s)},
        {"bad month", with(u"timestamp"_s, u"2026-13-01T08:05:09Z"_s)},
        {"bad hour", with(u"timestamp"_s, u"2026-01-31T24:05:09Z"_s)},
        {"braced id", with(u"id"_s, u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"_s)},
        {"short id", with(u"id"_s, u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F"_s)},
        {"id without hyphens", with(u"id"_s, u"0F1E2D3C4B5A69788796A5B4C3D2E1F0"_s)},
        {"context value number", with(u"context"_s, QJsonObject{{u"count"_s, 3}})},
        {"context value null", with(u"context"_s, QJsonObject{{u"count"_s, QJsonValue::Null}})},
        {"context array", with(u"context"_s, QJsonArray{})},
        {"message number", with(u"message"_s, 5)},
        {"message null", with(u"message"_s, QJsonValue::Null)},
        {"level number", with(u"level"_s, 1)},
        {"array", "[]"},
        {"not json", "not json"},
        {"truncated", valid.left(valid.size() - 2)},
        {"empty", ""},
    };
    for (const auto& [name, line] : rejected) {
        EXPECT_FALSE(decodeDiagnosticEntry(line).has_value()) << name << ": " << line.constData();
    }

    // Unknown keys are ignored, a lower-case id is accepted, and an offset timestamp is converted,
    // so 09:05:09+01:00 reads as 08:05:09 UTC.
    const QList<std::pair<const char*, QByteArray>> accepted = {
        {"extra key", with(u"extra"_s, u"x"_s)},
        {"lower-case id", with(u"id"_s, u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"_s)},
        {"offset", with(u"timestamp"_s, u"2026-01-31T09:05:09+01:00"_s)},
    };
    for (const auto& [name, line] : accepted) {
        const auto decoded = decodeDiagnosticEntry(line);
        ASSERT_TRUE(decoded.has_value()) << name;
        EXPECT_EQ(decoded->id, sampleEntry().id) << name;
        EXPECT_EQ(decoded->timestamp, utc("2026-01-31T08:05:09Z")) << name;
    }
}

TEST(DiagnosticEntryJsonTest, TextsReadBackExactlyAsWritten)
{
    struct Case {
        const char* name;
        QString text;
    };
    // The texts include lone and reversed surrogates and a leading byte order mark. None of them
    // are valid UTF-16, yet each must still round-trip exactly.
    const std::vector<Case> cases = {
        {"byte order mark first", QStringLiteral("\ufeffWork")},
        {"only a byte order mark", QStringLiteral("\ufeff")},
        {"lone high surrogate", QString(QChar(0xD800)) + QStringLiteral("x")},
        {"lone low surrogate last", QStringLiteral("x") + QChar(0xDC00)},
        {"surrogates in the wrong order", QString(QChar(0xDC00)) + QChar(0xD800)},
        {"a pair stays raw UTF-8", QStringLiteral("\U0001F600")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        DiagnosticEntry written = sampleEntry();
        // A whole-second timestamp lets the decoded entry compare fully equal to the written one.
        written.timestamp = utc("2026-01-31T08:05:09Z");
        written.message = entry.text;
        // Each text is tried as the message, as a context value and as a context key.
        written.context.insert(QStringLiteral("value"), entry.text);
        written.context.insert(entry.text, QStringLiteral("key"));
        const QByteArray line = encodeDiagnosticEntry(written);
        // A '?' would mean the encoder replaced text it could not convert.
        EXPECT_FALSE(line.contains('?'));
        const auto decoded = decodeDiagnosticEntry(line);
        ASSERT_TRUE(decoded.has_value()) << line.constData();
        EXPECT_EQ(*decoded, written) << line.constData();
    }
    // Plain ASCII text is written as is, with no escaping.
    EXPECT_TRUE(encodeDiagnosticEntry(sampleEntry()).contains("\"Run skipped.\""));
}

// The decoder refuses any timestamp whose UTC year falls outside 0001 to 9999, even when the local
// year written is inside that range. This keeps every accepted timestamp within what the writer
// can format.
TEST(DiagnosticEntryJsonTest, TimestampsTheWriterCannotWriteBackAreRefused)
{
    const QJsonObject object = QJsonDocument::fromJson(encodeDiagnosticEntry(sampleEntry())).object();
    struct Case {
        const char* timestamp;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"0000-01-01T00:00:00Z", false},
        {"0001-01-01T00:00:00+00:01", false}, // year 0 in UTC
        {"0001-01-01T00:00:00Z", true},
        {"0001-01-01T00:00:00-14:00", true},
        {"9999-12-31T23:00:00-14:00", false}, // year 10000 in UTC
        {"9999-12-31T23:59:59Z", true},
        {"9999-12-31T23:00:00+14:00", true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.timestamp);
        QJsonObject changed = object;
        changed.insert(QStringLiteral("timestamp"), QString::fromLatin1(entry.timestamp));
        const auto decoded = decodeDiagnosticEntry(QJsonDocument(changed).toJson(QJsonDocument::Compact));
        ASSERT_EQ(decoded.has_value(), entry.accepted);
        if (decoded) {
            // Every entry read can be written again and reads back the same.
            EXPECT_EQ(decodeDiagnosticEntry(encodeDiagnosticEntry(*decoded)), decoded);
        }
    }
}

// An invalid UTF-8 byte does not cause the line to be refused; it decodes as U+FFFD.
TEST(DiagnosticEntryJsonTest, InvalidUtf8ReadsAsReplacementCharacter)
{
    QByteArray line = encodeDiagnosticEntry(sampleEntry());
    line.replace("Run skipped.", "Run \xFF skipped.");
    const auto decoded = decodeDiagnosticEntry(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->message, QStringLiteral("Run \uFFFD skipped."));
}

// The event form is the entry form without the id key, with the same sorted keys and whole-second
// timestamp.
TEST(DiagnosticEventJsonTest, EventFormHasNoIdAndRoundTrips)
{
    const DiagnosticEvent event{utc("2026-01-31T08:05:09.400Z"), DiagnosticLevel::error, DiagnosticCategory::storage,
                                QStringLiteral("Failed to load configuration."),
                                {{QStringLiteral("error"), QStringLiteral("x")}}};
    const QByteArray line = encodeDiagnosticEvent(event);
    EXPECT_EQ(line, QByteArray(R"({"category":"storage","context":{"error":"x"},"level":"error",)"
                               R"("message":"Failed to load configuration.","timestamp":"2026-01-31T08:05:09Z"})"));
    const auto decoded = decodeDiagnosticEvent(line);
    ASSERT_TRUE(decoded.has_value());
    DiagnosticEvent expected = event;
    expected.timestamp = utc("2026-01-31T08:05:09Z");
    EXPECT_EQ(*decoded, expected);
    // An event line with no timestamp must be refused.
    EXPECT_FALSE(decodeDiagnosticEvent(R"({"category":"storage","context":{},"level":"error","message":"m"})"));
}

TEST(DiagnosticEntryOrderTest, EntriesOfTheSameSecondKeepTheOrderTheyAreGiven)
{
    QList<DiagnosticEntry> entries;
    // A fixed seed makes the random offsets of 0 to 2 seconds the same on every run.
    QRandomGenerator random(42);
    for (int i = 0; i < 300; ++i) {
        DiagnosticEntry entry = sampleEntry();
        // Random ids mean that ordering by id would shuffle entries within the same second, which
        // the expected order would catch.
        entry.id = QUuid::createUuid();
        entry.message = QString::number(i);
        entry.timestamp = utc("2026-01-31T08:05:09Z").addSecs(random.bounded(3));
        entries.append(entry);
    }
    QList<DiagnosticEntry> byTime = entries;
    // The reference order is a stable sort on timestamp alone, which keeps same-second entries in
    // the order they were appended.
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const DiagnosticEntry& a, const DiagnosticEntry& b) { return a.timestamp < b.timestamp; });
    std::stable_sort(entries.begin(), entries.end(), diagnosticEntryPrecedes);
    EXPECT_EQ(entries, byTime);
    // idText gives the upper-case, hyphenated, unbraced form that the JSON writer uses.
    EXPECT_EQ(sampleEntry().idText(), QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
}

} // namespace
} // namespace varnulo
