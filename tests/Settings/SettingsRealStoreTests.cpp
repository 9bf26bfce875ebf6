#include "Configuration/ConfigurationStore.h"
#include "SettingsViewModelFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace varnulo::test {
namespace {

// The view model over the real configuration store in a temporary folder.
class RealStoreTest : public SettingsViewModelTest {
protected:
    SettingsViewModel& makeOverFiles()
    {
        desktop = desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Mail"));
        desktop.customActions = {SettingsViewModel::newCustomAction(CustomActionType::shellCommand)};
        real = std::make_shared<ConfigurationStore>(primaryPath(), backupPath());
        runTask(real->saveConfiguration(AppConfiguration{1, {desktop}}));
        return makeModelOver(real);
    }

    QString primaryPath() const { return folder.filePath(ConfigurationStore::configurationFileName); }
    QString backupPath() const { return folder.filePath(ConfigurationStore::backupFileName); }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    AppConfiguration onDisk() const { return ConfigurationStore::decodeConfiguration(contents(primaryPath())); }

    QTemporaryDir folder;
    std::shared_ptr<ConfigurationStore> real;
    DesktopConfiguration desktop;
};

TEST_F(RealStoreTest, AnEditLandsInBothFiles)
{
    SettingsViewModel& vm = makeOverFiles();
    start(vm.setBuiltInAction(desktop.id, &BuiltInActionConfiguration::dockVisibility, TernaryAction::disable));
    // The store answers from its own thread: the reply is held once it arrives.
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == 1; }));
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return recorder.configurations.size() == 2; }));
    EXPECT_EQ(onDisk().desktops.first().builtInActions.dockVisibility, TernaryAction::disable);
    EXPECT_EQ(contents(primaryPath()), contents(backupPath()));
    EXPECT_EQ(vm.configuration(), onDisk());
}

TEST_F(RealStoreTest, ARefusedEditLeavesBothFilesByteIdenticalAndTheWindowShowsThem)
{
    SettingsViewModel& vm = makeOverFiles();
    const QByteArray primaryBefore = contents(primaryPath());
    const QByteArray backupBefore = contents(backupPath());
    const QUuid action = desktop.customActions.first().id;

    start(vm.updateCustomAction(desktop.id, action, [](CustomActionConfiguration& entry) { entry.name = QStringLiteral(" "); }));
    EXPECT_EQ(vm.configuration().desktops.first().customActions.first().name, QStringLiteral(" "));
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == 1; }));
    store->updates.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return vm.errorMessage().has_value(); }));
    EXPECT_EQ(*vm.errorMessage(),
              QStringLiteral("Custom action could not be saved: Invalid configuration: Custom action names cannot be empty."));
    ASSERT_TRUE(waitUntil([&] { return vm.configuration() == onDisk(); })) << "no phantom of the refused name";
    EXPECT_EQ(contents(primaryPath()), primaryBefore);
    EXPECT_EQ(contents(backupPath()), backupBefore);
}

// New variables are all called "KEY": the first lands, a second beside it is refused by the store
// and the alert says why.
TEST_F(RealStoreTest, ASecondNewVariableBesideAnUnrenamedFirstIsRefused)
{
    SettingsViewModel& vm = makeOverFiles();
    const QUuid action = desktop.customActions.first().id;
    for (int press = 1; press <= 2; ++press) {
        start(vm.addEnvironmentVariable(desktop.id, action));
        ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == std::size_t(press); }));
        store->updates.releaseAll();
        ASSERT_TRUE(waitUntil([&] { return store->updatesDelivered == press; }));
    }
    ASSERT_TRUE(waitUntil([&] { return vm.errorMessage().has_value(); }));
    EXPECT_EQ(*vm.errorMessage(), QStringLiteral("Custom action could not be saved: Invalid configuration: Custom action "
                                                 "environment keys must be unique per action."));
    const QList<CustomActionEnvironmentVariable> stored = onDisk().desktops.first().customActions.first().environment;
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().key, QStringLiteral("KEY"));
    EXPECT_TRUE(stored.first().value.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return vm.configuration() == onDisk(); })) << "the refused variable does not linger";
}

TEST_F(RealStoreTest, OutOfOrderRepliesEndWithTheLastTextInTheWindowAndBothFiles)
{
    SettingsViewModel& vm = makeOverFiles();
    const QString typed = QStringLiteral("Deep work");
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        start(vm.renameDesktop(desktop.id, typed.left(length)));
    }
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == std::size_t(typed.size()); }));
    const std::size_t count = store->updates.heldCount();
    for (std::size_t reply = count; reply-- > 0;) {
        store->updates.release((reply * 5) % count);
    }
    ASSERT_TRUE(waitUntil([&] { return store->updatesDelivered == int(count); }));
    EXPECT_EQ(vm.configuration().desktops.first().name, typed);
    EXPECT_EQ(onDisk().desktops.first().name, typed);
    EXPECT_EQ(contents(primaryPath()), contents(backupPath()));
    EXPECT_FALSE(vm.errorMessage());
}

// The largest configuration the store saves (its encoding exactly at the store's bound) is
// exported and imported again unchanged: whatever the store keeps, Import reads back.
TEST_F(RealStoreTest, TheLargestConfigurationTheStoreSavesIsExportedAndImportedBack)
{
    SettingsViewModel& vm = makeOverFiles();
    AppConfiguration largest{1, {desktop}};
    CustomActionConfiguration& action = largest.desktops.first().customActions.first();
    action.command = QStringLiteral("x");
    const qint64 overhead = ConfigurationStore::encodeConfiguration(largest).size() - 1;
    action.command = QString(ConfigurationStore::maximumFileSize - overhead, QLatin1Char('x'));
    ASSERT_EQ(ConfigurationStore::encodeConfiguration(largest).size(), ConfigurationStore::maximumFileSize);
    {
        AppConfiguration oneByteMore = largest;
        oneByteMore.desktops.first().customActions.first().command += QLatin1Char('x');
        EXPECT_ANY_THROW(runTask(real->saveConfiguration(oneByteMore))) << "the store's bound is where the test says";
    }
    runTask(real->saveConfiguration(largest));
    runTask(vm.load());
    ASSERT_EQ(vm.configuration(), largest);

    chooser->exportLocation = folder.filePath(QStringLiteral("exported.json"));
    runTask(vm.exportConfiguration());
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    EXPECT_EQ(QFileInfo(*chooser->exportLocation).size(), ConfigurationStore::maximumFileSize);

    // Something else in between, so the import is seen to bring the large action back.
    runTask(real->saveConfiguration(AppConfiguration{1, {desktop}}));
    runTask(vm.load());
    chooser->importFile = chooser->exportLocation;
    runTask(vm.importConfiguration());
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    ASSERT_TRUE(vm.isShowingImportConfirmation());
    runTask(vm.confirmImport());
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    EXPECT_EQ(vm.configuration(), largest);
    EXPECT_EQ(onDisk(), largest);
}

} // namespace
} // namespace varnulo::test
