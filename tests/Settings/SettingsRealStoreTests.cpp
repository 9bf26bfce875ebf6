/*
 * Runs the settings view model over a real ConfigurationStore that writes a primary and a backup
 * file in a temporary folder, so every check reads the bytes actually written. The fixture saves a
 * one-desktop configuration through the store before the model is built. Its helpers return a
 * file's raw bytes and decode the primary file, so tests can compare window, primary and backup.
 * Edit tests start a command, wait for the store's reply to be held, release it and wait for the
 * model to settle. The parameterized suite builds configurations whose stored encoding is exactly
 * maximumFileSize or one byte over it, and drives them through Import.
 */
#include "Configuration/ConfigurationCoder.h"
#include "Configuration/ConfigurationStore.h"
#include "SettingsViewModelFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace varnulo::test {
namespace {

// The view model over the real configuration store in a temporary folder.
class RealStoreTest : public SettingsViewModelTest {
protected:
    // Saves before the model exists, and runTask waits for the save, so the model starts over
    // files that already hold this desktop and its one shell-command action.
    SettingsViewModel& makeOverFiles()
    {
        desktop = desktopOn(QStringLiteral("S1"), 1, QStringLiteral("Mail"));
        desktop.customActions = {SettingsViewModel::newCustomAction(CustomActionType::shellCommand)};
        // Both paths lie inside the temporary folder, so the files are removed with it when the
        // test ends.
        real = std::make_shared<ConfigurationStore>(primaryPath(), backupPath());
        runTask(real->saveConfiguration(AppConfiguration{1, {desktop}}));
        return makeModelOver(real);
    }

    QString primaryPath() const { return folder.filePath(ConfigurationStore::configurationFileName); }
    QString backupPath() const { return folder.filePath(ConfigurationStore::backupFileName); }
    // An unreadable or missing file yields an empty array, so comparing two missing files reports
    // them equal.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Decodes only the primary file; tests that need the backup compare its raw bytes with the
    // primary's.
    AppConfiguration onDisk() const { return ConfigurationStore::decodeConfiguration(contents(primaryPath())); }

    QTemporaryDir folder;
    std::shared_ptr<ConfigurationStore> real;
    DesktopConfiguration desktop;
};

TEST_F(RealStoreTest, AnEditLandsInBothFiles)
{
    SettingsViewModel& vm = makeOverFiles();
    // start runs the command without waiting for it, so the held reply can be released by the
    // test.
    start(vm.setBuiltInAction(desktop.id, &BuiltInActionConfiguration::dockVisibility, TernaryAction::disable));
    // The store answers from its own thread: the reply is held once it arrives.
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == 1; }));
    store->updates.releaseAll();
    // Two recorded configurations: the one from loading and the one adopted from this edit's
    // reply.
    ASSERT_TRUE(waitUntil([&] { return recorder.configurations.size() == 2; }));
    EXPECT_EQ(onDisk().desktops.first().builtInActions.dockVisibility, TernaryAction::disable);
    // Byte equality shows the store wrote the same encoding to both files.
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
    // The window shows the blank name before the store has answered.
    EXPECT_EQ(vm.configuration().desktops.first().customActions.first().name, QStringLiteral(" "));
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == 1; }));
    store->updates.releaseAll();
    // The refusal arrives only after the held reply is released, so the error is polled for rather
    // than read at once.
    ASSERT_TRUE(waitUntil([&] { return vm.errorMessage().has_value(); }));
    EXPECT_EQ(*vm.errorMessage(),
              QStringLiteral("Custom action could not be saved: Invalid configuration: Custom action names cannot be empty."));
    // Polled because the model takes the store's configuration back after reporting the error,
    // which drops the blank name from the window.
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
    // Each press waits for its own reply to be delivered before the next starts, so the second
    // variable is added beside a first one the store already holds.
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
    // Only the first variable reached the file; the refused second one left the stored action
    // untouched.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().key, QStringLiteral("KEY"));
    EXPECT_TRUE(stored.first().value.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return vm.configuration() == onDisk(); })) << "the refused variable does not linger";
}

