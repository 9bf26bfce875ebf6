/*
 * Checks SkyLightClient on a machine where the SkyLight framework is missing from its library
 * path. The client lists the framework and both symbols it needs as failed, and each read throws
 * an unavailable error carrying that list and a message built from it. The test skips itself where
 * the framework is present.
 */
#include "SpaceInventory/SkyLightClient.h"
#include "SpaceInventory/SkyLightClientError.h"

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
    EXPECT_EQ(client.failedSymbols(), expected);
    const QString text = QStringLiteral(
        "SkyLight inventory is unavailable. Failed symbols: SkyLight.framework, _CGSDefaultConnection, CGSCopyManagedDisplaySpaces");
    // Both reads are tried on the same client; if either one returns normally, the test fails.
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
