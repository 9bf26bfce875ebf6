/*
 * Tests SkyLightClient on machines without the SkyLight framework at libraryPath, skipping where
 * it exists. The client then lists the framework and both symbols as failed, and both reads throw
 * a SkyLightClientError of kind unavailable carrying that list and a message naming it.
 * SpaceInventoryService, built over the same client with an empty plist reader and one screen,
 * turns the failure into a symbolLoadFailed result with the same list and message.
 */
#include "Platform/SkyLight/SkyLightClient.h"
#include "SpaceInventory/DisplayInventoryProvider.h"
#include "SpaceInventory/SkyLightClientError.h"
#include "SpaceInventory/SpaceInventoryService.h"
#include "TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace varnulo;

TEST(SkyLightClient, MissingFrameworkListsAllThreeSymbolsAndBothReadsFail)
{
    if (QFileInfo::exists(QString::fromLatin1(SkyLightClient::libraryPath))) {
        GTEST_SKIP() << "the SkyLight framework exists on this machine";
    }
    SkyLightClient client;
    const QStringList expected{QStringLiteral("SkyLight.framework"), QStringLiteral("_CGSDefaultConnection"),
                               QStringLiteral("CGSCopyManagedDisplaySpaces")};
    // The framework comes first, then the two symbols.
    EXPECT_EQ(client.failedSymbols(), expected);
    const QString text = QStringLiteral(
        "SkyLight inventory is unavailable. Failed symbols: SkyLight.framework, _CGSDefaultConnection, CGSCopyManagedDisplaySpaces");
    // Read 0 calls managedDisplaySpaces, read 1 activeMenuBarDisplayIdentifier; reaching
    // ADD_FAILURE means the call returned instead of throwing.
    for (int read = 0; read < 2; ++read) {
        try {
            if (read == 0) {
                client.managedDisplaySpaces();
            } else {
                client.activeMenuBarDisplayIdentifier();
            }
            ADD_FAILURE() << "read " << read << " did not fail";
        } catch (const SkyLightClientError& error) {
            EXPECT_EQ(error.kind(), SkyLightClientError::Kind::unavailable);
            EXPECT_EQ(error.failedSymbols(), expected);
            EXPECT_EQ(error.message(), text);
        }
    }
}

namespace {

// Knows no spaces, so the plist side contributes nothing.
class NoSpacePlist : public SpacePlistReading {
public:
    QSet<SpaceUUID> knownSpaceUUIDs() override { return {}; }
    QHash<ManagedSpaceID, SpaceUUID> spaceUUIDsByManagedSpaceID() override { return {}; }
};

// One screen, with separate spaces reported as true.
class OneScreen : public ScreenListProviding {
public:
    QList<ScreenDescription> screens() const override
    {
        return {ScreenDescription{QStringLiteral("SCREEN-A"), QStringLiteral("Built-in"), true}};
    }
    bool screensHaveSeparateSpaces() const override { return true; }
};

} // namespace

TEST(SkyLightClient, InventoryOverTheClientWithoutFrameworkFailsWithSymbolLoadFailed)
{
    if (QFileInfo::exists(QString::fromLatin1(SkyLightClient::libraryPath))) {
        GTEST_SKIP() << "the SkyLight framework exists on this machine";
    }
    SpaceInventoryService service(std::make_shared<SkyLightClient>(), std::make_shared<NoSpacePlist>(),
                                  std::make_shared<DisplayInventoryProvider>(std::make_shared<OneScreen>()));
    // runTask runs the captureInventory task to its result.
    const auto result = test::runTask(service.captureInventory(InventoryRefreshReason::appLaunch));
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.failure()->kind, SpaceInventoryFailureKind::symbolLoadFailed);
    EXPECT_EQ(result.failure()->failedSymbols,
              (QStringList{QStringLiteral("SkyLight.framework"), QStringLiteral("_CGSDefaultConnection"),
                           QStringLiteral("CGSCopyManagedDisplaySpaces")}));
    EXPECT_EQ(result.failure()->message,
              QStringLiteral("SkyLight inventory is unavailable. Failed symbols: SkyLight.framework, _CGSDefaultConnection, "
                             "CGSCopyManagedDisplaySpaces"));
    // The raw details hold only a reason key.
    EXPECT_EQ(result.failure()->rawDetails.keys(), QStringList{QStringLiteral("reason")});
    // The macOS version is filled in even though the framework failed to load.
    EXPECT_FALSE(result.failure()->macOSVersion.isEmpty());
}