TEST_F(RealStoreTest, OutOfOrderRepliesEndWithTheLastTextInTheWindowAndBothFiles)
{
    SettingsViewModel& vm = makeOverFiles();
    const QString typed = QStringLiteral("Deep work");
    // Nine renames, "D", "De", up to "Deep work", each sent to the store as its own update.
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        start(vm.renameDesktop(desktop.id, typed.left(length)));
    }
    ASSERT_TRUE(waitUntil([&] { return store->updates.heldCount() == std::size_t(typed.size()); }));
    const std::size_t count = store->updates.heldCount();
    // Walks reply from 8 down to 0; because 5 and 9 share no factor, (reply * 5) % 9 visits every
    // held reply once, in the order 4, 8, 3, 7, 2, 6, 1, 5, 0.
    for (std::size_t reply = count; reply-- > 0;) {
        store->updates.release((reply * 5) % count);
    }
    // updatesDelivered counts replies that have reached the model, so this waits for all nine
    // before the window is checked.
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
    // Encodes with a one-character command; everything but that character is the overhead. If that
    // encoding takes 500 bytes, the overhead is 499.
    const qint64 overhead = ConfigurationStore::encodeConfiguration(largest).size() - 1;
    // Each 'x' adds one byte, so a command of maximumFileSize minus the overhead makes the
    // encoding exactly maximumFileSize bytes.
    action.command = QString(ConfigurationStore::maximumFileSize - overhead, QLatin1Char('x'));
    ASSERT_EQ(ConfigurationStore::encodeConfiguration(largest).size(), ConfigurationStore::maximumFileSize);
    {
        // One byte more must make the save throw, which proves the bound sits exactly where the
        // test put it.
        AppConfiguration oneByteMore = largest;
        oneByteMore.desktops.first().customActions.first().command += QLatin1Char('x');
        EXPECT_ANY_THROW(runTask(real->saveConfiguration(oneByteMore))) << "the store's bound is where the test says";
    }
    runTask(real->saveConfiguration(largest));
    // Reloads so the window holds the large configuration that is about to be exported.
    runTask(vm.load());
    ASSERT_EQ(vm.configuration(), largest);

    // The chooser answers the export dialog with this path instead of asking anyone.
    chooser->exportLocation = folder.filePath(QStringLiteral("exported.json"));
    runTask(vm.exportConfiguration());
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    // The exported file is as large as the stored one, so it is also exactly at the bound.
    EXPECT_EQ(QFileInfo(*chooser->exportLocation).size(), ConfigurationStore::maximumFileSize);

    // Something else in between, so the import is seen to bring the large action back.
    runTask(real->saveConfiguration(AppConfiguration{1, {desktop}}));
    runTask(vm.load());
    // Imports the very file that was just exported.
    chooser->importFile = chooser->exportLocation;
    runTask(vm.importConfiguration());
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    // Import only prepares a replacement and asks for confirmation; nothing is stored until
    // confirmImport runs.
    ASSERT_TRUE(vm.isShowingImportConfirmation());
    runTask(vm.confirmImport());
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    EXPECT_EQ(vm.configuration(), largest);
    EXPECT_EQ(onDisk(), largest);
}

// Every file the replace confirmation accepts is stored by "Replace Settings": what would be too
// large to store is refused before anyone is asked, by the size it would take once stored, which
// for a compact file is far more than its own. Files in either layout, their stored size exactly
// at the store's bound or one byte over it, made large by many desktops, many actions or many
// variables.
enum class Layout { compact, indented };
enum class Shape { desktops, actions, variables };
// One parameter case: file layout, what makes the configuration large, and whether its stored size
// is at the bound or one byte past it.
struct LargeImport {
    Layout layout;
    Shape shape;
    bool overTheBound;
};

// Builds a test name from the case, such as "CompactManyDesktopsOverTheBound", so each
// instantiation can be told apart in reports.
std::string largeImportName(const ::testing::TestParamInfo<LargeImport>& info)
{
    const LargeImport& c = info.param;
    const char* shape = c.shape == Shape::desktops ? "ManyDesktops" : c.shape == Shape::actions ? "ManyActions" : "ManyVariables";
    return std::string(c.layout == Layout::compact ? "Compact" : "Indented") + shape + (c.overTheBound ? "OverTheBound" : "AtTheBound");
}

class LargeImportTest : public RealStoreTest, public ::testing::WithParamInterface<LargeImport> {
protected:
    // `units` desktops, actions or variables, the first desktop's name padded by `padding` bytes.
    static AppConfiguration shaped(Shape shape, qsizetype units, qsizetype padding)
    {
        // Each desktop gets the id "UUID-n", order n and the name "Desk n"; each variable gets the
        // key "KEY_i" and the value "v", so the keys stay unique within an action.
        AppConfiguration configuration;
        const qsizetype desktops = shape == Shape::desktops ? units : 1;
        for (qsizetype number = 1; number <= desktops; ++number) {
            DesktopConfiguration entry = desktopOn(QStringLiteral("UUID-%1").arg(number), number, QStringLiteral("Desk %1").arg(number));
            const qsizetype actions = shape == Shape::actions ? units : 1;
            for (qsizetype index = 0; index < actions; ++index) {
                CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
                if (shape == Shape::variables) {
                    for (qsizetype variable = 0; variable < units; ++variable) {
                        action.environment.append({QUuid::createUuid(), QStringLiteral("KEY_%1").arg(variable), QStringLiteral("v")});
                    }
                }
                entry.customActions.append(action);
            }
            configuration.desktops.append(entry);
        }
        // Padding goes on the first desktop's name, where each added 'a' costs exactly one stored
        // byte.
        configuration.desktops.first().name += QString(padding, u'a');
        return configuration;
    }

