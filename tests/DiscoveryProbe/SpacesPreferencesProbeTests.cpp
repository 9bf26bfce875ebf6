/*
 * Checks the lines the spaces-preferences probe writes, feeding it hand-built sources in place of
 * the preferences domain, the property list file and the on-screen window list. The helpers build
 * the nested map the probe reads: a SpacesDisplayConfiguration map holding a "Space Properties"
 * list of per-space entries, each with a windows list. One test covers missing or odd sources, one
 * the cap on printed properties, and one the inference that names a window listed under exactly
 * one space.
 */
#include "DiscoveryProbe/SpacesPreferencesProbe.h"
#include "ProbeFixtures.h"

#include <gtest/gtest.h>

using namespace varnulo;
using namespace varnulo::test;

namespace {

// Leaves out the name key when the name is empty, so a test can build a space known by neither
// name nor id.
QVariantMap property(const QString& name, const QVariantList& windows)
{
    QVariantMap entry;
    if (!name.isEmpty()) {
        entry.insert(QStringLiteral("name"), name);
    }
    entry.insert(QStringLiteral("windows"), windows);
    return entry;
}

QVariantMap domainWith(const QVariantList& properties)
{
    QVariantMap configuration;
    configuration.insert(QStringLiteral("Space Properties"), properties);
    return QVariantMap{{QStringLiteral("SpacesDisplayConfiguration"), configuration}};
}

// Wraps the window number in a QVariant, as the on-screen list carries it.
OnScreenWindow window(qint64 number, const QString& owner, const QString& title)
{
    return OnScreenWindow{QVariant::fromValue(number), owner, title};
}

} // namespace

TEST(SpacesPreferencesProbe, UnavailableSourcesGiveTheirLines)
{
    SpacesPreferencesProbe::Sources sources;
    sources.defaultsDomain = [] { return std::optional<QVariantMap>(); };
    sources.preferencesFile = [] { return PropertyListFileRead{std::nullopt, QStringLiteral("no such file")}; };
    const SpacesPreferencesProbe probe(sources);
    EXPECT_EQ(probe.captureSpacesPreferencesLines(),
              (QStringList{QStringLiteral("com.apple.spaces UserDefaults domain=nil"),
                           QStringLiteral("direct plist read failed: no such file")}));
    EXPECT_EQ(probe.captureWindowInferenceLines(),
              QStringList{QStringLiteral(
                  "Window inference unavailable: no SpacesDisplayConfiguration.Space Properties from com.apple.spaces.")});

    // The second probe gets a domain without SpacesDisplayConfiguration and a plist whose root is
    // an empty array, so each source yields a line naming what it found instead of a failure.
    sources.defaultsDomain = [] { return std::optional<QVariantMap>(QVariantMap{{QStringLiteral("other"), 1}}); };
    sources.preferencesFile = [] { return PropertyListFileRead{QVariant(QVariantList{}), {}}; };
    const SpacesPreferencesProbe other(sources);
    EXPECT_EQ(other.captureSpacesPreferencesLines(),
              (QStringList{QStringLiteral("com.apple.spaces UserDefaults keys=other"),
                           QStringLiteral("UserDefaults SpacesDisplayConfiguration=nil"),
                           QStringLiteral("direct plist root type=Array")}));
}

TEST(SpacesPreferencesProbe, PrintsTwelveOfManyPropertiesButCountsAll)
{
    QVariantList properties;
    for (int i = 0; i < 20; ++i) {
        properties.append(property(QStringLiteral("S%1").arg(i), {i}));
    }
    // Twenty properties go in. The count line reports all 20 while only indexes 0 to 11 are
    // printed, and the last printed one shows that a key the probe does not name, here windows, is
    // listed under extraKeys.
    const QStringList lines = SpacesPreferencesProbe::describeSpacesDisplayConfiguration(
        domainWith(properties).value(QStringLiteral("SpacesDisplayConfiguration")).toMap(), QStringLiteral("L"));
    EXPECT_EQ(linesStartingWith(lines, QStringLiteral("L Space Properties count=")), QStringList{QStringLiteral("L Space Properties count=20")});
    const QStringList printed = linesStartingWith(lines, QStringLiteral("L property["));
    ASSERT_EQ(printed.size(), 12);
    EXPECT_EQ(printed.last(), QStringLiteral("L property[11]=name=S11 uuid=nil id64=nil ManagedSpaceID=nil type=nil extraKeys=windows windows=1"));
}

TEST(SpacesPreferencesProbe, WindowInferenceNamesWindowsListedUnderExactlyOneSpace)
{
    SpacesPreferencesProbe::Sources sources;
    QVariantMap byID;
    byID.insert(QStringLiteral("id64"), QVariant::fromValue(qint64(44)));
    byID.insert(QStringLiteral("windows"), QVariantList{30});
    // There are four spaces. Work holds 10 and 20, Play holds 20, the third has no name but id64
    // 44 and holds 30, and the fourth has neither and holds the string "40" and 1.5. The expected
    // mappedWindowIDs=4 counts 10, 20, 30 and 40 once each, so 20 counts once and 1.5 not at all.
    sources.defaultsDomain = [byID] {
        return std::optional<QVariantMap>(domainWith({property(QStringLiteral("Work"), {10, 20}), property(QStringLiteral("Play"), {20}),
                                                      byID, property({}, {QStringLiteral("40"), 1.5})}));
    };
    // On-screen order is 20, 10, 30, 40. Window 20 sits under two spaces and is dropped, and 10 is
    // the first left, so it becomes the active candidate with its title's line break kept as is.
    // Window 30 is named by its space's id64. Window 40 gets unknown-space and, having no owner or
    // title, unknown-owner and an empty title.
    sources.onScreenWindows = [] {
        return std::optional<QList<OnScreenWindow>>({window(20, QStringLiteral("Shared"), QStringLiteral("both")),
                                                     window(10, QStringLiteral("Editor"), QStringLiteral("doc\nforged")),
                                                     window(30, QStringLiteral("Term"), QString()),
                                                     OnScreenWindow{QVariant(QStringLiteral("40")), std::nullopt, std::nullopt}});
    };
    const SpacesPreferencesProbe probe(sources);
    EXPECT_EQ(probe.captureWindowInferenceLines(),
              (QStringList{QStringLiteral("Window inference: mappedWindowIDs=4 onscreenWindows=4"),
                           QStringLiteral("Window inference active candidate=space=Work window=10 owner=Editor title=doc\nforged"),
                           QStringLiteral("Window inference additional candidates=space=44 window=30 owner=Term title= || "
                                          "space=unknown-space window=40 owner=unknown-owner title=")}));

    // With no window list at all, the inference reports the failed window query as its only line.
    sources.onScreenWindows = [] { return std::optional<QList<OnScreenWindow>>(); };
    EXPECT_EQ(SpacesPreferencesProbe(sources).captureWindowInferenceLines(),
              QStringList{QStringLiteral("Window inference failed: CGWindowListCopyWindowInfo returned nil.")});
}
