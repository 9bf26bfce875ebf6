/*
 * Checks CrashEventScrubber on a crash event with every field filled. Six top-level fields must be
 * cleared, and tags and contexts are kept only for allowed names, compared case-sensitively.
 * Context entries whose keys hold a sensitive word are removed at any depth inside maps and lists.
 * Every remaining text is scrubbed: the given home folder becomes "~", another user's folder under
 * /home or /Users is redacted, and a sensitive word followed by a value becomes the word with
 * ":[redacted]".
 */
#include "App/CrashEventScrubber.h"

#include <gtest/gtest.h>

namespace varnulo {
namespace {

// Home folder given to every scrub call; text that contains it is expected with "~" in its place.
const QString home = QStringLiteral("/home/casey");

QString scrub(const QString& text)
{
    return CrashEventScrubber::scrubCrashText(text, home);
}

// Mixes entries to keep and to remove at every level: keys that differ only in letter case,
// sensitive keys in nested maps and in a map inside a list, and non-text values that must survive
// unchanged.
CrashEvent eventWithEverything()
{
    CrashEvent event;
    event.eventId = QStringLiteral("0123456789abcdef0123456789abcdef");
    event.level = QStringLiteral("fatal");
    event.release = QStringLiteral("app.varnulo.Varnulo@1.0");
    event.message = QStringLiteral("Crashed in /home/casey/bin/varnulo with token=abcdefgh12345678");
    event.exceptions.append({QStringLiteral("SIGSEGV"),
                             QStringLiteral("Fatal signal at /Users/robin/Library/App/x during install-2026-01-31-beta"),
                             {CrashFrame{QStringLiteral("0x1234"), std::nullopt, std::nullopt, std::nullopt}}});
    event.user = QVariantMap{{QStringLiteral("id"), 501}, {QStringLiteral("ip_address"), QStringLiteral("10.0.0.1")}};
    event.request = QVariantMap{{QStringLiteral("url"), QStringLiteral("https://example.invalid/")}};
    event.extra = QVariantMap{{QStringLiteral("report_file"), QStringLiteral("/home/casey/x.crash")}};
    event.breadcrumbs = QVariantList{QStringLiteral("opened settings")};
    event.serverName = QStringLiteral("caseys-laptop");
    event.transaction = QStringLiteral("launch");
    // Only the lowercase "feature_area" is expected to survive: "signal" is not allowed, and
    // "Feature_Area" differs in case.
    event.tags = QMap<QString, QString>{{QStringLiteral("feature_area"), QStringLiteral("automation")},
                                        {QStringLiteral("signal"), QStringLiteral("SIGSEGV")},
                                        {QStringLiteral("Feature_Area"), QStringLiteral("x")}};
    // "culture" and the upper-case "App" are expected to be dropped, and "os" to be kept though
    // its only entry goes.
    event.contexts = QMap<QString, QVariantMap>{
        {QStringLiteral("app"),
         QVariantMap{{QStringLiteral("app_name"), QStringLiteral("Varnulo")},
                     {QStringLiteral("app_path"), QStringLiteral("/home/casey/bin/varnulo")},
                     {QStringLiteral("Install_Date"), QStringLiteral("2026-01-01")},
                     {QStringLiteral("memory"), 1024},
                     {QStringLiteral("started"), true},
                     {QStringLiteral("notes"), QStringLiteral("see /home/casey/notes.txt")},
                     {QStringLiteral("nested"),
                      QVariantMap{{QStringLiteral("SpaceCount"), 4},
                                  {QStringLiteral("owner"), QStringLiteral("/Users/robin/a")},
                                  {QStringLiteral("deeper"), QVariantMap{{QStringLiteral("DisplayName"), QStringLiteral("x")},
                                                                         {QStringLiteral("kept"), QStringLiteral("y")}}}}},
                     {QStringLiteral("items"),
                      QVariantList{QStringLiteral("/home/casey/a"), 7,
                                   QVariantMap{{QStringLiteral("token_id"), QStringLiteral("t")},
                                               {QStringLiteral("name"), QStringLiteral("n")}}}}}},
        {QStringLiteral("device"), QVariantMap{{QStringLiteral("arch"), QStringLiteral("x86_64")}}},
        {QStringLiteral("os"), QVariantMap{{QStringLiteral("diagnosticsLog"), QStringLiteral("x")}}},
        {QStringLiteral("culture"), QVariantMap{{QStringLiteral("locale"), QStringLiteral("en")}}},
        {QStringLiteral("App"), QVariantMap{{QStringLiteral("app_name"), QStringLiteral("upper")}}},
    };
    return event;
}

TEST(CrashEventScrubberTests, RemovesEverythingOutsideTheAllowListAndRedactsTheRest)
{
    const CrashEvent event = CrashEventScrubber::scrubCrashEvent(eventWithEverything(), home);

    // The six fields are expected absent, not merely emptied.
    EXPECT_FALSE(event.user);
    EXPECT_FALSE(event.request);
    EXPECT_FALSE(event.extra);
    EXPECT_FALSE(event.breadcrumbs);
    EXPECT_FALSE(event.serverName);
    EXPECT_FALSE(event.transaction);

    EXPECT_EQ(event.tags, (QMap<QString, QString>{{QStringLiteral("feature_area"), QStringLiteral("automation")}}));

    ASSERT_TRUE(event.contexts);
    // QMap keys come back sorted, which fixes this order.
    EXPECT_EQ(event.contexts->keys(), (QStringList{QStringLiteral("app"), QStringLiteral("device"), QStringLiteral("os")}));
    const QVariantMap app = event.contexts->value(QStringLiteral("app"));
    // "app_path" and "Install_Date" are expected gone, while "memory" and "started" keep their
    // integer and boolean values.
    EXPECT_EQ(app.keys(), (QStringList{QStringLiteral("app_name"), QStringLiteral("items"), QStringLiteral("memory"),
                                       QStringLiteral("nested"), QStringLiteral("notes"), QStringLiteral("started")}));
    EXPECT_EQ(app.value(QStringLiteral("app_name")), QVariant(QStringLiteral("Varnulo")));
    EXPECT_EQ(app.value(QStringLiteral("memory")), QVariant(1024));
    EXPECT_EQ(app.value(QStringLiteral("started")), QVariant(true));
    // Home is replaced inside a longer text too, not only when the value is a bare path.
    EXPECT_EQ(app.value(QStringLiteral("notes")), QVariant(QStringLiteral("see ~/notes.txt")));

    const QVariantMap nested = app.value(QStringLiteral("nested")).toMap();
    EXPECT_EQ(nested.keys(), (QStringList{QStringLiteral("deeper"), QStringLiteral("owner")}));
    // Everything after "/Users/" up to the end of the text is redacted, not only the user name.
    EXPECT_EQ(nested.value(QStringLiteral("owner")), QVariant(QStringLiteral("/Users/[redacted]")));
    EXPECT_EQ(nested.value(QStringLiteral("deeper")).toMap(),
              (QVariantMap{{QStringLiteral("kept"), QStringLiteral("y")}}));

    // A list is scrubbed item by item: a path is shortened, a number kept, and a map filtered like
    // any context map.
    const QVariantList items = app.value(QStringLiteral("items")).toList();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], QVariant(QStringLiteral("~/a")));
    EXPECT_EQ(items[1], QVariant(7));
    EXPECT_EQ(items[2].toMap(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("n")}}));

    EXPECT_EQ(event.contexts->value(QStringLiteral("device")),
              (QVariantMap{{QStringLiteral("arch"), QStringLiteral("x86_64")}}));
    // A context whose every entry is sensitive stays, empty.
    EXPECT_TRUE(event.contexts->contains(QStringLiteral("os")));
    EXPECT_TRUE(event.contexts->value(QStringLiteral("os")).isEmpty());

    // The message and exception texts follow the same text rules.
    EXPECT_EQ(event.message, QStringLiteral("Crashed in ~/bin/varnulo with token:[redacted]"));
    ASSERT_EQ(event.exceptions.size(), 1);
    // In the message, "=" and the value after a sensitive word give way to ":[redacted]" while the
    // word stays; in the exception, the value after a hyphen goes the same way.
    EXPECT_EQ(event.exceptions[0].value, QStringLiteral("Fatal signal at /Users/[redacted] during install:[redacted]"));
    EXPECT_EQ(event.exceptions[0].type, QStringLiteral("SIGSEGV"));
    ASSERT_EQ(event.exceptions[0].frames.size(), 1);
    // Frames and type are carried over unchanged.
    EXPECT_EQ(event.exceptions[0].frames[0].instructionAddress, QStringLiteral("0x1234"));
    // Release is kept as it was, though it holds dots and "@".
    EXPECT_EQ(event.release, QStringLiteral("app.varnulo.Varnulo@1.0"));
}