    // A configuration whose stored form takes exactly `size` bytes.
    static AppConfiguration storedAt(Shape shape, qint64 size)
    {
        // The size of one unit, and how much a second unit adds, serve to estimate how many units
        // fit.
        const qint64 one = ConfigurationStore::encodeConfiguration(shaped(shape, 1, 0)).size();
        const qint64 perUnit = ConfigurationStore::encodeConfiguration(shaped(shape, 2, 0)).size() - one;
        // Units whose numbers have more digits take a few bytes more: some room is left to pad.
        const qsizetype units = (size - one) * 9 / (10 * perUnit);
        AppConfiguration configuration = shaped(shape, units, 0);
        const qint64 unpadded = ConfigurationStore::encodeConfiguration(configuration).size();
        EXPECT_LT(unpadded, size);
        // The exact difference is padded, so the encoding ends at exactly `size` bytes.
        configuration.desktops.first().name += QString(size - unpadded, u'a');
        return configuration;
    }
};

TEST_P(LargeImportTest, WhatTheConfirmationAcceptsReplaceSettingsStores)
{
    const LargeImport c = GetParam();
    SettingsViewModel& vm = makeOverFiles();
    const AppConfiguration before = onDisk();
    const AppConfiguration imported = storedAt(c.shape, ConfigurationStore::maximumFileSize + (c.overTheBound ? 1 : 0));
    const bool compact = c.layout == Layout::compact;
    // A compact file past the bound is refused before anything is stored, so its stored form is
    // never compared and is left empty.
    const QByteArray storedForm = compact && c.overTheBound ? QByteArray() : ConfigurationStore::encodeConfiguration(imported);
    // The compact file holds the coder's JSON without whitespace; the indented file is the store's
    // own encoding, byte for byte.
    const QByteArray file = compact ? QJsonDocument(ConfigurationCoder::toJson(imported)).toJson(QJsonDocument::Compact) : storedForm;
    if (c.layout == Layout::compact) {
        // Well within what Import reads, so only the stored size can refuse it.
        EXPECT_LT(file.size(), ConfigurationStore::maximumFileSize * 9 / 10);
    }
    chooser->importFile = folder.filePath(QStringLiteral("large.json"));
    {
        // The scope closes the file, so its bytes are written before Import reads it.
        QFile out(*chooser->importFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(file), file.size());
    }
    runTask(vm.importConfiguration());
    if (c.overTheBound) {
        EXPECT_FALSE(vm.isShowingImportConfirmation()) << "refused before anyone is asked";
        ASSERT_TRUE(vm.errorMessage());
        // A compact file is refused by the size it would take once stored; an indented file over
        // the bound is itself too large, so reading it fails first.
        const QString expected = c.layout == Layout::compact
            ? QStringLiteral("Configuration import is invalid: The configuration is too large to save: it would take %1 bytes, and "
                             "at most %2 bytes can be read back. Nothing was saved.")
                  .arg(ConfigurationStore::maximumFileSize + 1)
                  .arg(ConfigurationStore::maximumFileSize)
            : QStringLiteral("Configuration could not be read: ");
        EXPECT_TRUE(vm.errorMessage()->startsWith(expected)) << vm.errorMessage()->toStdString();
        EXPECT_EQ(onDisk(), before);
        return;
    }
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    ASSERT_TRUE(vm.isShowingImportConfirmation());
    // Confirms the preparation the import made, so the stored configuration is the one that was
    // shown for confirmation.
    runTask(vm.confirmImport(vm.pendingImportPreparation()));
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    EXPECT_EQ(QFileInfo(primaryPath()).size(), ConfigurationStore::maximumFileSize);
    // Byte equality with the store's own encoding shows the import stored exactly the file's
    // configuration.
    EXPECT_TRUE(contents(primaryPath()) == storedForm) << "the file's configuration is what is stored";
}

// Twelve cases: both layouts, each of the three shapes, at the bound and one byte over it.
INSTANTIATE_TEST_SUITE_P(EveryLayoutShapeAndSide, LargeImportTest,
                         ::testing::Values(LargeImport{Layout::compact, Shape::desktops, false},
                                           LargeImport{Layout::compact, Shape::desktops, true},
                                           LargeImport{Layout::compact, Shape::actions, false},
                                           LargeImport{Layout::compact, Shape::actions, true},
                                           LargeImport{Layout::compact, Shape::variables, false},
                                           LargeImport{Layout::compact, Shape::variables, true},
                                           LargeImport{Layout::indented, Shape::desktops, false},
                                           LargeImport{Layout::indented, Shape::desktops, true},
                                           LargeImport{Layout::indented, Shape::actions, false},
                                           LargeImport{Layout::indented, Shape::actions, true},
                                           LargeImport{Layout::indented, Shape::variables, false},
                                           LargeImport{Layout::indented, Shape::variables, true}),
                         largeImportName);

} // namespace
} // namespace varnulo::test