TEST(CrashEventScrubberTests, EventWithoutTagsOrContextsIsReturnedWithTheSixFieldsCleared)
{
    CrashEvent event = eventWithEverything();
    event.tags.reset();
    event.contexts.reset();
    const CrashEvent scrubbed = CrashEventScrubber::scrubCrashEvent(event, home);
    // tags and contexts that were absent stay absent instead of becoming empty maps; eventId is
    // copied as is.
    EXPECT_FALSE(scrubbed.tags);
    EXPECT_FALSE(scrubbed.contexts);
    EXPECT_FALSE(scrubbed.user || scrubbed.request || scrubbed.extra || scrubbed.breadcrumbs || scrubbed.serverName
                 || scrubbed.transaction);
    EXPECT_EQ(scrubbed.eventId, event.eventId);
}

TEST(CrashEventScrubberTests, TextRules)
{
    struct Case {
        QString input;
        QString expected;
    };
    // A sensitive word matches in any letter case, with or without a separator. A value attached
    // directly must be at least eight characters: seven stay, eight go. The redacted value runs
    // over slashes, dashes, query characters and percent escapes up to a space. The home path is
    // replaced when followed by the end, a slash, quote, parenthesis, comma, colon or semicolon.
    // When a letter, accented letter, "@" or "+" follows, it is another folder, redacted like any
    // /home user. A "/home/" deeper inside a path is redacted from there.
    const std::vector<Case> cases{
        {QStringLiteral("key TOKENabcdefgh done"), QStringLiteral("key TOKEN:[redacted] done")},
        {QStringLiteral("License=AB12-CD34"), QStringLiteral("License:[redacted]")},
        {QStringLiteral("secret1234567"), QStringLiteral("secret1234567")},
        {QStringLiteral("secret12345678"), QStringLiteral("secret:[redacted]")},
        {QStringLiteral("checkoutabc defgh"), QStringLiteral("checkoutabc defgh")},
        {QStringLiteral("InStAlL/a/b/c/d/e"), QStringLiteral("InStAlL:[redacted]")},
        {QStringLiteral("token?x=1&y=2%20+"), QStringLiteral("token:[redacted]")},
        {QStringLiteral("/home/casey/Documents/plan.txt"), QStringLiteral("~/Documents/plan.txt")},
        {QStringLiteral("/home/casey"), QStringLiteral("~")},
        {QStringLiteral("\"/home/casey/x\" and /home/casey/y"), QStringLiteral("\"~/x\" and ~/y")},
        // Another user's folder that merely begins with the same letters is not this home.
        {QStringLiteral("/home/caseyjones/secret/file"), QStringLiteral("/home/[redacted]")},
        {QStringLiteral("/home/casey\u00e9/secret/file"), QStringLiteral("/home/[redacted]")},
        {QStringLiteral("/home/casey@corp/secret/file"), QStringLiteral("/home/[redacted]")},
        {QStringLiteral("/home/casey+old/secret/file"), QStringLiteral("/home/[redacted]")},
        {QStringLiteral("(/home/casey), '/home/casey': /home/casey;x"), QStringLiteral("(~), '~': ~;x")},
        {QStringLiteral("/srv/home/casey/x"), QStringLiteral("/srv/home/[redacted]")},
        {QStringLiteral("/Users/robin/Library/Logs/x.log tail"), QStringLiteral("/Users/[redacted] tail")},
        {QStringLiteral("/Users/robin"), QStringLiteral("/Users/[redacted]")},
        {QStringLiteral("/home/robin/a b"), QStringLiteral("/home/[redacted] b")},
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
    };
    for (const Case& c : cases) {
        // Prints the input when a case fails, so the failing row can be found.
        EXPECT_EQ(scrub(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(CrashEventScrubberTests, HomeReplacementIsCaseSensitiveAndSkipsARootHome)
{
    // Home matching is case-sensitive: the upper-case path is neither shortened nor, under
    // "/HOME/", redacted.
    EXPECT_EQ(scrub(QStringLiteral("/HOME/CASEY/x")), QStringLiteral("/HOME/CASEY/x"));
    // A home of "/" leaves the text untouched.
    EXPECT_EQ(CrashEventScrubber::scrubCrashText(QStringLiteral("/etc/hosts"), QStringLiteral("/")),
              QStringLiteral("/etc/hosts"));
    // A trailing slash on the home is ignored: "/x" after it still becomes "~/x".
    EXPECT_EQ(CrashEventScrubber::scrubCrashText(QStringLiteral("/Users/casey/x"), QStringLiteral("/Users/casey/")),
              QStringLiteral("~/x"));
}

TEST(CrashEventScrubberTests, SensitiveWordsAreTheNineteenOfTheList)
{
    // Fixes the length of the list, so a word added or dropped is noticed.
    EXPECT_EQ(CrashEventScrubber::sensitiveCrashKeyWords().size(), 19);
    for (const QString& word : CrashEventScrubber::sensitiveCrashKeyWords()) {
        // Each word is upper-cased and wrapped in other text inside the key, so the match is
        // expected to ignore case and to find the word anywhere in a key; "ok" shows that other
        // keys survive.
        const QVariantMap scrubbed = CrashEventScrubber::scrubContextDictionary(
            {{QStringLiteral("my_") + word.toUpper() + QStringLiteral("_x"), 1}, {QStringLiteral("ok"), 2}}, home);
        EXPECT_EQ(scrubbed, (QVariantMap{{QStringLiteral("ok"), 2}})) << word.toStdString();
    }
}

} // namespace
} // namespace varnulo
