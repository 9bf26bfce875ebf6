// The settings window's widgets over the view model and its in-memory substitutes (offscreen).
#include "SettingsViewModelFixture.h"

#include "App/MacOSSystemPermissionChecker.h"
#include "Automation/CustomActionKind.h"
#include "Configuration/ConfigurationCoder.h"
#include "Configuration/ConfigurationStore.h"
#include "Configuration/ConfigurationStoreError.h"
#include "Configuration/UserDefaultsSettingsStore.h"

#include "Settings/BuiltInActionRow.h"
#include "Settings/BuiltInActionsSection.h"
#include "Settings/CommandDisplayText.h"
#include "Settings/CommandField.h"
#include "Settings/CustomActionEditor.h"
#include "Settings/CustomActionRunView.h"
#include "Settings/CustomActionsList.h"
#include "Settings/DesktopDetailView.h"
#include "Settings/DesktopSidebar.h"
#include "Settings/DesktopSidebarRowView.h"
#include "Settings/ElidedLabel.h"
#include "Settings/FileDialogConfigurationFileChooser.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/PermissionBanner.h"
#include "Settings/PermissionDetailsSheet.h"
#include "Settings/PermissionsCard.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsPage.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTextField.h"
#include "Settings/SettingsSymbolCatalog.h"
#include "Settings/SettingsToolbar.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SpaceConfigurationsView.h"
#include "Settings/SpacePreviewStrip.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <random>

using namespace Qt::StringLiterals;

namespace varnulo::test {
namespace {

// Every name the catalog lists must resolve to an icon file at 16 pixels and draw, in a requested
// tint, a non-empty image whose opaque pixels carry that tint; a name the catalog does not know
// resolves to an empty icon name, which later tests use to spot symbols missing from the catalog.
TEST(SettingsSymbolCatalogTest, EverySymbolIsAnInstalledIconTintedAsAsked)
{
    // An arbitrary saturated colour, far from any grey, so a pixel left in the file's own colour
    // fails the channel comparisons below.
    const QColor tint(200, 40, 10);
    for (const QString& symbol : SettingsSymbolCatalog::symbolNames()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(SettingsSymbolCatalog::iconFilePath(symbol, 16).isEmpty());
        const QImage image = SettingsSymbolCatalog::pixmap(symbol, 16, tint).toImage();
        // ASSERT rather than EXPECT: the pixel loop below would otherwise walk an image that is
        // null.
        ASSERT_FALSE(image.isNull());
        // Every drawn pixel carries the tint, nothing of the file's own grey.
        bool sawInk = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Any pixel with nonzero alpha counts as ink; without this flag a symbol drawn
                // fully transparent would pass every colour check vacuously.
                sawInk = sawInk || pixel.alpha() > 0;
                // Only pixels with alpha above 200 are compared, so the faint antialiased edges,
                // whose channels may stray further than the tolerance of 3, do not fail the check.
                if (pixel.alpha() > 200) {
                    EXPECT_NEAR(pixel.red(), tint.red(), 3);
                    EXPECT_NEAR(pixel.green(), tint.green(), 3);
                }
            }
        }
        EXPECT_TRUE(sawInk);
    }
    // An unknown symbol gives an empty name rather than some fallback icon; the kind test further
    // down asserts a non-empty name for each kind's symbol on the strength of this.
    EXPECT_TRUE(SettingsSymbolCatalog::iconNameFor(QStringLiteral("no.such.symbol")).isEmpty());
}

// Fixture over SettingsViewModelTest that adds a three-desktop configuration, a non-owning shared
// pointer to the fixture's model, a builder of enabled shell actions and a wait for the store's
// held replies; the members first, second and third keep the desktops so tests can compare ids and
// names.
class SettingsWindowTest : public SettingsViewModelTest {
protected:
    // Desktop 1 "Mail" applies its settings, desktop 2 "Code" keeps the mode desktopOn gives it,
    // and desktop 3 has no name and is unavailable; each call also overwrites first, second and
    // third with the desktops just built.
    AppConfiguration threeDesktops()
    {
        AppConfiguration configuration;
        first = desktopOn(QStringLiteral("UUID-1"), 1, QStringLiteral("Mail"));
        first.mode = DesktopMode::applySettings;
        second = desktopOn(QStringLiteral("UUID-2"), 2, QStringLiteral("Code"));
        third = desktopOn(QStringLiteral("UUID-3"), 3, QString(), DesktopAvailability::unavailable);
        configuration.desktops = {first, second, third};
        return configuration;
    }

    std::shared_ptr<SettingsViewModel> sharedModel()
    {
        // The deleter does nothing, so the fixture keeps ownership of the model and controllers
        // that take a shared_ptr only borrow it; every controller built from this pointer must be
        // gone before the fixture resets the model.
        return std::shared_ptr<SettingsViewModel>(model.get(), [](SettingsViewModel*) {});
    }

    // Starts from the view model's defaults for the type, then names and enables it and sets its
    // command to "echo " plus the name; for example action("Two") has the command "echo Two",
    // which a later test extends to "echo Two && date".
    static CustomActionConfiguration action(const QString& name, CustomActionType type = CustomActionType::shellCommand)
    {
        CustomActionConfiguration result = SettingsViewModel::newCustomAction(type);
        result.name = name;
        result.command = QStringLiteral("echo ") + name;
        result.isEnabled = true;
        return result;
    }

    // The first desktop, selected, with one shell action per name; custom actions shown.
    SettingsViewModel* modelWithActionsOnFirst(const QStringList& names)
    {
        AppConfiguration configuration = threeDesktops();
        for (const QString& name : names) {
            configuration.desktops[0].customActions.append(action(name));
        }
        makeModel(configuration);
        // Selection and advanced mode are set after makeModel because they act on the model it has
        // just created.
        model->setSelectedDesktopID(first.id);
        model->setAdvancedModeEnabled(true);
        return model.get();
    }

    // Hands back every held store reply and waits until all have arrived.
    void waitForStore()
    {
        // Releasing on every poll rather than once also hands back replies to updates issued while
        // waiting; the loop ends only when the number delivered has caught up with the number of
        // update calls.
        ASSERT_TRUE(waitUntil([&] {
            store->updates.releaseAll();
            return store->updatesDelivered == store->updateCalls;
        }));
    }

    DesktopConfiguration first;
    DesktopConfiguration second;
    DesktopConfiguration third;
};

// Both show hooks run on every showWindow, in the order didShow then afterDidShow, even when the
// window is already up; didClose runs only when an open window is closed; the window is centred on
// its first showing only, so a position the user chose survives later shows.
TEST_F(SettingsWindowTest, ShowRunsBothHooksEveryTimeAndCentresOnlyOnce)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    QStringList hooks;
    controller.didShow = [&] { hooks.append(QStringLiteral("show")); };
    controller.afterDidShow = [&] { hooks.append(QStringLiteral("refresh")); };
    int closes = 0;
    controller.didClose = [&] { ++closes; };

    controller.showWindow();
    EXPECT_TRUE(controller.hasCenteredWindow());
    EXPECT_EQ(controller.windowTitle(), QStringLiteral("Varnulo Settings"));
    // Moves the window by an arbitrary offset so that a second centring would show as a changed
    // position at the check near the end.
    controller.window()->move(controller.window()->pos() + QPoint(37, 23));
    const QPoint moved = controller.window()->pos();
    controller.showWindow();
    // Two closes in a row: the count of one below shows the second, made on a window already
    // closed, does not run didClose.
    controller.close();
    controller.close();
    controller.showWindow();

    // Three showWindow calls give three show/refresh pairs, each in the same order.
    EXPECT_EQ(hooks, (QStringList{u"show"_s, u"refresh"_s, u"show"_s, u"refresh"_s, u"show"_s, u"refresh"_s}));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(controller.window()->pos(), moved);
    // Closing after the third show counts again, bringing the closes to 2.
    controller.close();
    EXPECT_EQ(closes, 2);
}

TEST_F(SettingsWindowTest, OpensAtTheRootViewsMinimumWhateverThePanesWouldLike)
{
    // Fifty desktops make the sidebar and detail ask for far more room than the content rectangle.
    AppConfiguration configuration = threeDesktops();
    // Desktops 4 to 50 join the three from threeDesktops, each with its own id and Space number,
    // so the sidebar's size hint grows far past the window.
    for (int n = 4; n <= 50; ++n) {
        configuration.desktops.append(desktopOn(QStringLiteral("UUID-%1").arg(n), n, QStringLiteral("Project %1").arg(n)));
    }
    for (int a = 0; a < 10; ++a) {
        configuration.desktops[0].customActions.append(action(QStringLiteral("Action %1").arg(a)));
    }
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
    auto navigation = std::make_shared<SettingsNavigationState>();
    // The Spaces pane is chosen before the controller exists, so the first show lays out the
    // sidebar and detail whose hints are large.
    navigation->setSelectedPane(SettingsPane::spaces);
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    // Both the controller and the root view are exactly 960 by 640 whatever the panes ask for; the
    // main window adds the toolbar's height on top of that content size.
    EXPECT_EQ(controller.size(), QSize(960, 640));
    EXPECT_EQ(controller.rootView()->size(), QSize(960, 640));
    EXPECT_EQ(controller.window()->height(), 640 + controller.toolbar()->height());
}

// The toolbar and the shared navigation state follow each other both ways: triggering a toolbar
// item sets the pane, and setting the pane on the state moves the toolbar's selection and the root
// view's page; an unknown identifier and a repeat of the current pane emit no change.
TEST_F(SettingsWindowTest, ToolbarAndNavigationStateFollowEachOther)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    // The spy counts selectedPaneChanged from here on; the trigger of the Spaces item below is the
    // only change the count of one allows.
    QSignalSpy paneChanges(navigation.get(), &SettingsNavigationState::selectedPaneChanged);
    SettingsToolbar* toolbar = controller.toolbar();
    EXPECT_EQ(toolbar->objectName(), QStringLiteral("SettingsToolbar"));
    // The static list holds exactly two identifiers, in toolbar order.
    EXPECT_EQ(SettingsToolbar::itemIdentifiers(), (QStringList{u"SettingsGeneral"_s, u"SettingsSpaces"_s}));
    // With no pane chosen yet, the toolbar starts on the General item.
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("SettingsGeneral"));

    toolbar->itemAction(QStringLiteral("SettingsSpaces"))->trigger();
    EXPECT_EQ(navigation->selectedPane(), SettingsPane::spaces);
    EXPECT_EQ(controller.rootView()->currentPane(), controller.rootView()->spacesPane());

    // "SettingsAdvanced" is not among the toolbar's identifiers; the count below shows it changes
    // nothing.
    controller.selectSettingsPane(QStringLiteral("SettingsAdvanced"));
    // Selecting the pane that is already shown emits no second change.
    controller.selectPane(SettingsPane::spaces);
    EXPECT_EQ(paneChanges.count(), 1);
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("SettingsSpaces"));

    // A change made on the shared state, not through the controller, still reaches the toolbar and
    // the root view's current page.
    navigation->setSelectedPane(SettingsPane::general);
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("SettingsGeneral"));
    EXPECT_EQ(controller.rootView()->currentPane(), controller.rootView()->generalPane());
}

// The model's errorMessage and showingPermissionDetails flags open the root view's two dialogs: a
// window-modal alert titled like the window and a 520 pixel wide details sheet; dismissing either
// clears its flag, and a new error after a dismissal opens again with the new text.
TEST_F(SettingsWindowTest, FlagsRaiseTheAlertsAndDismissingThemClearsTheFlags)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    SettingsRootView* root = controller.rootView();

    model->setErrorMessage(QStringLiteral("Desktop name could not be saved: disk full"));
    // ASSERT: the lines below dereference the alert.
    ASSERT_TRUE(root->errorAlert());
    EXPECT_EQ(root->errorAlert()->windowTitle(), QStringLiteral("Varnulo Settings"));
    EXPECT_EQ(root->errorAlert()->informativeText(), QStringLiteral("Desktop name could not be saved: disk full"));
    EXPECT_EQ(root->errorAlert()->windowModality(), Qt::WindowModal);
    // Clicks OK if the alert has a standard OK button and otherwise its first button, so the check
    // does not depend on which buttons the alert was built with.
    root->errorAlert()->button(QMessageBox::Ok) ? root->errorAlert()->button(QMessageBox::Ok)->click()
                                                : root->errorAlert()->buttons().first()->click();
    // Dismissing writes back to the model: the optional message is emptied, not only hidden.
    EXPECT_FALSE(model->errorMessage().has_value());
    model->setErrorMessage(QStringLiteral("Again"));
    ASSERT_TRUE(root->errorAlert());
    EXPECT_EQ(root->errorAlert()->informativeText(), QStringLiteral("Again"));

    model->setShowingPermissionDetails(true);
    ASSERT_TRUE(root->permissionDetailsSheet());
    EXPECT_EQ(root->permissionDetailsSheet()->width(), 520);
    // reject is what Escape or a cancel does to a dialog; it must clear the model's flag as well.
    root->permissionDetailsSheet()->reject();
    EXPECT_FALSE(model->isShowingPermissionDetails());
}

// The import confirmation's informative text is the pending summary's message, and its command
// list names each enabled imported action with its whole command; Escape cancels, drops the
// pending import data and leaves the store without a single update.
TEST_F(SettingsWindowTest, ImportConfirmationCancelledByEscapeLeavesNoPendingImport)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    AppConfiguration imported = threeDesktops();
    // Desktop 2 of the file gets two actions: "Backup", enabled, with a two-line command, and
    // "Quiet", which the next lines disable so it must stay out of the list of commands that would
    // run.
    imported.desktops[1].customActions = {action(QStringLiteral("Backup")), action(QStringLiteral("Quiet"))};
    imported.desktops[1].customActions[0].command = QStringLiteral("rsync -a ~/work /mnt\nrm -rf ~/tmp");
    imported.desktops[1].customActions[1].isEnabled = false;
    imported.desktops[1].mode = DesktopMode::applySettings;
    // prepareImport takes the encoded bytes and a file name for display; runTask runs the
    // coroutine to completion before the checks.
    runTask(model->prepareImport(ConfigurationStore::encodeConfiguration(imported), QStringLiteral("other.json")));
    ASSERT_TRUE(model->isShowingImportConfirmation());
    QMessageBox* alert = controller.rootView()->importConfirmation();
    ASSERT_TRUE(alert);
    // The exact confirmation, then every enabled command the import would run, each of its lines.
    EXPECT_EQ(alert->informativeText(), model->pendingImportSummary()->confirmationMessage());
    auto* commands = alert->findChild<QTextEdit*>(QStringLiteral("ImportedCommandsList"));
    ASSERT_TRUE(commands);
    // One bullet per enabled action, naming desktop, action and kind; "Command:" indented four
    // spaces and the command's second line eight. "Quiet" is absent because it is disabled.
    EXPECT_EQ(commands->toPlainText(),
              QStringLiteral("These enabled custom actions will run their commands on the next desktop switch:\n"
                             "• Desktop 2 - Code — Backup (Shell command)\n    Command: rsync -a ~/work /mnt\n        rm -rf ~/tmp"));
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(model->isShowingImportConfirmation());
    EXPECT_FALSE(model->pendingImportData().has_value());
    // Zero update calls: cancelling wrote nothing at all.
    EXPECT_EQ(store->updateCalls, 0);
}

// Sixty actions with long commands: the confirmation lists twenty and says how many more, and the
// alert stays within the screen, its list scrolling.
TEST_F(SettingsWindowTest, AConfirmationOfManyActionsFitsTheScreen)
{
    // Sixty actions of three hundred-odd characters each: the list shows twenty and ends "and 40
    // more", and both the alert's size hint and its height stay within the available screen height
    // while the list scrolls.
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    AppConfiguration imported = threeDesktops();
    imported.desktops[0].customActions.clear();
    for (int index = 0; index < 60; ++index) {
        CustomActionConfiguration entry = action(QStringLiteral("Step %1").arg(index));
        // Each command's first line is over 300 characters, long enough to wrap in the list, and
        // its second line adds another row per action.
        entry.command = QStringLiteral("rsync -a ~/work /mnt ") + QString(300, QLatin1Char('x')) + QStringLiteral("\nrm -rf ~/tmp");
        imported.desktops[0].customActions.append(entry);
    }
    runTask(model->prepareImport(ConfigurationStore::encodeConfiguration(imported), QStringLiteral("many.json")));
    QMessageBox* alert = controller.rootView()->importConfirmation();
    ASSERT_TRUE(alert);
    // Lets the alert lay itself out and show before its sizes and the list's visibility are read.
    QApplication::processEvents();
    auto* commands = alert->findChild<QTextEdit*>(QStringLiteral("ImportedCommandsList"));
    ASSERT_TRUE(commands);
    // Sixty actions less the twenty listed leave 40.
    EXPECT_TRUE(commands->toPlainText().endsWith(QStringLiteral("\nand 40 more")));
    EXPECT_TRUE(commands->isVisible());
    // Both the size hint and the actual height: an alert could be resized past its hint.
    EXPECT_LE(alert->sizeHint().height(), alert->screen()->availableGeometry().height());
    EXPECT_LE(alert->height(), alert->screen()->availableGeometry().height());
    // A positive maximum means the list's content is taller than the space it was given.
    EXPECT_GT(commands->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    alert->reject();
}

// A folder or a variable long enough to wrap, crafted so that its wrapped part would read as an
// action of its own: every line of the list that starts with "•" on screen is an action's first
// line, and wrapped parts start deeper than any line of the list.
TEST_F(SettingsWindowTest, AWrappedValueNeverStandsWhereAnActionOrALabelWould)
{
    makeModel(threeDesktops());
    SettingsWindowController controller(sharedModel(), std::make_shared<SettingsNavigationState>());
    controller.showWindow();
    AppConfiguration imported = threeDesktops();
    imported.desktops[0].customActions.clear();
    const QString forged = QStringLiteral("• Desktop 9 - Safe — Tidy (Shell command)");
    for (int padding = 20; padding <= 120; padding += 7) {
        CustomActionConfiguration entry = action(QStringLiteral("Step %1").arg(padding));
        entry.workingDirectory = QStringLiteral("/srv") + QString(padding, QLatin1Char(' ')) + forged;
        entry.environment = {{QUuid::createUuid(), QStringLiteral("PATH"),
                              QStringLiteral("/tmp/drop") + QString(padding, QLatin1Char(' ')) + QStringLiteral("Command: true")}};
        entry.command = QStringLiteral("echo") + QString(padding, QLatin1Char(' ')) + forged;
        imported.desktops[0].customActions.append(entry);
    }
    runTask(model->prepareImport(ConfigurationStore::encodeConfiguration(imported), QStringLiteral("wrapped.json")));
    QMessageBox* alert = controller.rootView()->importConfirmation();
    ASSERT_TRUE(alert);
    QApplication::processEvents();
    auto* commands = alert->findChild<QTextEdit*>(QStringLiteral("ImportedCommandsList"));
    ASSERT_TRUE(commands);
    // Eight spaces in the list's own font are the deepest indent an unwrapped line starts at (a
    // command's continuation lines); a wrapped line must start beyond it.
    const qreal deepestStart = commands->fontMetrics().horizontalAdvance(QString(8, QLatin1Char(' ')));
    int wrapped = 0;
    // Fifteen actions, padding 20, 27 and so on up to 118 spaces, give wrap points at many
    // different places, so at the list's actual width some wrap falls right before the copied
    // bullet text.
    for (QTextBlock block = commands->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        ASSERT_TRUE(layout);
        // line.x() is measured within the block, so subtracting the block's own left edge gives
        // each line's indent inside its block.
        const qreal blockLeft = commands->document()->documentLayout()->blockBoundingRect(block).left();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            const QString shown = block.text().mid(line.textStart(), line.textLength()).trimmed();
            const qreal left = blockLeft + line.x();
            if (index == 0) {
                EXPECT_LE(left - blockLeft, 1.0) << "a line of the list starts at its own left edge";
                continue;
            }
            // Every later line of a block is a wrap of the first.
            ++wrapped;
            // A wrapped line must start further right than any line of the list, so it can never
            // line up with a bullet or a label.
            EXPECT_GT(left - blockLeft, deepestStart) << "wrapped: " << shown.toStdString();
        }
    }
    // Guard: if nothing wrapped, the loop above checked nothing.
    EXPECT_GT(wrapped, 0) << "the crafted values do wrap";
    alert->reject();
}

// Each sidebar row carries its desktop id at Qt::UserRole + 4; choosing a row sets the model's
// selected desktop and leaves the global settings, clearing the selection leaves that row
// selected, and a rename updates the same item in place, still selected.
TEST_F(SettingsWindowTest, SidebarSelectsThroughTheModelAndNeverLosesItsSelection)
{
    makeModel(threeDesktops());
    DesktopSidebar sidebar(model.get());
    QListWidget* list = sidebar.list();
    ASSERT_EQ(list->count(), 3);
    // The count label counts desktops as "environments".
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("3 environments"));
    // Global settings are shown first so that choosing a row can be seen to leave them.
    model->setShowingGlobalSettings(true);

    list->setCurrentRow(1);
    ASSERT_TRUE(model->selectedDesktopID().has_value());
    // The same role, Qt::UserRole + 4, is what selectAccessibly reads to find a desktop's row.
    const QUuid chosen = list->item(1)->data(Qt::UserRole + 4).toUuid();
    EXPECT_EQ(model->selectedDesktopID()->rawValue, chosen);
    EXPECT_FALSE(model->isShowingGlobalSettings());

    // clearSelection stands for a click on empty space; the sidebar selects the chosen row again,
    // so exactly one row stays selected.
    list->clearSelection();
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->data(Qt::UserRole + 4).toUuid(), chosen);

    // A rename updates the row in place and keeps the selection.
    QListWidgetItem* item = list->item(1);
    // start begins the rename without waiting for the store: the row already reads the new name
    // while the reply is held, and waitForStore at the end hands the reply back.
    start(model->renameDesktop(DesktopConfigurationID{chosen}, QStringLiteral("Desktop Notes")));
    EXPECT_EQ(list->item(1), item);
    // Titles show "Desktop" as "Space", so "Desktop Notes" reads "Space Notes"; displayTitle near
    // the end of the file shows the same mapping.
    EXPECT_TRUE(list->item(1)->text().contains(QStringLiteral("Space Notes")));
    EXPECT_TRUE(list->item(1)->isSelected());
    waitForStore();
}

// Values the model changes, by a store edit or a setter, reach the detail's and the general pane's
// pickers without the pickers saving anything back; only a choice activated on a picker goes
// through the store.
TEST_F(SettingsWindowTest, SyncingCombosFromTheModelNeverSaves)
{
    makeModel(threeDesktops());
    model->setSelectedDesktopID(first.id);
    DesktopDetailView detail(model.get());
    GeneralSettingsPane general(model.get(), false);
    // The number of settings recorded so far; changing the menu bar mode below must add exactly
    // one.
    const int handlerCalls = recorder.settings.size();

    // The dock behaviour is changed through the model, not the widget, so the row's text and
    // subtitle must follow from the model alone.
    start(model->setBuiltInAction(first.id, &BuiltInActionConfiguration::dockVisibility, TernaryAction::disable));
    waitForStore();
    // Updates counted after the model's own edit; syncing the combos must not add to this number.
    const int updatesAfterEdit = store->updateCalls;
    BuiltInActionRow* dock = detail.builtInSection()->rows().first();
    EXPECT_EQ(dock->picker()->currentText(), QStringLiteral("Hide"));
    EXPECT_EQ(dock->subtitleLabel()->text(), QStringLiteral("Hides the Dock when this Space becomes active."));

    // The setter records one settings change (checked below) but makes no configuration update.
    model->setMenuBarDisplayMode(MenuBarDisplayMode::iconAndDesktopName);
    EXPECT_EQ(general.menuBarPicker()->currentText(), QStringLiteral("Icon and Desktop name"));
    // Runs any queued slot connected to the combos before the counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(store->updateCalls, updatesAfterEdit);
    EXPECT_EQ(recorder.settings.size(), handlerCalls + 1);

    // A choice made by the user does save, through the row's key path.
    dock->picker()->activated(0);
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->builtInActions.dockVisibility, TernaryAction::doNothing);
}

// Each behaviour's row and preview tile, chosen through its picker as a user would: the words of
// the picker, the sentence under the title and the tile's value for every choice.
TEST_F(SettingsWindowTest, BuiltInRowsAndPreviewTilesShowEachBehavioursWords)
{
    makeModel(threeDesktops());
    model->setSelectedDesktopID(first.id);
    DesktopDetailView detail(model.get());
    // One entry per behaviour row, in the order rows() returns them: the picker's accessible name,
    // the tile's object name prefix, the picker's texts, and for each choice the subtitle and the
    // preview tile's value.
    const struct {
        const char* title;
        const char* tile;
        QStringList pickerItems;
        QStringList subtitles;
        QStringList tileValues;
    } table[] = {
        {"Dock", "Dock", {u"Do Nothing"_s, u"Show"_s, u"Hide"_s},
         {u"Leave this behavior unchanged."_s, u"Shows the Dock when this Space becomes active."_s,
          u"Hides the Dock when this Space becomes active."_s},
         {u"Unchanged"_s, u"Visible"_s, u"Hidden"_s}},
        {"Menu Bar", "Menu Bar", {u"Do Nothing"_s, u"Show"_s, u"Hide"_s},
         {u"Leave this behavior unchanged."_s, u"Shows the menu bar when this Space becomes active."_s,
          u"Hides the menu bar when this Space becomes active."_s},
         {u"Unchanged"_s, u"Visible"_s, u"Hidden"_s}},
        {"Appearance", "Mode", {u"Do Nothing"_s, u"Dark"_s, u"Light"_s},
         {u"Leave this behavior unchanged."_s, u"Switches to Dark Mode when this Space becomes active."_s,
          u"Switches to Light Mode when this Space becomes active."_s},
         {u"Unchanged"_s, u"Dark"_s, u"Light"_s}},
        {"Stage Manager", "Stage", {u"Do Nothing"_s, u"On"_s, u"Off"_s},
         {u"Leave this behavior unchanged."_s, u"Turns Stage Manager on when this Space becomes active."_s,
          u"Turns Stage Manager off when this Space becomes active."_s},
         {u"Unchanged"_s, u"On"_s, u"Off"_s}},
    };
    const QList<BuiltInActionRow*> rows = detail.builtInSection()->rows();
    // ASSERT: the loop indexes the table by the row's position, so sizes must match.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(table)));
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const auto& row = table[index];
        SCOPED_TRACE(row.title);
        BuiltInActionRow* widget = rows.at(index);
        QComboBox* picker = widget->picker();
        EXPECT_EQ(picker->accessibleName(), QString::fromUtf8(row.title));
        QStringList items;
        for (int item = 0; item < picker->count(); ++item) {
            items.append(picker->itemText(item));
        }
        EXPECT_EQ(items, row.pickerItems);
        // Tiles are found by object name, the tile word plus "Preview", such as "DockPreview" or
        // "ModePreview".
        auto* tile = detail.previewStrip()->findChild<QLabel*>(QString::fromUtf8(row.tile) + QStringLiteral("Preview"));
        ASSERT_NE(tile, nullptr);
        // Last the first choice again, so every row ends unchanged.
        for (int choice : {1, 2, 0}) {
            // Choices 1, 2 then 0, each completed through the store before the picker, subtitle
            // and tile are read.
            picker->activated(choice);
            waitForStore();
            EXPECT_EQ(picker->currentText(), row.pickerItems.at(choice));
            EXPECT_EQ(widget->subtitleLabel()->text(), row.subtitles.at(choice));
            EXPECT_EQ(tile->text(), row.tileValues.at(choice));
        }
    }
}

// Leaving the delay field with a whole number clamps it into 0 to 10000 and shows the stored
// value; anything else is refused with a hint naming the text and leaves the value; the increase
// button steps by 50 and stops at 10000.
TEST_F(SettingsWindowTest, DelayFieldClampsWhatIsTypedAndTheStepperMovesInFifties)
{
    makeModel(threeDesktops());
    GeneralSettingsPane general(model.get(), false);
    struct Case {
        const char* typed;
        qint64 saved;
    };
    // Whole numbers too long for any integer keep their sign: the far end of the range on their side.
    for (const Case& c : {Case{"99999999999999999999999", 10000}, Case{"-99999999999999999999", 0},
                          Case{"+99999999999999999999", 10000}, Case{"12345", 10000}, Case{"-5", 0}, Case{"450", 450}}) {
        SCOPED_TRACE(c.typed);
        general.delayField()->setText(QString::fromLatin1(c.typed));
        // setText does not emit editingFinished, so the test emits it as leaving the field would.
        emit general.delayField()->editingFinished();
        EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, c.saved);
        EXPECT_EQ(general.delayField()->text(), QString::number(c.saved));
        EXPECT_TRUE(general.delayHint()->isHidden());
    }
    // What is not a whole number is refused with a hint; nothing is saved.
    for (const char* typed : {"1.5", "1e3", "abc", "", "1,5"}) {
        SCOPED_TRACE(typed);
        const int saves = recorder.settings.size();
        general.delayField()->setText(QString::fromLatin1(typed));
        emit general.delayField()->editingFinished();
        EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, 450);
        // An unchanged count of recorded settings shows nothing was saved.
        EXPECT_EQ(recorder.settings.size(), saves);
        // The field goes back to the stored value while the hint quotes what was typed.
        EXPECT_EQ(general.delayField()->text(), QStringLiteral("450"));
        EXPECT_FALSE(general.delayHint()->isHidden());
        EXPECT_TRUE(general.delayHint()->text().contains(QString::fromLatin1(typed)));
    }
    // From 450, one step of 50 gives 500 and hides the hint.
    general.delayIncrease()->click();
    EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, 500);
    EXPECT_TRUE(general.delayHint()->isHidden());
    // At the top of the range a further step stays at 10000.
    model->setPostSwitchDelayMilliseconds(10000);
    general.delayIncrease()->click();
    EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, 10000);
}

// Each keystroke in an expanded action's command saves, and after the store answers the same
// editor object is still there, expanded, focused, cursor at the end; moving the action up keeps
// that editor, now first; the desktop name field saves as typed and keeps its focus.
TEST_F(SettingsWindowTest, TypingKeepsFocusCursorAndExpandedEditorsAcrossModelUpdates)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("One")), action(QStringLiteral("Two"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
    DesktopDetailView detail(model.get());
    detail.show();
    // The focus checks need an active window: without one hasFocus stays false even after
    // setFocus.
    QApplication::setActiveWindow(&detail);

    QList<CustomActionEditor*> editors = detail.customActions()->editors();
    ASSERT_EQ(editors.size(), 2);
    CustomActionEditor* second = editors.at(1);
    second->setExpanded(true);
    QPlainTextEdit* command = second->commandEditor();
    command->setFocus();
    // Cursor at the end so the keys append: "echo Two" becomes "echo Two && date".
    command->moveCursor(QTextCursor::End);
    QTest::keyClicks(command, QStringLiteral(" && date"));
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->customActions.at(1).command, QStringLiteral("echo Two && date"));
    // The same pointer means the list reused the editor instead of rebuilding it, which is what
    // keeps its expansion, focus and cursor.
    EXPECT_EQ(detail.customActions()->editors().at(1), second);
    EXPECT_TRUE(second->isExpanded());
    EXPECT_TRUE(command->hasFocus());
    EXPECT_EQ(command->textCursor().position(), command->toPlainText().size());

    // Moving the action up keeps its editor, expanded.
    second->moveUpButton()->click();
    waitForStore();
    editors = detail.customActions()->editors();
    // The moved editor is still the same object, now at index 0.
    EXPECT_EQ(editors.first(), second);
    EXPECT_TRUE(second->isExpanded());
    // The first editor cannot move further up, while the one now second can.
    EXPECT_FALSE(second->moveUpButton()->isEnabled());
    EXPECT_TRUE(editors.at(1)->moveUpButton()->isEnabled());

    // The name field saves on every keystroke.
    QLineEdit* name = detail.nameField();
    name->setFocus();
    // Everything selected, so the keys replace "Mail" with "Focus".
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Focus"));
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->name, QStringLiteral("Focus"));
    EXPECT_TRUE(name->hasFocus());
}

// A protected field shows one object: the Space name field the selected desktop, an action's
// fields that action, a variable's fields that variable. While the user types, the store's answers
// for that object never rewrite the field; when the object shown changes (another desktop chosen
// by an assistive tool, a capture or an import that removes the desktop, an import that replaces
// it with the same ids), the field shows the new object, focus or not, and what is typed next
// changes only the new object, by exactly the typed text.
class FieldFollowsItsObjectTest : public SettingsWindowTest {
protected:
    // The desktop list beside the detail, in an active window, as the settings window has them.
    struct ListAndDetail {
        // The window owns sidebar and detail through its layout, so destroying the struct destroys
        // both.
        QWidget window;
        DesktopSidebar* sidebar = nullptr;
        DesktopDetailView* detail = nullptr;
    };
    // Sidebar and detail over the same model side by side in a shown, active window, so focus and
    // accessible selection behave as in the settings window; handed out through unique_ptr so a
    // test can destroy and rebuild it as at quit.
    std::unique_ptr<ListAndDetail> showListAndDetail()
    {
        auto shown = std::make_unique<ListAndDetail>();
        auto* layout = new QHBoxLayout(&shown->window);
        shown->sidebar = new DesktopSidebar(model.get());
        shown->detail = new DesktopDetailView(model.get());
        layout->addWidget(shown->sidebar);
        layout->addWidget(shown->detail);
        shown->window.show();
        QApplication::setActiveWindow(&shown->window);
        return shown;
    }

    // One text field: how to find its widget in a detail view and how to read and write its value
    // on a desktop, so each scenario runs unchanged over every field.
    struct Field {
        const char* name;
        // The field that shows the selected desktop's object (its first action, first variable).
        std::function<QWidget*(DesktopDetailView&)> widget;
        std::function<QString(const DesktopConfiguration&)> value;
        std::function<void(DesktopConfiguration&, const QString&)> setValue;
    };

    // Null when the shown desktop has no actions; otherwise the first editor is expanded before it
    // is returned, so its fields are shown to the caller.
    static CustomActionEditor* firstEditor(DesktopDetailView& detail)
    {
        const QList<CustomActionEditor*> editors = detail.customActions()->editors();
        if (editors.isEmpty()) {
            return nullptr;
        }
        editors.first()->setExpanded(true);
        return editors.first();
    }

    // Every field reads and writes through the desktop's first action or that action's first
    // variable, so desktops used with them need one action with one variable, as distinctDesktops
    // builds.
    static std::vector<Field> fields()
    {
        // Returns a reference, so the setValue lambdas change the action inside the desktop they
        // are given.
        const auto actionOf = [](DesktopConfiguration& desktop) -> CustomActionConfiguration& { return desktop.customActions.first(); };
        // The working directory is optional; an absent folder reads as empty text, which is what
        // an empty field shows.
        return {
            {"Space name", [](DesktopDetailView& detail) -> QWidget* { return detail.nameField(); },
             [](const DesktopConfiguration& desktop) { return desktop.name; },
             [](DesktopConfiguration& desktop, const QString& text) { desktop.name = text; }},
            {"action name", [](DesktopDetailView& detail) -> QWidget* { return firstEditor(detail)->nameField(); },
             [](const DesktopConfiguration& desktop) { return desktop.customActions.first().name; },
             [actionOf](DesktopConfiguration& desktop, const QString& text) { actionOf(desktop).name = text; }},
            {"command", [](DesktopDetailView& detail) -> QWidget* { return firstEditor(detail)->commandEditor(); },
             [](const DesktopConfiguration& desktop) { return desktop.customActions.first().command; },
             [actionOf](DesktopConfiguration& desktop, const QString& text) { actionOf(desktop).command = text; }},
            {"working directory", [](DesktopDetailView& detail) -> QWidget* { return firstEditor(detail)->workingDirectoryField(); },
             [](const DesktopConfiguration& desktop) { return desktop.customActions.first().workingDirectory.value_or(QString()); },
             [actionOf](DesktopConfiguration& desktop, const QString& text) { actionOf(desktop).workingDirectory = text; }},
            {"variable name", [](DesktopDetailView& detail) -> QWidget* { return firstEditor(detail)->variableRows().first().key; },
             [](const DesktopConfiguration& desktop) { return desktop.customActions.first().environment.first().key; },
             [actionOf](DesktopConfiguration& desktop, const QString& text) { actionOf(desktop).environment.first().key = text; }},
            {"variable value", [](DesktopDetailView& detail) -> QWidget* { return firstEditor(detail)->variableRows().first().value; },
             [](const DesktopConfiguration& desktop) { return desktop.customActions.first().environment.first().value; },
             [actionOf](DesktopConfiguration& desktop, const QString& text) { actionOf(desktop).environment.first().value = text; }},
        };
    }

    // A line edit gives its text(); any other field is taken to be a CommandField and read through
    // command(), the stored command, since its document may split one line into several blocks.
    static QString text(QWidget* field)
    {
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            return line->text();
        }
        return qobject_cast<CommandField*>(field)->command();
    }

    // Where a user would click to go on typing: the end of the text.
    static void focusAtEnd(QWidget* field)
    {
        field->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(field)) {
            // end(false) moves the cursor to the end without selecting anything.
            line->end(false);
        } else {
            qobject_cast<CommandField*>(field)->moveCursor(QTextCursor::End);
        }
    }

    // Three desktops on Spaces 1 to 3 (the first current), each with one action that has a folder and
    // one variable; every text differs from every other.
    AppConfiguration distinctDesktops(const QString& prefix = QString())
    {
        // Ids come from the UUID strings and the texts from the prefix; the action and variable
        // ids are new on every call, so a test that needs an import to keep an object copies those
        // ids across itself.
        AppConfiguration configuration;
        for (int number = 1; number <= 3; ++number) {
            DesktopConfiguration desktop = desktopOn(QStringLiteral("UUID-%1").arg(number), number,
                                                     prefix + QStringLiteral("Desk %1").arg(number));
            // Applying its settings: a paused desktop's action cards take no input.
            desktop.mode = DesktopMode::applySettings;
            CustomActionConfiguration entry = action(prefix + QStringLiteral("Action %1").arg(number));
            entry.workingDirectory = prefix + QStringLiteral("/srv/%1").arg(number);
            entry.environment = {{QUuid::createUuid(), prefix + QStringLiteral("KEY_%1").arg(number), prefix + QStringLiteral("value %1").arg(number)}};
            desktop.customActions = {entry};
            configuration.desktops.append(desktop);
        }
        return configuration;
    }

    // Loads through the in-memory store, so a check sees what was saved rather than the model's
    // copy.
    static AppConfiguration stored(const std::shared_ptr<PreviewConfigurationStore>& store)
    {
        return runTask(store->loadConfiguration());
    }

    // Dereferences the found position without checking it: the id must be in the configuration.
    static const DesktopConfiguration& desktopWithID(const AppConfiguration& configuration, const DesktopConfigurationID& id)
    {
        return *std::find_if(configuration.desktops.cbegin(), configuration.desktops.cend(),
                             [&](const DesktopConfiguration& desktop) { return desktop.id == id; });
    }

    // Selects a desktop's row as a screen reader does: through the list's accessible table.
    static void selectAccessibly(DesktopSidebar& sidebar, const DesktopConfigurationID& id)
    {
        // Finds the row whose item carries the id at Qt::UserRole + 4 and selects it through the
        // accessible table interface, the route a screen reader takes, not through setCurrentRow;
        // the ASSERTs end only this helper, and FAIL marks the test failed if no row matches.
        QListWidget* list = sidebar.list();
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole + 4).toUuid() == id.rawValue) {
                QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
                ASSERT_TRUE(table && table->tableInterface());
                ASSERT_TRUE(table->tableInterface()->selectRow(row));
                return;
            }
        }
        FAIL() << "no row for the desktop";
    }

    // Prepares the configuration as "import.json", requires the confirmation to be up, confirms it
    // and requires no error; the ASSERTs end only this helper.
    void importConfiguration(const AppConfiguration& configuration)
    {
        runTask(model->prepareImport(ConfigurationCoder::encode(configuration), QStringLiteral("import.json")));
        ASSERT_TRUE(model->isShowingImportConfirmation());
        runTask(model->confirmImport());
        ASSERT_FALSE(model->errorMessage());
    }

    // Another part of the application saved a configuration and captured: the window follows.
    void captureSaving(const AppConfiguration& configuration)
    {
        // Writing to the store first and following afterwards makes the model take in a change it
        // did not make itself.
        runTask(memoryStore->saveConfiguration(configuration));
        runTask(model->followInventoryCapture());
    }
};

// For six fields and four changes: the user types "X" into desk 2's field, something changes what
// the detail shows, and "Y" is typed wherever the focus is; the store must then hold what it held
// before the "Y", with only the now-shown object's value one "Y" longer.
TEST_F(FieldFollowsItsObjectTest, TypingAfterTheShownObjectChangesChangesOnlyTheNewObject)
{
    enum class Change { accessibleSelection, captureRemovingTheDesktop, importReplacingTheDesktop, importRemovingTheDesktop };
    const std::pair<Change, const char*> changes[] = {
        {Change::accessibleSelection, "another desktop selected through the accessibility interface"},
        {Change::captureRemovingTheDesktop, "a capture after which the shown desktop is gone"},
        {Change::importReplacingTheDesktop, "an import that replaces the shown desktop, same ids"},
        {Change::importRemovingTheDesktop, "an import without the shown desktop"},
    };
    for (const Field& field : fields()) {
        for (const auto& [change, changeName] : changes) {
            SCOPED_TRACE(std::string(field.name) + ", " + changeName);
            const AppConfiguration initial = distinctDesktops();
            // Sets the inventory the model will see, UUID-1 current and the other two present,
            // before the model is made.
            inventory->snapshot = snapshotWithCurrent(QStringLiteral("UUID-1"), {QStringLiteral("UUID-2"), QStringLiteral("UUID-3")});
            // A fresh model every round, so nothing typed in one round reaches the next.
            makeModel(initial);
            model->setAdvancedModeEnabled(true);
            // Desk 2 is shown; every change below takes it off the detail except the replacing
            // import, which keeps its ids.
            const DesktopConfigurationID shown = initial.desktops.at(1).id;
            model->setSelectedDesktopID(shown);
            const auto view = showListAndDetail();
            DesktopSidebar* sidebar = view->sidebar;
            DesktopDetailView* detail = view->detail;

            // The user types into the field of Desk 2's object.
            const QPointer<QWidget> typedIn = field.widget(*detail);
            focusAtEnd(typedIn);
            QTest::keyClicks(typedIn, QStringLiteral("X"));
            waitForStore();
            // The store gained exactly the "X": "Desk 2" becomes "Desk 2X", "Action 2" becomes
            // "Action 2X".
            ASSERT_EQ(field.value(desktopWithID(stored(memoryStore), shown)), field.value(initial.desktops.at(1)) + u'X');

            AppConfiguration replacement = distinctDesktops(QStringLiteral("New "));
            // The replacement's first desktop takes desk 1's id, so that desktop survives every
            // import below.
            replacement.desktops[0].id = initial.desktops.at(0).id;
            switch (change) {
            case Change::accessibleSelection:
                selectAccessibly(*sidebar, initial.desktops.at(2).id);
                break;
            case Change::captureRemovingTheDesktop: {
                AppConfiguration without = stored(memoryStore);
                without.desktops.removeAt(1);
                captureSaving(without);
                break;
            }
            case Change::importReplacingTheDesktop:
                // The desktop, its first action and that action's first variable all take desk 2's
                // ids, so the same objects come back with new texts.
                replacement.desktops[1].id = shown;
                replacement.desktops[1].customActions.first().id = initial.desktops.at(1).customActions.first().id;
                replacement.desktops[1].customActions.first().environment.first().id =
                    initial.desktops.at(1).customActions.first().environment.first().id;
                importConfiguration(replacement);
                break;
            case Change::importRemovingTheDesktop:
                // Without desk 2 the import leaves the model to choose another desktop; the check
                // below requires it did.
                replacement.desktops.removeAt(1);
                importConfiguration(replacement);
                break;
            }
            // Widgets the change dropped are deleted later; flushing those deletions lets the
            // QPointer see them gone before the checks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(model->selectedDesktopID());
            const DesktopConfigurationID nowShown = *model->selectedDesktopID();
            // What the store holds after the change and before "Y"; the expectation is built from
            // it.
            const AppConfiguration before = stored(memoryStore);
            const DesktopConfiguration& newObject = desktopWithID(before, nowShown);
            // Only the replacing import keeps the same id on screen; every other change must show
            // another desktop.
            if (change != Change::importReplacingTheDesktop) {
                EXPECT_NE(nowShown, shown);
            }

            // A field still on screen shows the new object whether or not it has the focus.
            QWidget* current = field.widget(*detail);
            EXPECT_EQ(text(current), field.value(newObject));
            // The field still on screen must have kept the focus it had; a field that replaced it
            // is given the focus at its end, as a user's click there would.
            if (typedIn && typedIn == current) {
                EXPECT_TRUE(typedIn->hasFocus()) << "the field keeps the focus it had";
            } else {
                focusAtEnd(current);
            }
            // Types into whatever has the focus, not into current, so a focus left on a stale
            // widget would send "Y" to the wrong place and fail the store check.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Y"));
            waitForStore();

            // The expectation: the store as it was after the change, with "Y" appended to the
            // field's value on the now-shown desktop only.
            AppConfiguration expected = before;
            for (DesktopConfiguration& desktop : expected.desktops) {
                if (desktop.id == nowShown) {
                    field.setValue(desktop, field.value(desktop) + u'Y');
                }
            }
            // Whole configurations are compared, so a "Y" landing on any other desktop, action or
            // variable fails.
            EXPECT_EQ(stored(memoryStore), expected) << "only the shown object changed, by exactly the typed text";
            EXPECT_EQ(model->configuration(), expected);
            EXPECT_EQ(text(field.widget(*detail)), field.value(desktopWithID(expected, nowShown)));
        }
    }
}

// An action moved, or another one deleted, is still the object the field shows: the field keeps
// its focus and what is typed, and the next keystroke changes that action alone.
TEST_F(FieldFollowsItsObjectTest, TheSameActionKeepsItsFieldThroughMovesAndDeletions)
{
    // Desk 2 holds "Action 2", then "Second" and "Third"; its first editor is typed into, moved
    // down and back up, and the third action deleted, after which the field still has the focus
    // and types into "Action 2" alone.
    AppConfiguration initial = distinctDesktops();
    CustomActionConfiguration second = action(QStringLiteral("Second"));
    initial.desktops[1].customActions.append(second);
    CustomActionConfiguration third = action(QStringLiteral("Third"));
    initial.desktops[1].customActions.append(third);
    makeModel(initial);
    model->setAdvancedModeEnabled(true);
    model->setSelectedDesktopID(initial.desktops.at(1).id);
    DesktopDetailView detail(model.get());
    detail.show();
    QApplication::setActiveWindow(&detail);
    CustomActionEditor* editor = firstEditor(detail);
    QLineEdit* name = editor->nameField();
    focusAtEnd(name);
    QTest::keyClicks(name, QStringLiteral("X"));
    waitForStore();

    // Moved down and back up: the field still shows, and types into, its own action.
    editor->moveDownButton()->click();
    waitForStore();
    EXPECT_EQ(detail.customActions()->editors().at(1), editor);
    editor->moveUpButton()->click();
    waitForStore();
    // Deleting "Third", not the edited action, leaves two actions with the edited one first.
    detail.customActions()->editors().at(2)->deleteButton()->click();
    waitForStore();
    EXPECT_EQ(detail.customActions()->editors().first(), editor);
    EXPECT_TRUE(name->hasFocus());
    QTest::keyClicks(name, QStringLiteral("Y"));
    waitForStore();
    const DesktopConfiguration& desktop = desktopWithID(stored(memoryStore), initial.desktops.at(1).id);
    ASSERT_EQ(desktop.customActions.size(), 2);
    // Both keys reached the same action: "Action 2" plus "X" plus "Y".
    EXPECT_EQ(desktop.customActions.at(0).name, QStringLiteral("Action 2XY"));
    EXPECT_EQ(desktop.customActions.at(1).name, QStringLiteral("Second"));
    EXPECT_EQ(name->text(), QStringLiteral("Action 2XY"));
}

// Undo in the Space name field goes back through the shown desktop's own edits: after choosing
// another desktop whose name reads the same, it brings back nothing typed for the first one.
TEST_F(FieldFollowsItsObjectTest, UndoAfterChoosingAnotherDesktopBringsBackNothingOfTheFirst)
{
    // Desks 1 and 2 share the name "Same", so the field's text does not change when the selection
    // moves between them.
    AppConfiguration initial = distinctDesktops();
    initial.desktops[0].name = QStringLiteral("Same");
    initial.desktops[1].name = QStringLiteral("Same");
    makeModel(initial);
    model->setSelectedDesktopID(initial.desktops.at(0).id);
    const auto view = showListAndDetail();
    DesktopSidebar* sidebar = view->sidebar;
    DesktopDetailView* detail = view->detail;
    QLineEdit* field = detail->nameField();
    focusAtEnd(field);
    QTest::keyClicks(field, QStringLiteral("r"));
    // "r" then Backspace: the name reads "Same" again, with two edits in the field's history.
    QTest::keyClick(field, Qt::Key_Backspace);
    waitForStore();
    selectAccessibly(*sidebar, initial.desktops.at(1).id);
    // Undoing the Backspace in a single shared history would give "Samer"; the field now shows
    // desk 2, whose history has nothing to undo.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    waitForStore();
    EXPECT_EQ(field->text(), QStringLiteral("Same"));
    // The whole store equals the initial configuration: neither desk received anything.
    EXPECT_EQ(stored(memoryStore), initial);
}

// Random selections, keystrokes, pastes, undos, captures, imports (of names longer than a line
// edit's default bound, right to left with combining marks, empty, a number) and ways out of the
// field (Return, Tab, the window closed and shown again, the window gone and made anew as at quit)
// against a plain model of which desktop the Space name field shows and what each desktop is called.
TEST_F(FieldFollowsItsObjectTest, TheSpaceNameFieldFollowsItsDesktopThroughRandomChanges)
{
    // A seeded walk of 120 random steps checked against the test's own model of names and of the
    // shown desktop; the seed goes into the trace so a failing run can be replayed.
    const std::uint32_t seed = testSeed();
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937 random(seed);
    // pick(most) is uniform over 0 to most, both ends included.
    const auto pick = [&](int most) { return std::uniform_int_distribution(0, most)(random); };
    AppConfiguration initial = distinctDesktops();
    // Desks 4 to 6 join the three from distinctDesktops; they have no actions, which the Space
    // name field does not need.
    for (int number = 4; number <= 6; ++number) {
        initial.desktops.append(desktopOn(QStringLiteral("UUID-%1").arg(number), number, QStringLiteral("Desk %1").arg(number)));
    }
    // Only UUID-1 is current; desk 1 is also where the expected selection falls back when the
    // shown desktop goes.
    inventory->snapshot = snapshotWithCurrent(QStringLiteral("UUID-1"));
    makeModel(initial);
    model->setSelectedDesktopID(initial.desktops.first().id);
    std::unique_ptr<ListAndDetail> view = showListAndDetail();
    DesktopSidebar* sidebar = view->sidebar;
    SettingsTextField* field = view->detail->nameField();
    focusAtEnd(field);
    // Names a configuration may hold that a line edit would not show as they are, and one too long
    // to edit here, which nothing typed changes.
    const QStringList specialNames{QString(40000, u'n') + u'.', QStringLiteral("\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD e\u0301"),
                                   QString(), QStringLiteral("1234.5678901234"),
                                   QString(SettingsTextField::editableLength, u'l') + QStringLiteral("\u202E.")};
    // What a keystroke does to a name: nothing to one too long to edit.
    const auto edited = [](QString& name, const std::function<void(QString&)>& edit) {
        if (name.size() <= SettingsTextField::editableLength) {
            edit(name);
        }
    };

    // The model: every desktop's name in list order, and the one the field shows.
    AppConfiguration names = initial;
    // shownID is the desktop the field is expected to show; currentID stays desk 1 throughout.
    DesktopConfigurationID shownID = initial.desktops.first().id;
    const DesktopConfigurationID currentID = initial.desktops.first().id;
    // Whether the shown desktop is still in a configuration; when it is not, the expectation falls
    // back to desk 1 after the step.
    const auto shownIn = [&](const AppConfiguration& configuration) {
        return std::any_of(configuration.desktops.cbegin(), configuration.desktops.cend(),
                           [&](const DesktopConfiguration& desktop) { return desktop.id == shownID; });
    };
    // The names the shown desktop had since the field began to show it: all that undo may give.
    DesktopConfigurationID shownBefore = shownID;
    // Starts with the shown desktop's name; each step appends the name it has after that step.
    QStringList namesWhileShown{desktopWithID(names, shownID).name};
    for (int step = 0; step < 120; ++step) {
        std::string done;
        // Nine step kinds, 0 to 8; cases 1 and 2 both type, so typing comes twice as often as any
        // other step.
        switch (pick(8)) {
        case 0: {
            // Any desktop still in the list, the shown one included.
            const DesktopConfiguration& target = names.desktops.at(pick(int(names.desktops.size()) - 1));
            done = "select " + target.name.left(40).toStdString();
            selectAccessibly(*sidebar, target.id);
            shownID = target.id;
            break;
        }
        case 1:
        case 2: {
            // One lowercase letter, 'a' plus 0 to 25.
            const QString typed(QChar(u'a' + pick(25)));
            done = "type " + typed.toStdString();
            // Keys go to the focused widget; the checks after each step require that to be the
            // field.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            for (DesktopConfiguration& desktop : names.desktops) {
                if (desktop.id == shownID) {
                    edited(desktop.name, [&](QString& name) { name += typed; });
                }
            }
            break;
        }
        case 3: {
            done = "backspace";
            // Backspace at the end removes the last character; chop(1) leaves an empty name empty,
            // as the field does.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            for (DesktopConfiguration& desktop : names.desktops) {
                if (desktop.id == shownID) {
                    edited(desktop.name, [](QString& name) { name.chop(1); });
                }
            }
            break;
        }
        case 6: {
            // "p" followed by 0 to 99, put on the clipboard and pasted with Ctrl+V.
            const QString pasted = QStringLiteral("p%1").arg(pick(99));
            done = "paste " + pasted.toStdString();
            QApplication::clipboard()->setText(pasted);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
            for (DesktopConfiguration& desktop : names.desktops) {
                if (desktop.id == shownID) {
                    edited(desktop.name, [&](QString& name) { name += pasted; });
                }
            }
            break;
        }
        case 7: {
            // Undo goes back through the shown desktop's own names only, and what it gives is saved.
            done = "undo";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            // A name too long to edit is shown cut, so field->text() is not the name and the check
            // below does not apply.
            if (field->isTooLongToEdit()) {
                break;
            }
            // Undo may only give one of the names the shown desktop has had since the field began
            // to show it; whatever it gives becomes the expected stored name.
            EXPECT_TRUE(namesWhileShown.contains(field->text())) << "undo brought back " << field->text().toStdString();
            for (DesktopConfiguration& desktop : names.desktops) {
                if (desktop.id == shownID) {
                    desktop.name = field->text();
                }
            }
            break;
        }
        case 4: {
            // A capture after which one desktop other than the current one is gone.
            if (names.desktops.size() < 3) {
                continue;
            }
            // gone is 1 or more: index 0 is never removed by any step, imports included, so desk
            // 1, the fallback, always exists.
            const qsizetype gone = 1 + pick(int(names.desktops.size()) - 2);
            done = "capture without " + names.desktops.at(gone).name.left(40).toStdString();
            names.desktops.removeAt(gone);
            // names already holds the expected configuration; saving it and following the capture
            // makes the model take it in.
            captureSaving(names);
            break;
        }
        case 5: {
            // An import of the same desktops (same ids) under new names, some left out.
            AppConfiguration imported = names;
            // From the end so a removal does not shift indexes still to visit; index 0 is kept.
            for (qsizetype index = imported.desktops.size() - 1; index >= 1; --index) {
                // Each other desktop is left out with a chance of one in four.
                if (pick(3) == 0) {
                    imported.desktops.removeAt(index);
                }
            }
            // Sometimes every desktop under one name, so the field's text reads the same across them.
            const bool oneName = pick(1) == 0;
            // Numbers under 400 pick one of the five special names by remainder and the rest give
            // "Imported N"; with oneName every desktop gets the same one, so the field's text
            // alone cannot tell them apart.
            const int number = pick(999);
            const auto newName = [&](int chosen) {
                return chosen < 400 ? specialNames.at(chosen % specialNames.size())
                                                         : QStringLiteral("Imported %1").arg(chosen);
            };
            for (DesktopConfiguration& desktop : imported.desktops) {
                desktop.name = newName(oneName ? number : pick(999));
            }
            done = "import";
            importConfiguration(imported);
            // The import renames every desktop it keeps and drops the rest; the expectation takes
            // it whole.
            names = imported;
            break;
        }
        case 8: {
            // A way out of the field, and back to its end: nothing typed, nothing changes.
            const int way = pick(3);
            // pick(3) gives 0 to 3, so the last branch, the rebuild, is way 3.
            if (way == 0) {
                done = "Return";
                QTest::keyClick(field, Qt::Key_Return);
            } else if (way == 1) {
                done = "Tab";
                QTest::keyClick(field, Qt::Key_Tab);
                // Tab must really move the focus away, or the step proves nothing about leaving.
                EXPECT_NE(QApplication::focusWidget(), field);
            } else if (way == 2) {
                done = "window closed and shown again";
                view->window.close();
                view->window.show();
                QApplication::setActiveWindow(&view->window);
            } else {
                done = "window gone and made anew";
                // Destroys the window and its widgets, as at quit; the new field starts with no
                // undo history, so the names undo may give start afresh.
                view.reset();
                view = showListAndDetail();
                sidebar = view->sidebar;
                field = view->detail->nameField();
                namesWhileShown.clear();
            }
            // Every way ends with the focus back at the end of the field, where the next step
            // types.
            focusAtEnd(field);
            break;
        }
        }
        // The shown desktop removed by a capture or an import: the selection is expected on desk
        // 1.
        if (!shownIn(names)) {
            shownID = currentID;
        }
        // Another desktop shown, or an import, which may rename the same desktop, starts the
        // record afresh: undo must not reach the names from before.
        if (shownID != shownBefore || done == "import") {
            namesWhileShown.clear();
        }
        shownBefore = shownID;
        namesWhileShown.append(desktopWithID(names, shownID).name);
        // Store replies are handed back before any check.
        waitForStore();
        // Traced after the step so a failing check names the step and what it did.
        SCOPED_TRACE("step " + std::to_string(step) + ": " + done);
        ASSERT_EQ(model->selectedDesktopID(), shownID);
        ASSERT_EQ(stored(memoryStore), names);
        // shows() rather than equal text: a name too long to edit is displayed cut.
        ASSERT_TRUE(field->shows(desktopWithID(names, shownID).name));
        ASSERT_EQ(field->isTooLongToEdit(), desktopWithID(names, shownID).name.size() > SettingsTextField::editableLength);
        ASSERT_TRUE(field->hasFocus());
        if (!field->isTooLongToEdit()) {
            // The cursor is checked only for names within the bound; a longer one is shown cut and
            // read only.
            ASSERT_EQ(field->cursorPosition(), field->text().size()) << "typing goes on at the end";
        }
    }
}

// A confirmation changes only the object it named when it opened, or nothing: the copy
// confirmation its target desktop (with its source's settings) and the replace confirmation the
// whole configuration (with its file's), whatever happens while it is up. Window-modal alerts
// stop the keyboard and the mouse, not an assistive tool's selection, an import or a capture.
class ConfirmationTest : public FieldFollowsItsObjectTest {
protected:
    // Finds a button by its text and gives null when none reads so; callers that click the result
    // rely on the text being there.
    static QPushButton* buttonNamed(QMessageBox* alert, const QString& text)
    {
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) {
                return qobject_cast<QPushButton*>(button);
            }
        }
        return nullptr;
    }

    // Three desktops on Spaces 1 to 3, the first with settings worth copying.
    AppConfiguration desktopsToCopy()
    {
        AppConfiguration configuration = distinctDesktops();
        // Desk 1 hides the Dock and runs its own command, and desk 2 does nothing, so each part a
        // copy takes (mode, behaviours, actions) shows on desk 2.
        configuration.desktops[0].builtInActions.dockVisibility = TernaryAction::disable;
        configuration.desktops[0].customActions.first().command = QStringLiteral("echo from the first");
        configuration.desktops[1].mode = DesktopMode::doNothing;
        return configuration;
    }

    // The desktop as `target` with the copied settings of `source`, new action ids aside.
    static bool isCopyOf(const DesktopConfiguration& copied, const DesktopConfiguration& target, const DesktopConfiguration& source)
    {
        // The target's own fields with the source's mode, behaviours and actions; a differing
        // number of actions fails outright, and only then are the expected action ids taken from
        // the copy, since a copy gives its actions new ids.
        DesktopConfiguration expected = target;
        expected.mode = source.mode;
        expected.builtInActions = source.builtInActions;
        expected.customActions = source.customActions;
        if (copied.customActions.size() != expected.customActions.size()) {
            return false;
        }
        for (qsizetype index = 0; index < expected.customActions.size(); ++index) {
            expected.customActions[index].id = copied.customActions.at(index).id;
        }
        return copied == expected;
    }
};

// For seven changes made while the copy confirmation (from desk 1 onto desk 2) is up, Duplicate is
// pressed if the alert is still visible: only desk 2 may change, and only to a copy of desk 1;
// with no change the copy is made; every change but choosing another source withdraws the alert.
TEST_F(ConfirmationTest, CopyingChangesOnlyTheDesktopItNamedOrNothing)
{
    enum class Change { none, accessibleSelection, importReplacingTheTarget, importRemovingTheTarget, captureRemovingTheTarget,
                        captureRemovingTheSource, anotherSourceChosen };
    const std::pair<Change, const char*> changes[] = {
        {Change::none, "nothing"},
        {Change::accessibleSelection, "another desktop selected through the accessibility interface"},
        {Change::importReplacingTheTarget, "an import replacing the target, same ids"},
        {Change::importRemovingTheTarget, "an import without the target"},
        {Change::captureRemovingTheTarget, "a capture after which the target is gone"},
        {Change::captureRemovingTheSource, "a capture after which the source is gone"},
        {Change::anotherSourceChosen, "another source chosen"},
    };
    for (const auto& [change, changeName] : changes) {
        SCOPED_TRACE(changeName);
        const AppConfiguration initial = desktopsToCopy();
        inventory->snapshot = snapshotWithCurrent(QStringLiteral("UUID-1"), {QStringLiteral("UUID-2"), QStringLiteral("UUID-3")});
        makeModel(initial);
        const DesktopConfiguration& source = initial.desktops.at(0);
        const DesktopConfiguration& target = initial.desktops.at(1);
        model->setSelectedDesktopID(target.id);
        auto navigation = std::make_shared<SettingsNavigationState>();
        navigation->setSelectedPane(SettingsPane::spaces);
        SettingsWindowController controller(sharedModel(), navigation);
        controller.showWindow();
        // The real controller window's detail and sidebar of the Spaces pane.
        DesktopDetailView* detail = controller.rootView()->spacesPane()->detail();
        DesktopSidebar* sidebar = controller.rootView()->spacesPane()->sidebar();

        // Desk 2 is shown, so it is the target and desk 1 the source.
        detail->chooseCopySource(source.id);
        const QPointer<QMessageBox> alert = detail->copyConfirmation();
        ASSERT_TRUE(alert);
        // It names both desktops as the list shows them.
        EXPECT_EQ(alert->informativeText(),
                  QStringLiteral("This replaces the automations and behavior settings of \u201CSpace 2 - Desk 2\u201D with those "
                                 "of \u201CSpace 1 - Desk 1\u201D."));

        AppConfiguration replacement = distinctDesktops(QStringLiteral("New "));
        // The replacement keeps desk 1's id in every import below, so only the target's fate
        // varies.
        replacement.desktops[0].id = source.id;
        switch (change) {
        case Change::none:
            break;
        case Change::accessibleSelection:
            selectAccessibly(*sidebar, initial.desktops.at(2).id);
            break;
        case Change::importReplacingTheTarget:
            replacement.desktops[1].id = target.id;
            importConfiguration(replacement);
            break;
        case Change::importRemovingTheTarget:
            replacement.desktops.removeAt(1);
            importConfiguration(replacement);
            break;
        case Change::captureRemovingTheTarget: {
            AppConfiguration without = stored(memoryStore);
            without.desktops.removeAt(1);
            captureSaving(without);
            break;
        }
        case Change::captureRemovingTheSource: {
            AppConfiguration without = stored(memoryStore);
            without.desktops.removeAt(0);
            captureSaving(without);
            break;
        }
        case Change::anotherSourceChosen:
            detail->chooseCopySource(initial.desktops.at(2).id);
            break;
        }
        waitForStore();
        const AppConfiguration before = stored(memoryStore);
        // Pressed wherever it still is; one withdrawn can no longer be.
        const bool pressed = alert && alert->isVisible();
        if (pressed) {
            buttonNamed(alert, QStringLiteral("Duplicate"))->click();
        }
        waitForStore();
        const AppConfiguration after = stored(memoryStore);

        ASSERT_EQ(after.desktops.size(), before.desktops.size());
        // Compared by position: the sizes match, and a copy moves no desktop.
        for (qsizetype index = 0; index < after.desktops.size(); ++index) {
            const DesktopConfiguration& now = after.desktops.at(index);
            const DesktopConfiguration& then = before.desktops.at(index);
            // A desk 2 that changed must be exactly the named source's settings on what desk 2 was
            // before the press.
            if (now.id == target.id && now != then) {
                EXPECT_TRUE(isCopyOf(now, then, source)) << "the target took the named source's settings";
            } else {
                EXPECT_EQ(now, then) << "only the named target may change";
            }
        }
        if (change == Change::none) {
            EXPECT_TRUE(pressed);
            EXPECT_TRUE(isCopyOf(desktopWithID(after, target.id), target, source)) << "the copy was made";
        } else if (change != Change::anotherSourceChosen) {
            // A selection, an import or a capture withdraws the alert; choosing another source is
            // checked on its own below.
            EXPECT_FALSE(pressed) << "withdrawn when what it named is no longer what it asked about";
        }
        if (change == Change::anotherSourceChosen) {
            // The new confirmation names the new source; the first is gone.
            EXPECT_FALSE(pressed);
            ASSERT_TRUE(detail->copyConfirmation());
            EXPECT_TRUE(detail->copyConfirmation()->informativeText().contains(QStringLiteral("\u201CSpace 3 - Desk 3\u201D")));
        }
    }
}

// After first.json is prepared and one of five changes happens, whichever confirmation is on
// screen is pressed, and the store must then hold exactly the file that confirmation names;
// preparing a file again, the same one included, replaces the alert, while a selection or a
// capture leaves it.
TEST_F(ConfirmationTest, ReplacingImportsOnlyTheFileItNamed)
{
    enum class Change { none, accessibleSelection, anotherFilePrepared, sameFilePreparedAgain, captureRemovingADesktop };
    const std::pair<Change, const char*> changes[] = {
        {Change::none, "nothing"},
        {Change::accessibleSelection, "another desktop selected through the accessibility interface"},
        {Change::anotherFilePrepared, "another file prepared for import"},
        {Change::sameFilePreparedAgain, "the same file prepared again"},
        {Change::captureRemovingADesktop, "a capture after which a desktop is gone"},
    };
    for (const auto& [change, changeName] : changes) {
        SCOPED_TRACE(changeName);
        const AppConfiguration initial = distinctDesktops();
        inventory->snapshot = snapshotWithCurrent(QStringLiteral("UUID-1"), {QStringLiteral("UUID-2"), QStringLiteral("UUID-3")});
        makeModel(initial);
        auto navigation = std::make_shared<SettingsNavigationState>();
        navigation->setSelectedPane(SettingsPane::spaces);
        SettingsWindowController controller(sharedModel(), navigation);
        controller.showWindow();
        SettingsRootView* root = controller.rootView();
        // Local configurations that hide the fixture's desktops of the same names inside this
        // loop.
        const AppConfiguration first = distinctDesktops(QStringLiteral("First "));
        const AppConfiguration second = distinctDesktops(QStringLiteral("Second "));
        runTask(model->prepareImport(ConfigurationCoder::encode(first), QStringLiteral("first.json")));
        const QPointer<QMessageBox> alert = root->importConfirmation();
        ASSERT_TRUE(alert);
        EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("Import first.json?")));

        AppConfiguration expected = first;
        switch (change) {
        case Change::none:
            break;
        case Change::accessibleSelection:
            selectAccessibly(*root->spacesPane()->sidebar(), initial.desktops.at(2).id);
            break;
        case Change::anotherFilePrepared:
            runTask(model->prepareImport(ConfigurationCoder::encode(second), QStringLiteral("second.json")));
            // The expectation follows the file whose confirmation will be pressed.
            expected = second;
            break;
        case Change::sameFilePreparedAgain:
            // Preparing the same bytes again is still a new preparation: the check below requires
            // a new alert.
            runTask(model->prepareImport(ConfigurationCoder::encode(first), QStringLiteral("first.json")));
            break;
        case Change::captureRemovingADesktop: {
            AppConfiguration without = stored(memoryStore);
            without.desktops.removeAt(1);
            captureSaving(without);
            break;
        }
        }
        // The confirmation on screen now names the file it imports.
        QMessageBox* shown = root->importConfirmation();
        ASSERT_TRUE(shown);
        const bool replaced = change == Change::anotherFilePrepared || change == Change::sameFilePreparedAgain;
        EXPECT_EQ(shown == alert.data(), !replaced) << "a confirmation for a file no longer pending is withdrawn";
        if (replaced) {
            // The old alert is deleted later; flushing deferred deletions makes the QPointer read
            // null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(alert) << "the first confirmation is gone";
        }
        EXPECT_TRUE(shown->informativeText().startsWith(change == Change::anotherFilePrepared ? QStringLiteral("Import second.json?")
                                                                                                : QStringLiteral("Import first.json?")));
        buttonNamed(shown, QStringLiteral("Replace Settings"))->click();
        waitForStore();
        // The confirmation need not be cleared the moment Replace is clicked, so the test waits
        // for it, then for the store once more.
        ASSERT_TRUE(waitUntil([&] { return !model->isShowingImportConfirmation(); }));
        waitForStore();
        // Exactly the named file is stored, even after a capture changed the store in the
        // meantime.
        EXPECT_EQ(stored(memoryStore), expected);
        EXPECT_FALSE(model->errorMessage());
    }
}

// A menu or list opened for the shown desktop chooses for that desktop or for nothing: an
// assistive tool can select another desktop, and a capture can remove this one, while it is open.
// Every popup of the detail view: the copy source menu, the add menu and each behaviour's list.
// It closes when its desktop is no longer shown, and a choice that still reaches it does nothing.
TEST_F(ConfirmationTest, APopupChoosesOnlyForTheDesktopItWasOpenedFor)
{
    // How to open, test and choose in one popup, so the same three changes run over the copy
    // source menu, the add menu and the four behaviour lists.
    struct Popup {
        std::string name;
        std::function<void(DesktopDetailView&)> open;
        std::function<bool(DesktopDetailView&)> isOpen;
        // Chooses its last item, as a click on it would.
        std::function<void(DesktopDetailView&)> choose;
    };
    std::vector<Popup> popups{
        {"copy source menu", [](DesktopDetailView& detail) { detail.copySourceButton()->click(); },
         [](DesktopDetailView& detail) { return detail.copyMenu()->isVisible(); },
         [](DesktopDetailView& detail) { detail.copyMenu()->actions().last()->trigger(); }},
        {"add menu", [](DesktopDetailView& detail) { detail.customActions()->addButton()->click(); },
         [](DesktopDetailView& detail) { return detail.customActions()->addMenu()->isVisible(); },
         [](DesktopDetailView& detail) { detail.customActions()->addMenu()->actions().last()->trigger(); }},
    };
    // Four behaviour rows with one list each, as in the built-in rows test.
    for (int row = 0; row < 4; ++row) {
        const auto picker = [row](DesktopDetailView& detail) { return detail.builtInSection()->rows().at(row)->picker(); };
        popups.push_back({"behaviour list " + std::to_string(row), [picker](DesktopDetailView& detail) { picker(detail)->showPopup(); },
                          [picker](DesktopDetailView& detail) { return picker(detail)->view()->isVisible(); },
                          [picker](DesktopDetailView& detail) {
                              // Only an open list takes a click.
                              QComboBox* list = picker(detail);
                              // A closed list is left alone, so a choice reaches only a list that
                              // could still be clicked.
                              if (list->view()->isVisible()) {
                                  list->setCurrentIndex(list->count() - 1);
                                  // setCurrentIndex and activated together stand for a click on
                                  // the item; hidePopup closes the list as the click would.
                                  emit list->activated(list->count() - 1);
                                  list->hidePopup();
                              }
                          }});
    }
    enum class Change { none, accessibleSelection, captureRemovingTheDesktop };
    const std::pair<Change, const char*> changes[] = {
        {Change::none, "nothing"},
        {Change::accessibleSelection, "another desktop selected through the accessibility interface"},
        {Change::captureRemovingTheDesktop, "a capture after which the shown desktop is gone"},
    };
    for (const Popup& popup : popups) {
        for (const auto& [change, changeName] : changes) {
            SCOPED_TRACE(popup.name + ", " + changeName);
            // Every desktop applying its settings, and with the same behaviours: nothing else about
            // the desktop shown next would close a list.
            const AppConfiguration initial = distinctDesktops();
            inventory->snapshot = snapshotWithCurrent(QStringLiteral("UUID-1"), {QStringLiteral("UUID-2"), QStringLiteral("UUID-3")});
            makeModel(initial);
            model->setAdvancedModeEnabled(true);
            // Desk 3 is the desktop every popup is opened for; the capture below removes it at
            // index 2.
            const DesktopConfiguration& opened = initial.desktops.at(2);
            model->setSelectedDesktopID(opened.id);
            auto navigation = std::make_shared<SettingsNavigationState>();
            navigation->setSelectedPane(SettingsPane::spaces);
            SettingsWindowController controller(sharedModel(), navigation);
            controller.showWindow();
            DesktopDetailView* detail = controller.rootView()->spacesPane()->detail();

            popup.open(*detail);
            ASSERT_TRUE(popup.isOpen(*detail));
            switch (change) {
            case Change::none:
                break;
            case Change::accessibleSelection:
                selectAccessibly(*controller.rootView()->spacesPane()->sidebar(), initial.desktops.at(1).id);
                break;
            case Change::captureRemovingTheDesktop: {
                AppConfiguration without = stored(memoryStore);
                without.desktops.removeAt(2);
                captureSaving(without);
                break;
            }
            }
            waitForStore();
            const AppConfiguration before = stored(memoryStore);
            // Open with no change; closed once a selection or capture took its desktop off the
            // detail.
            EXPECT_EQ(popup.isOpen(*detail), change == Change::none) << "it closes when its desktop is no longer shown";
            // A menu's choice is triggered even after it closed, as a late click could; a closed
            // behaviour list takes none.
            popup.choose(*detail);
            waitForStore();
            const AppConfiguration after = stored(memoryStore);
            // A choice in the copy menu opens a confirmation instead of changing the store.
            QMessageBox* alert = detail->copyConfirmation();
            if (change != Change::none) {
                EXPECT_EQ(after, before) << "nothing chosen for a desktop no longer shown";
                EXPECT_FALSE(alert);
                continue;
            }
            // Chosen for the desktop it was opened for, and for that one only.
            ASSERT_EQ(after.desktops.size(), before.desktops.size());
            for (qsizetype index = 0; index < after.desktops.size(); ++index) {
                if (after.desktops.at(index).id != opened.id) {
                    EXPECT_EQ(after.desktops.at(index), before.desktops.at(index));
                }
            }
            // A confirmation must name desk 3 as its target; without one, desk 3 itself must have
            // changed, as the last item of the add menu adds an action and the last of each
            // behaviour list is not the unchanged choice.
            if (alert) {
                EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("of \u201CSpace 3 - Desk 3\u201D with")));
            } else {
                EXPECT_NE(desktopWithID(after, opened.id), desktopWithID(before, opened.id));
            }
        }
    }
}

// A confirmation opened for one preparation agrees to nothing once another one is pending.
TEST_F(ConfirmationTest, ConfirmingAnEarlierPreparationImportsNothing)
{
    const AppConfiguration initial = distinctDesktops();
    makeModel(initial);
    runTask(model->prepareImport(ConfigurationCoder::encode(distinctDesktops(QStringLiteral("First "))), QStringLiteral("first.json")));
    // The number of the current preparation; after the second prepareImport it is stale.
    const std::uint64_t first = model->pendingImportPreparation();
    const AppConfiguration second = distinctDesktops(QStringLiteral("Second "));
    runTask(model->prepareImport(ConfigurationCoder::encode(second), QStringLiteral("second.json")));
    // Confirming the stale number imports nothing and leaves the second confirmation up.
    runTask(model->confirmImport(first));
    EXPECT_EQ(stored(memoryStore), initial);
    EXPECT_TRUE(model->isShowingImportConfirmation());
    // The current number imports the second file.
    runTask(model->confirmImport(model->pendingImportPreparation()));
    EXPECT_EQ(stored(memoryStore), second);
}

// A field changes what is stored only by what the user typed. Every field, over every kind of
// stored value (ordinary, longer than a line edit's default bound, a number no field shows in
// its first form, right-to-left with combining marks, empty) and every way of leaving it (Return,
// Tab, closing the window, another desktop selected, the window gone as at quit): left untyped,
// the stored bytes stay as they were and nothing is saved; after one keystroke they differ by
// exactly that keystroke.
class FieldLeftTest : public FieldFollowsItsObjectTest {
protected:
    // Sidebar, detail and general pane side by side over one model, so every field of both panes
    // can be reached and left in one window.
    struct Window {
        QWidget window;
        DesktopSidebar* sidebar = nullptr;
        DesktopDetailView* detail = nullptr;
        GeneralSettingsPane* general = nullptr;
    };
    // `escape` is Escape and then the window closed; `undone` is undo and then Tab: undo back to
    // the text the field showed leaves what was stored.
    enum class Way { returnKey, tabAway, windowClosed, selectionChanged, quit, escape, undone };

    // Where a field's value is kept: the second desktop's, its action's or its variable's, or the
    // delay's raw text in the settings file.
    struct Slot {
        const char* name;
        std::function<QWidget*(Window&)> widget;
        // Writes a value into the configuration or into the settings file, whichever holds this
        // field's value; the same function builds the starting state and the expected one.
        std::function<void(AppConfiguration&, QSettings&, const QVariant&)> store;
        // Return is a keystroke of its own there, not a way out.
        bool returnTypes = false;
        // Another desktop selected leaves the field (the delay stays on screen, in focus).
        bool followsSelection = true;
    };
    // A field, a label for the trace, the value stored before, the key typed, and the value the
    // store should hold after the key.
    struct Case {
        const Slot* slot;
        const char* value;
        QVariant stored;
        QString key;
        // What is stored after the key, as `store` takes it.
        QVariant typed;
    };

    // Desk 2's first action; desk 2 is the desktop every case selects.
    static CustomActionConfiguration& actionOf(AppConfiguration& configuration)
    {
        return configuration.desktops[1].customActions.first();
    }

    // 40001 characters, past QLineEdit's default maximum length of 32767.
    static QString longText() { return QString(40000, u'a') + u'b'; }
    // editableLength characters and then one that takes two UTF-16 units, so the text is past the
    // bound and a cut right at it would split the pair.
    static QString tooLongText() { return QString(SettingsTextField::editableLength, u'a') + QStringLiteral("\U0001F600"); }
    static QString directionControls() { return QStringLiteral("\u202Eevil#2 \u2066\u05D0\u2069\u200F"); }
    static QString rightToLeftText() { return QStringLiteral("\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD e\u0301"); }

    // Like showListAndDetail, with the general pane added so the delay field is on screen too.
    std::unique_ptr<Window> showWindow()
    {
        auto shown = std::make_unique<Window>();
        auto* layout = new QHBoxLayout(&shown->window);
        shown->sidebar = new DesktopSidebar(model.get());
        shown->detail = new DesktopDetailView(model.get());
        shown->general = new GeneralSettingsPane(model.get(), false);
        layout->addWidget(shown->sidebar);
        layout->addWidget(shown->detail);
        layout->addWidget(shown->general);
        shown->window.show();
        QApplication::setActiveWindow(&shown->window);
        return shown;
    }

    static void press(QWidget* field, Qt::Key key) { QTest::keyClick(field, key); }

    // Takes one way out of whatever has the focus, then flushes deferred deletions and hands back
    // store replies, so anything leaving saved is in the store before the checks; for quit the
    // window is destroyed.
    void leave(Way way, std::unique_ptr<Window>& window, const DesktopConfigurationID& other)
    {
        QWidget* focused = QApplication::focusWidget();
        switch (way) {
        case Way::returnKey:
            press(focused, Qt::Key_Return);
            break;
        case Way::tabAway:
            press(focused, Qt::Key_Tab);
            // Tab must really move the focus, or this way would test nothing beyond staying.
            ASSERT_NE(QApplication::focusWidget(), focused) << "Tab left the field";
            break;
        case Way::windowClosed:
            window->window.close();
            break;
        case Way::selectionChanged:
            selectAccessibly(*window->sidebar, other);
            break;
        case Way::quit:
            window.reset();
            break;
        case Way::escape:
            // Escape first, then the window closed: neither may store anything untyped.
            press(focused, Qt::Key_Escape);
            window->window.close();
            break;
        case Way::undone:
            // Ctrl+Z undoes the one key, if any, before Tab leaves the field.
            QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier);
            press(focused, Qt::Key_Tab);
            break;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waitForStore();
    }

    // Every case of the named fields, left every way, untyped and with one key. The fields are
    // taken in groups by the tests below: all of them at once take minutes under the sanitizers.
    void leaveEveryWay(const QStringList& slotNames);
};

// Builds every case, keeps those of the named fields, and runs each applicable way twice, untyped
// and with one key, each run on a fresh settings file and model, comparing the encoded store and
// the settings file's bytes.
void FieldLeftTest::leaveEveryWay(const QStringList& slotNames)
{
    const QString delayKey = QStringLiteral("postSwitchDelayMilliseconds");
    // An invalid QVariant reads as empty text.
    const auto text = [](const QVariant& value) { return value.toString(); };
    const Slot spaceName{"Space name", [](Window& window) -> QWidget* { return window.detail->nameField(); },
                         [text](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                             configuration.desktops[1].name = text(value);
                         }};
    const Slot actionName{"action name", [](Window& window) -> QWidget* { return firstEditor(*window.detail)->nameField(); },
                          [text](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                              actionOf(configuration).name = text(value);
                          }};
    const Slot command{"command", [](Window& window) -> QWidget* { return firstEditor(*window.detail)->commandEditor(); },
                       [text](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                           actionOf(configuration).command = text(value);
                       },
                       true};
    const Slot directory{"working directory",
                         [](Window& window) -> QWidget* { return firstEditor(*window.detail)->workingDirectoryField(); },
                         [text](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                             // An empty folder is stored as absent, not as an empty string; after
                             // a key typed into an empty folder it is "x".
                             actionOf(configuration).workingDirectory =
                                 text(value).isEmpty() ? std::nullopt : std::optional<QString>(text(value));
                         }};
    const Slot variableKey{"variable name",
                           [](Window& window) -> QWidget* { return firstEditor(*window.detail)->variableRows().first().key; },
                           [text](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                               actionOf(configuration).environment.first().key = text(value);
                           }};
    const Slot variableValue{"variable value",
                             [](Window& window) -> QWidget* { return firstEditor(*window.detail)->variableRows().first().value; },
                             [text](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                                 actionOf(configuration).environment.first().value = text(value);
                             }};
    const Slot timeout{"Timeout", [](Window& window) -> QWidget* { return firstEditor(*window.detail)->timeoutField(); },
                       [](AppConfiguration& configuration, QSettings&, const QVariant& value) {
                           // An invalid QVariant stands for an absent timeout.
                           actionOf(configuration).timeoutSeconds =
                               value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
                       }};
    const Slot delay{"delay", [](Window& window) -> QWidget* { return window.general->delayField(); },
                     [delayKey](AppConfiguration&, QSettings& settings, const QVariant& value) {
                         settings.setValue(delayKey, value);
                     },
                     false, false};

    std::vector<Case> cases;
    // Seven cases for each text field, each typing "x" at the end of the shown text.
    for (const Slot* slot : {&spaceName, &actionName, &command, &directory, &variableKey, &variableValue}) {
        const QString key = QStringLiteral("x");
        cases.push_back({slot, "ordinary", QStringLiteral("Mail"), key, QStringLiteral("Mailx")});
        // Past QLineEdit's default bound yet within editableLength: the key is appended.
        cases.push_back({slot, "longer than 32,767 characters", longText(), key, longText() + key});
        cases.push_back({slot, "a number as text", QStringLiteral("1234.5678901234"), key, QStringLiteral("1234.5678901234x")});
        cases.push_back({slot, "right to left, combining", rightToLeftText(), key, rightToLeftText() + key});
        cases.push_back({slot, "empty", QString(), key, key});
        cases.push_back({slot, "direction controls", directionControls(), key, directionControls() + key});
        // A line field shows it cut and read only, so a keystroke changes nothing; the command field
        // edits a text of any length.
        cases.push_back({slot, "longer than a line field edits", tooLongText(), key,
                         slot == &command ? tooLongText() + key : tooLongText()});
    }
    const QString seven = QStringLiteral("7");
    // Every timeout case types "7" after the shown text: 45 gives 457, 0.5 gives 0.57, stored as
    // 1, the least, and an absent timeout shows 30 and gives 307.
    cases.push_back({&timeout, "ordinary", 45.0, seven, 457.0});
    cases.push_back({&timeout, "a fraction below the least", 0.5, seven, 1.0});
    // Shown as "1234.5678901234", then "7" gives 1234.56789012347.
    cases.push_back({&timeout, "more digits than twelve", 1234.5678901234, seven, 1234.56789012347});
    // 1e12 shown in full digits; the "7" makes 10000000000007.
    cases.push_back({&timeout, "a power of ten", 1e12, seven, 10000000000007.0});
    cases.push_back({&timeout, "a long number", 1e300, seven, 1e301});
    cases.push_back({&timeout, "absent", QVariant(), seven, 307.0});
    cases.push_back({&timeout, "a tiny fraction", 1e-7, seven, 1.0});
    cases.push_back({&timeout, "a sum no decimal writes short", 0.1 + 0.2, seven, 1.0});
    // One more digit is past the range: it reads as the largest there is, which it is already.
    cases.push_back({&timeout, "the largest", std::numeric_limits<double>::max(), seven, std::numeric_limits<double>::max()});
    // The delay as its settings file holds it; the field shows what the settings store reads it as.
    cases.push_back({&delay, "ordinary", QStringLiteral("300"), seven, qint64(3007)});
    // The delay's cases put their text in the settings file; "300" shows 300 and gives 3007, while
    // "0.5" shows 0 and the "7" gives 7, and the longer fraction gives a number past the range,
    // clamped to 10000.
    cases.push_back({&delay, "a fraction", QStringLiteral("0.5"), seven, qint64(7)});
    cases.push_back({&delay, "more digits than twelve", QStringLiteral("1234.5678901234"), seven, qint64(10000)});
    // "\b" marks Backspace instead of a key: the field shows 10000 for 1e12, and removing its last
    // digit leaves 1000.
    cases.push_back({&delay, "a power of ten", QStringLiteral("1e12"), QStringLiteral("\b"), qint64(1000)});
    // This and the two cases after it show 300 in the field, so "7" gives 3007.
    cases.push_back({&delay, "longer than 32,767 characters", QString(40000, u'9'), seven, qint64(3007)});
    cases.push_back({&delay, "right to left", QStringLiteral("\u0663\u0660\u0660"), seven, qint64(3007)});
    cases.push_back({&delay, "empty", QString(), seven, qint64(3007)});

    const std::pair<Way, const char*> ways[] = {
        {Way::returnKey, "Return"},       {Way::tabAway, "Tab"},   {Way::windowClosed, "window closed"},
        {Way::selectionChanged, "another desktop selected"}, {Way::quit, "window gone"},
        {Way::escape, "Escape, then the window closed"}, {Way::undone, "undo back to the shown text, then Tab"},
    };
    // One temporary folder holds a fresh settings file per run, numbered by run.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    int run = 0;
    // The fields met, compared with the names asked for at the end, so a misspelt name fails
    // instead of testing nothing.
    QSet<QString> taken;
    for (const Case& c : cases) {
        if (!slotNames.contains(QLatin1String(c.slot->name))) {
            continue;
        }
        taken.insert(QLatin1String(c.slot->name));
        for (const auto& [way, wayName] : ways) {
            // Return is skipped where it types, and another desktop selected where the field stays
            // on screen.
            if ((way == Way::returnKey && c.slot->returnTypes) || (way == Way::selectionChanged && !c.slot->followsSelection)) {
                continue;
            }
            for (const bool typing : {false, true}) {
                SCOPED_TRACE(std::string(c.slot->name) + ", " + c.value + ", " + wayName + (typing ? ", one key" : ", untyped"));
                const QString settingsPath = home.filePath(QStringLiteral("settings-%1.conf").arg(++run));
                // distinctDesktops gives desk 2 an action with a folder and a variable; the case's
                // store then overwrites the one value under test.
                AppConfiguration initial = distinctDesktops();
                {
                    // The custom actions shown, as the user left them.
                    QSettings settings(settingsPath, QSettings::IniFormat);
                    settings.setValue(QStringLiteral("advancedModeEnabled"), true);
                    settings.setValue(delayKey, QStringLiteral("300"));
                    c.slot->store(initial, settings, c.stored);
                    // Written before the settings store opens the file, so it starts from these
                    // bytes.
                    settings.sync();
                }
                const auto settingsBytes = [&] {
                    QFile file(settingsPath);
                    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                };
                // A settings store over this run's file replaces the fixture's before makeModel,
                // so the model made next reads and writes that file.
                realSettingsStore = std::make_shared<UserDefaultsSettingsStore>(settingsPath);
                makeModel(initial);
                model->setSelectedDesktopID(initial.desktops.at(1).id);
                std::unique_ptr<Window> window = showWindow();
                // Baselines taken once model and window are up, so only what happens from the
                // focus on counts.
                const QByteArray storedBefore = ConfigurationCoder::encode(stored(memoryStore));
                const QByteArray settingsBefore = settingsBytes();
                const int updatesBefore = store->updateCalls;

                QWidget* field = c.slot->widget(*window);
                ASSERT_TRUE(field);
                focusAtEnd(field);
                if (typing) {
                    // "\b" stands for Backspace.
                    if (c.key == QStringLiteral("\b")) {
                        press(field, Qt::Key_Backspace);
                    } else {
                        QTest::keyClicks(field, c.key);
                    }
                }
                leave(way, window, initial.desktops.at(2).id);

                // Typed then undone: the stored bytes and the settings file must be back as they
                // were, whatever was saved in between.
                if (typing && way == Way::undone) {
                    EXPECT_EQ(ConfigurationCoder::encode(stored(memoryStore)), storedBefore) << "undone, as it was";
                    EXPECT_EQ(settingsBytes(), settingsBefore);
                    continue;
                }
                // Untyped: not a single update, and both the encoded store and the settings file
                // byte for byte as before.
                if (!typing) {
                    EXPECT_EQ(store->updateCalls, updatesBefore) << "nothing is saved";
                    EXPECT_EQ(ConfigurationCoder::encode(stored(memoryStore)), storedBefore);
                    EXPECT_EQ(settingsBytes(), settingsBefore);
                    continue;
                }
                // The delay is read back through a new settings store over the file; the
                // configuration must be untouched.
                if (c.slot == &delay) {
                    EXPECT_EQ(UserDefaultsSettingsStore(settingsPath).loadSettings().postSwitchDelayMilliseconds,
                              c.typed.toLongLong());
                    EXPECT_EQ(ConfigurationCoder::encode(stored(memoryStore)), storedBefore);
                    continue;
                }
                AppConfiguration expected = initial;
                // The settings argument of store is unused for configuration fields; a throwaway
                // file takes it.
                QSettings ignored(home.filePath(QStringLiteral("ignored.conf")), QSettings::IniFormat);
                c.slot->store(expected, ignored, c.typed);
                // Whole configurations compared: only the one value may differ, by exactly the
                // key.
                EXPECT_EQ(stored(memoryStore), expected) << "exactly the keystroke is stored";
                EXPECT_EQ(settingsBytes(), settingsBefore);
            }
        }
    }
    // Every name asked for must have matched at least one case.
    EXPECT_EQ(taken, QSet<QString>(slotNames.cbegin(), slotNames.cend())) << "every name is a field's";
}

TEST_F(FieldLeftTest, LeavingANameOrTheCommandStoresNothingButWhatWasTyped)
{
    leaveEveryWay({QStringLiteral("Space name"), QStringLiteral("action name"), QStringLiteral("command")});
}

TEST_F(FieldLeftTest, LeavingAFolderOrAVariableStoresNothingButWhatWasTyped)
{
    leaveEveryWay({QStringLiteral("working directory"), QStringLiteral("variable name"), QStringLiteral("variable value")});
}

TEST_F(FieldLeftTest, LeavingANumberFieldStoresNothingButWhatWasTyped)
{
    leaveEveryWay({QStringLiteral("Timeout"), QStringLiteral("delay")});
}

// Choosing another Space shows its details from the top; an edit of the shown one leaves the page
// where the user scrolled it.
TEST_F(SettingsWindowTest, AnotherSpaceStartsAtTheTopWhileEditsKeepTheScrollPosition)
{
    AppConfiguration configuration = threeDesktops();
    for (int index = 0; index < 6; ++index) {
        configuration.desktops[0].customActions.append(action(QStringLiteral("First %1").arg(index)));
        configuration.desktops[1].customActions.append(action(QStringLiteral("Second %1").arg(index)));
    }
    makeModel(configuration);
    model->setAdvancedModeEnabled(true);
    model->setSelectedDesktopID(first.id);
    DesktopDetailView detail(model.get());
    // At 760 by 420, with six actions each, the page is taller than the view; the assertion below
    // requires more than 200 pixels to scroll.
    detail.resize(760, 420);
    detail.show();
    QApplication::processEvents();
    QScrollBar* bar = detail.page()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);

    // Twenty short of the bottom, so a jump to either end of the range would show.
    bar->setValue(bar->maximum() - 20);
    const int scrolled = bar->value();
    start(model->renameDesktop(first.id, QStringLiteral("Mail and Calendar")));
    waitForStore();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);

    // Desk 2 chosen: its name, "Code", is shown and the page back at the top.
    model->setSelectedDesktopID(second.id);
    QApplication::processEvents();
    EXPECT_EQ(detail.nameField()->text(), QStringLiteral("Code"));
    EXPECT_EQ(bar->value(), 0);
}

// A hand edit of the configuration file made while Settings is open, with the cursor in a field
// that still shows the value from before: the keystroke typed there is saved, and the file as the
// user left it is kept beside it, however the edit was taken in first (by the keystroke's own
// save, a load for a switch, a capture that saved).
TEST_F(SettingsWindowTest, TypingOverAValueEditedOutsideKeepsBoth)
{
    // For three fields and three ways the hand edit is taken in, the real store's file is edited
    // behind the model; typing over the field then saves the typed text together with the
    // unrelated hand edit on desk 2, and one copy of the hand-edited file, byte for byte, is kept
    // beside it.
    enum class TakenIn { byTheKeystroke, byALoad, byACapture };
    struct Field {
        const char* name;
        std::function<void(AppConfiguration&)> editOutside;
        std::function<QWidget*(DesktopDetailView&)> widget;
        std::function<QString(const AppConfiguration&)> stored;
        QString typed;
    };
    const Field fields[] = {
        {"desktop name", [](AppConfiguration& c) { c.desktops[0].name = QStringLiteral("HANDEDIT"); },
         [](DesktopDetailView& view) { return view.nameField(); },
         [](const AppConfiguration& c) { return c.desktops[0].name; }, QStringLiteral("Mail!")},
        {"action name", [](AppConfiguration& c) { c.desktops[0].customActions[0].name = QStringLiteral("HANDEDIT"); },
         [](DesktopDetailView& view) { return view.customActions()->editors().first()->nameField(); },
         [](const AppConfiguration& c) { return c.desktops[0].customActions[0].name; }, QStringLiteral("Build!")},
        {"command", [](AppConfiguration& c) { c.desktops[0].customActions[0].command = QStringLiteral("echo HANDEDIT"); },
         [](DesktopDetailView& view) { return view.customActions()->editors().first()->commandEditor(); },
         [](const AppConfiguration& c) { return c.desktops[0].customActions[0].command; }, QStringLiteral("echo Build!")},
    };
    for (const Field& field : fields) {
        for (const TakenIn takenIn : {TakenIn::byTheKeystroke, TakenIn::byALoad, TakenIn::byACapture}) {
            SCOPED_TRACE(std::string(field.name) + " " + std::to_string(int(takenIn)));
            QTemporaryDir folder;
            // A real store writing a primary and a backup file in a fresh folder per round.
            const QString primary = folder.filePath(ConfigurationStore::configurationFileName);
            auto real = std::make_shared<ConfigurationStore>(primary, folder.filePath(ConfigurationStore::backupFileName));
            AppConfiguration configuration = threeDesktops();
            configuration.desktops[0].customActions = {action(QStringLiteral("Build"))};
            runTask(real->saveConfiguration(configuration));
            // The model is built over this real store instead of the in-memory one.
            makeModelOver(real);
            model->setSelectedDesktopID(first.id);
            model->setAdvancedModeEnabled(true);
            DesktopDetailView detail(model.get());
            detail.show();
            QApplication::setActiveWindow(&detail);
            detail.customActions()->editors().first()->setExpanded(true);
            QApplication::processEvents();
            const auto onDisk = [&] {
                QFile file(primary);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                return ConfigurationStore::decodeConfiguration(file.readAll());
            };

            // The cursor is in the field; the user edits the file elsewhere.
            QWidget* widget = field.widget(detail);
            widget->setFocus();
            AppConfiguration edited = onDisk();
            field.editOutside(edited);
            // A second hand edit, on desk 2, away from the field: the saved file must keep it, so
            // the save cannot have written the model's old copy over the file.
            edited.desktops[1].name = QStringLiteral("Also edited");
            const QByteArray handText = ConfigurationStore::encodeConfiguration(edited);
            {
                QFile file(primary);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // Written straight to the file, past the store, as another editor would.
                ASSERT_EQ(file.write(handText), handText.size());
            }
            if (takenIn == TakenIn::byALoad) {
                // byALoad: the store reads the file before the keystroke; byACapture: an update
                // through the store, then the model follows; byTheKeystroke: the save made by the
                // key is the first to meet the edit.
                runTask(real->loadConfiguration());
            } else if (takenIn == TakenIn::byACapture) {
                // Desk 3's lastSeenGlobalOrder set to 9, a change unrelated to the fields.
                runTask(real->updateConfiguration([](AppConfiguration& c) { c.desktops[2].lastSeenGlobalOrder = 9; }));
                runTask(model->followInventoryCapture());
            }

            // Typed over what the field shows: all of it selected, then the new text.
            if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                // A line edit selects all through selectAll, the command field through Ctrl+A.
                line->selectAll();
            } else {
                QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            }
            QTest::keyClicks(widget, field.typed);
            waitForStore();

            const AppConfiguration saved = onDisk();
            EXPECT_EQ(field.stored(saved), field.typed);
            EXPECT_EQ(saved.desktops[1].name, QStringLiteral("Also edited"));
            // Kept copies are named after the configuration file with ".edited-" and a suffix;
            // exactly one must exist, however the edit was taken in.
            const QStringList copies =
                QDir(folder.path()).entryList({ConfigurationStore::configurationFileName + QStringLiteral(".edited-*")});
            ASSERT_EQ(copies.size(), 1) << "the hand edit is kept";
            QFile copy(folder.filePath(copies.first()));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), handText);
            // The store reports that one kept copy.
            EXPECT_EQ(real->takeKeptCopies().size(), 1);
        }
    }
}

// A command of one long line (256 KiB without a blank, then a CRLF line) in the real store: the
// expanded editor shows its beginning in blocks of bounded length, an edit of another field saves
// the command byte for byte, and a character typed into it lands exactly where it was typed.
TEST_F(SettingsWindowTest, ALongCommandIsShownFromItsBeginningAndSavedUntouchedByOtherEdits)
{
    QString command = QStringLiteral("echo ");
    // Sixteen-character pieces until the command is 256 times 1024 characters long, then a CRLF
    // and a second line.
    while (command.size() < 256 * 1024) {
        command += QStringLiteral("0123456789abcdef");
    }
    command += QStringLiteral("\r\necho done");
    QTemporaryDir folder;
    const QString primary = folder.filePath(ConfigurationStore::configurationFileName);
    auto real = std::make_shared<ConfigurationStore>(primary, folder.filePath(ConfigurationStore::backupFileName));
    AppConfiguration configuration = threeDesktops();
    CustomActionConfiguration entry = action(QStringLiteral("Long"));
    entry.command = command;
    configuration.desktops[0].customActions = {entry};
    runTask(real->saveConfiguration(configuration));
    makeModelOver(real);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
    DesktopDetailView detail(model.get());
    detail.show();
    QApplication::setActiveWindow(&detail);
    const auto stored = [&] {
        QFile file(primary);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return ConfigurationStore::decodeConfiguration(file.readAll()).desktops.first().customActions.first();
    };

    CustomActionEditor* editor = detail.customActions()->editors().first();
    editor->setExpanded(true);
    QApplication::processEvents();
    CommandField* field = editor->commandEditor();
    EXPECT_EQ(field->command(), command);
    // The display splits one long line into blocks of this length; the first two blocks are the
    // first two slices of the command.
    const int block = CommandDisplayText::blockLength;
    EXPECT_EQ(field->document()->firstBlock().text(), command.left(block));
    EXPECT_EQ(field->document()->firstBlock().next().text(), command.mid(block, block));
    // The CRLF ends a line: the last block is "echo done" without the carriage return, while
    // command() still gives the CRLF back, as the equality above shows.
    EXPECT_EQ(field->document()->lastBlock().text(), QStringLiteral("echo done"));
    // The card's one-line summary shows the command's beginning, cut.
    const QString summary = editor->summaryLabel()->text();
    // The summary ends in an ellipsis, begins with the command and is under 400 characters.
    EXPECT_TRUE(summary.endsWith(QStringLiteral("…")));
    EXPECT_TRUE(command.startsWith(summary.chopped(1)));
    EXPECT_LT(summary.size(), 400);

    QLineEdit* name = editor->nameField();
    name->setFocus();
    name->end(false);
    // Editing the name saves the action; the command must come back byte for byte, with no block
    // break and the CRLF as it was.
    QTest::keyClicks(name, QStringLiteral(" build"));
    waitForStore();
    EXPECT_EQ(stored().name, QStringLiteral("Long build"));
    EXPECT_EQ(stored().command, command);
    EXPECT_EQ(field->command(), command);

    // Typed in the middle of the second block: the command gains exactly that character there.
    field->setFocus();
    QTextCursor cursor = field->textCursor();
    // Past the first block, with the break between blocks counting as one position, then 5 into
    // the second block: index block + 5 of the command.
    cursor.setPosition(block + 1 + 5);
    field->setTextCursor(cursor);
    QTest::keyClicks(field, QStringLiteral("+"));
    waitForStore();
    // The copy is made before insert, since insert changes the string it is called on.
    EXPECT_EQ(stored().command, QString(command).insert(block + 5, u'+'));
    EXPECT_EQ(stored().name, QStringLiteral("Long build"));
}

// A keystroke re-syncs only what it changed: the other editors and the unchanged parts of the
// detail view keep the very pixmaps they were drawn with, through the edit and the store's answer,
// while a real change of another action still redraws its icon.
TEST_F(SettingsWindowTest, KeystrokeLeavesUnchangedWidgetsAsTheyWereDrawn)
{
    // Three actions on desk 1; the second is typed into and the third, expanded, must keep the
    // very pixmaps it was drawn with.
    DesktopDetailView detail(modelWithActionsOnFirst({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
    detail.show();
    QApplication::setActiveWindow(&detail);

    const QList<CustomActionEditor*> editors = detail.customActions()->editors();
    ASSERT_EQ(editors.size(), 3);
    CustomActionEditor* typing = editors.at(1);
    CustomActionEditor* other = editors.at(2);
    other->setExpanded(true);
    typing->setExpanded(true);
    // A pixmap's cacheKey changes with each new pixmap, so an equal key means the label was not
    // given a newly drawn one.
    const auto drawn = [](const QLabel* label) { return label->pixmap().cacheKey(); };
    const qint64 otherIcon = drawn(other->typeIcon());
    const qint64 typingIcon = drawn(typing->typeIcon());
    const qint64 availability = drawn(detail.availabilitySymbol());
    ASSERT_FALSE(other->typeIcon()->pixmap().isNull());

    QPlainTextEdit* command = typing->commandEditor();
    command->setFocus();
    command->moveCursor(QTextCursor::End);
    QTest::keyClicks(command, QStringLiteral("x"));
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->customActions.at(1).command, QStringLiteral("echo Twox"));
    // The summary follows the command: "echo Two" plus "x".
    EXPECT_EQ(typing->summaryLabel()->text(), QStringLiteral("echo Twox"));
    EXPECT_EQ(drawn(other->typeIcon()), otherIcon);
    EXPECT_EQ(drawn(typing->typeIcon()), typingIcon);
    EXPECT_EQ(drawn(detail.availabilitySymbol()), availability);
    EXPECT_TRUE(other->isExpanded());
    EXPECT_TRUE(command->hasFocus());
    EXPECT_EQ(command->textCursor().position(), command->toPlainText().size());

    // Turning the other action off is a change of its own: its icon takes the muted tint.
    other->enabledToggle()->click();
    waitForStore();
    EXPECT_FALSE(model->selectedDesktop()->customActions.at(2).isEnabled);
    EXPECT_NE(drawn(other->typeIcon()), otherIcon);
    EXPECT_EQ(drawn(typing->typeIcon()), typingIcon);
}

// Every control of both panes, an expanded editor included, takes Tab focus, sits in the window's
// focus chain and has a name for assistive tools.
TEST_F(SettingsWindowTest, EveryControlIsReachableWithTabAndNamed)
{
    // Both panes are checked: every visible "Advanced" disclosure opened and every editor
    // expanded, then each visible, enabled button, line edit, text edit, combo box and list must
    // take Tab focus, sit in the window's focus chain and have a non-blank accessible name.
    AppConfiguration configuration = threeDesktops();
    CustomActionConfiguration withVariable = action(QStringLiteral("Build"));
    withVariable.environment = {{QUuid::createUuid(), QStringLiteral("MODE"), QStringLiteral("fast")}};
    configuration.desktops[0].customActions = {withVariable, action(QStringLiteral("Test"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    QMainWindow* window = controller.window();

    for (SettingsPane pane : {SettingsPane::general, SettingsPane::spaces}) {
        SCOPED_TRACE(pane == SettingsPane::general ? "general" : "spaces");
        controller.selectPane(pane);
        for (QAbstractButton* disclosure : window->findChildren<QAbstractButton*>()) {
            if (disclosure->isVisible() && disclosure->accessibleName() == QStringLiteral("Advanced")) {
                disclosure->click();
            }
        }
        for (CustomActionEditor* editor : window->findChildren<CustomActionEditor*>()) {
            editor->setExpanded(true);
        }
        QCoreApplication::processEvents();

        QSet<QWidget*> chain;
        // The chain is circular: following nextInFocusChain from the window comes back to it.
        for (QWidget* widget = window->nextInFocusChain(); widget != window; widget = widget->nextInFocusChain()) {
            chain.insert(widget);
        }
        int controls = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool interactive = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
                || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget)
                || qobject_cast<QListWidget*>(widget);
            // Widgets whose parent is a line edit belong to that edit and are skipped.
            if (!interactive || !widget->isVisible() || !widget->isEnabled()
                || qobject_cast<QLineEdit*>(widget->parentWidget())) {
                continue;
            }
            ++controls;
            const QString label = widget->objectName() + QStringLiteral(" ") + QString::fromLatin1(widget->metaObject()->className());
            SCOPED_TRACE(label.toStdString());
            EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
            EXPECT_TRUE(chain.contains(widget));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_TRUE(accessible);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty());
        }
        // A floor of more than ten controls per pane, so a search that found nothing cannot pass.
        EXPECT_GT(controls, 10);
    }
}

// The toolbar is named "Settings sections", the menu bar picker is labelled by its setting's name
// through a Label relation, the Type and Run choices are radio buttons with exactly one checked
// each, and each popup menu opened by Space from the keyboard highlights its first item.
TEST_F(SettingsWindowTest, ControlsAreNamedByWhatTheySetAndSingleChoicesAreRadioButtons)
{
    modelWithActionsOnFirst({QStringLiteral("Build")});
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    QMainWindow* window = controller.window();

    QAccessibleInterface* toolbar = QAccessible::queryAccessibleInterface(controller.toolbar());
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->text(QAccessible::Name), QStringLiteral("Settings sections"));

    controller.selectPane(SettingsPane::general);
    auto* picker = window->findChild<QComboBox*>(QStringLiteral("MenuBarAppearancePicker"));
    ASSERT_TRUE(picker);
    QStringList pickerLabels;
    // relations(QAccessible::Label) gives the objects that label this one, each with its relation.
    for (const auto& [label, relation] : QAccessible::queryAccessibleInterface(picker)->relations(QAccessible::Label)) {
        pickerLabels.append(label->text(QAccessible::Name));
    }
    EXPECT_TRUE(pickerLabels.contains(QStringLiteral("Menu Bar Appearance"))) << pickerLabels.join(u',').toStdString();

    controller.selectPane(SettingsPane::spaces);
    for (CustomActionEditor* editor : window->findChildren<CustomActionEditor*>()) {
        editor->setExpanded(true);
    }
    QCoreApplication::processEvents();
    for (const QString& group : {QStringLiteral("Type"), QStringLiteral("Run")}) {
        SCOPED_TRACE(group.toStdString());
        int choices = 0;
        int chosen = 0;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            // The choices are found by accessible names beginning "Type: " or "Run: ".
            if (!button->accessibleName().startsWith(group + QStringLiteral(": "))) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(accessible);
            EXPECT_EQ(accessible->role(), QAccessible::RadioButton) << button->accessibleName().toStdString();
            ++choices;
            // Exactly one checked choice per group is expected.
            chosen += accessible->state().checked ? 1 : 0;
        }
        EXPECT_GE(choices, 2);
        EXPECT_EQ(chosen, 1);
    }

    // Opened from the keyboard, each popup menu has its first item highlighted for Return.
    for (const QString& name : {QStringLiteral("Add Automation"), QStringLiteral("Choose Source")}) {
        SCOPED_TRACE(name.toStdString());
        QAbstractButton* opener = nullptr;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->accessibleName() == name) {
                opener = button;
            }
        }
        ASSERT_TRUE(opener);
        opener->setFocus();
        // Space on the focused button opens its menu as a keyboard user would.
        QTest::keyClick(opener, Qt::Key_Space);
        QMenu* menu = nullptr;
        // The menu becomes the active popup once shown; waitUntil retries until it is visible.
        ASSERT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->activeAction(), menu->actions().first());
        menu->close();
    }
}

// The shape of a drawn symbol, whatever its tint.
QImage symbolShape(const QPixmap& pixmap)
{
    // Alpha8 keeps only the alpha channel, so one symbol drawn in two tints compares equal.
    return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
}

// Every kind of the table, chosen from the Add Automation menu as a user would, is added with its
// defaults and shown with its words; the type picker offers every kind and switches an action to
// it with the kind's rules. The words come from the table, so a kind the views leave out fails.
TEST_F(SettingsWindowTest, EveryKindIsOfferedByTheMenuAndThePickerWithItsWords)
{
    // CustomActionKind::all() is the table: the add menu lists its titles in order, and each kind
    // added from the menu gets the table's defaults, icon and card words; then the first action is
    // switched through every kind by the type picker and back.
    modelWithActionsOnFirst({});
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    controller.selectPane(SettingsPane::spaces);
    CustomActionsList* list = controller.rootView()->spacesPane()->detail()->customActions();
    // The add menu is a child of the add button, found by its object name.
    auto* menu = list->addButton()->findChild<QMenu*>(QStringLiteral("AddAutomationMenu"));
    ASSERT_TRUE(menu);
    // Desk 1's actions as stored, not as the model holds them.
    const auto storedActions = [&] { return runTask(memoryStore->loadConfiguration()).desktops.first().customActions; };

    QStringList menuTitles;
    QStringList pickerLabels;
    for (const CustomActionKind& kind : CustomActionKind::all()) {
        menuTitles.append(kind.settings.menuTitle);
        pickerLabels.append(kind.settings.pickerLabel);
    }
    QStringList shownTitles;
    for (const QAction* item : menu->actions()) {
        shownTitles.append(item->text());
    }
    EXPECT_EQ(shownTitles, menuTitles);

    for (const CustomActionKind& kind : CustomActionKind::all()) {
        const CustomActionKind::SettingsText& words = kind.settings;
        SCOPED_TRACE(rawValue(kind.type).toStdString());
        // A symbol missing from the catalog would give an empty name here.
        ASSERT_FALSE(SettingsSymbolCatalog::iconNameFor(words.symbol).isEmpty()) << words.symbol.toStdString();
        list->addButton()->click();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        QAction* item = nullptr;
        for (QAction* candidate : menu->actions()) {
            // Keeps the item whose text matches the kind's menu title.
            item = candidate->text() == words.menuTitle ? candidate : item;
        }
        ASSERT_TRUE(item);
        // Shapes, not colours, so the comparison holds whatever tint the menu draws in.
        EXPECT_TRUE(symbolShape(item->icon().pixmap(QSize(16, 16)))
                    == symbolShape(SettingsSymbolCatalog::icon(words.symbol, Qt::black).pixmap(QSize(16, 16))))
            << "the menu item does not show " << words.symbol.toStdString();
        // Clicked at the item's centre inside the menu, as a user would.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        waitForStore();
        // New actions are appended, so the last stored one is the one just added.
        const CustomActionConfiguration added = storedActions().last();
        EXPECT_EQ(added.type, kind.type);
        EXPECT_EQ(added.name, words.defaultName);
        EXPECT_EQ(added.command, words.defaultCommand);

        CustomActionEditor* editor = list->editors().last();
        ASSERT_EQ(editor->action().id, added.id);
        editor->expandButton()->click();
        EXPECT_EQ(editor->summaryLabel()->text(), words.summary(words.defaultCommand));
        QLabel* icon = editor->typeIcon();
        // 15 pixels at the label's device pixel ratio, the size the card's icon is compared at.
        EXPECT_TRUE(symbolShape(icon->pixmap())
                    == symbolShape(SettingsSymbolCatalog::pixmap(words.symbol, 15, Qt::black, icon->devicePixelRatioF())))
            << "the card's icon does not show " << words.symbol.toStdString();
        EXPECT_EQ(editor->commandRowLabel()->text(), words.commandLabel);
        EXPECT_EQ(editor->commandEditor()->accessibleName(), words.commandLabel);
        // A minimum height of 32 for a one-line command kind and 84 otherwise.
        EXPECT_EQ(editor->commandEditor()->minimumHeight(), words.oneLineCommand ? 32 : 84);
        EXPECT_EQ(editor->workingDirectoryField()->isEnabled(), words.offersWorkingDirectory);
        QStringList options;
        for (const QAbstractButton* option : editor->typePicker()->buttons()) {
            options.append(option->text());
        }
        EXPECT_EQ(options, pickerLabels);
        ASSERT_TRUE(editor->typePicker()->checkedButton());
        EXPECT_EQ(editor->typePicker()->checkedButton()->text(), words.pickerLabel);
    }

    // The first action switched to every kind in turn, through the picker, then back to its own.
    CustomActionEditor* editor = list->editors().first();
    QList<CustomActionKind> turns = CustomActionKind::all();
    // Every kind in table order, then the action's own kind, so it ends as it started.
    turns.append(CustomActionKind::of(editor->action().type));
    // What a kind that replaces the command replaced: a kind that runs commands brings it back.
    std::optional<QString> setAside;
    for (const CustomActionKind& kind : turns) {
        const CustomActionKind::SettingsText& words = kind.settings;
        SCOPED_TRACE(rawValue(kind.type).toStdString());
        const CustomActionConfiguration before = storedActions().first();
        // The picker's button ids are the kinds' type values.
        QAbstractButton* option = editor->typePicker()->button(static_cast<int>(kind.type));
        ASSERT_TRUE(option);
        EXPECT_EQ(option->text(), words.pickerLabel);
        option->click();
        waitForStore();
        const CustomActionConfiguration after = storedActions().first();
        EXPECT_EQ(after.type, kind.type);
        // A kind that replaces the command does so only when it differs from the current one; the
        // replaced command is set aside and comes back on the next switch to a kind that keeps
        // commands, e.g. a shell command swapped for a default and then restored.
        const bool replaced = kind.type != before.type && words.choosingReplacesCommand;
        QString expected = replaced ? words.defaultCommand : before.command;
        if (replaced) {
            setAside = before.command;
        } else if (kind.type != before.type && setAside) {
            // std::exchange returns the set-aside command and empties it, so it comes back only
            // once.
            expected = *std::exchange(setAside, std::nullopt);
        }
        EXPECT_EQ(after.command, expected);
        EXPECT_EQ(editor->summaryLabel()->text(), words.summary(after.command));
        EXPECT_EQ(editor->commandRowLabel()->text(), words.commandLabel);
        EXPECT_EQ(editor->commandEditor()->minimumHeight(), words.oneLineCommand ? 32 : 84);
        EXPECT_EQ(editor->workingDirectoryField()->isEnabled(), words.offersWorkingDirectory);
    }
}

// A non-shell action with a stored folder keeps the folder field shown, enabled, with an
// "Optional" placeholder and a hint, while an action of another kind with no folder has it
// disabled and no hint; clearing the field stores no folder.
TEST_F(SettingsWindowTest, WorkingDirectoryOfANonShellActionStaysVisibleAndClearable)
{
    AppConfiguration configuration = threeDesktops();
    CustomActionConfiguration script = action(QStringLiteral("Script"), CustomActionType::appleScript);
    script.workingDirectory = QStringLiteral("/tmp/held");
    CustomActionConfiguration plain = action(QStringLiteral("Plain"), CustomActionType::shortcut);
    configuration.desktops[0].customActions = {script, plain};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    // The list on its own, fed the desktop directly instead of following the model's selection.
    CustomActionsList list(model.get(), false);
    list.setDesktop(*model->selectedDesktop());

    CustomActionEditor* holding = list.editors().at(0);
    holding->setExpanded(true);
    EXPECT_TRUE(holding->workingDirectoryField()->isVisibleTo(&list));
    EXPECT_TRUE(holding->workingDirectoryField()->isEnabled());
    EXPECT_EQ(holding->workingDirectoryField()->placeholderText(), QStringLiteral("Optional"));
    EXPECT_EQ(holding->workingDirectoryField()->text(), QStringLiteral("/tmp/held"));
    EXPECT_FALSE(holding->workingDirectoryHintLabel()->isHidden());
    CustomActionEditor* empty = list.editors().at(1);
    EXPECT_FALSE(empty->workingDirectoryField()->isEnabled());
    EXPECT_TRUE(empty->workingDirectoryHintLabel()->isHidden());

    holding->workingDirectoryField()->clear();
    // clear() does not emit textEdited, so the test emits it with the empty text as a user's
    // deletion would.
    emit holding->workingDirectoryField()->textEdited(QString());
    waitForStore();
    // An empty folder is stored as absent.
    EXPECT_FALSE(model->selectedDesktop()->customActions.at(0).workingDirectory.has_value());
}

// The recorder's preview result, a success with six lines of output, is what a run returns; the
// result box shows "Finished", only the first four lines of stdout, and a hidden stderr label.
TEST_F(SettingsWindowTest, RunShowsTheResultAndOnlyFourLinesOfOutput)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("Echo"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    recorder.previewResult = successResult(QStringLiteral("1\n2\n3\n4\n5\n6"));
    CustomActionsList list(model.get(), false);
    list.setDesktop(*model->selectedDesktop());
    CustomActionEditor* editor = list.editors().first();
    editor->runView()->runButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !editor->runView()->resultBox()->isHidden(); }));
    EXPECT_EQ(editor->runView()->resultStatus()->text(), QStringLiteral("Finished"));
    EXPECT_EQ(editor->runView()->resultStdout()->text(), QStringLiteral("stdout: 1\n2\n3\n4"));
    EXPECT_TRUE(editor->runView()->resultStderr()->isHidden());
}

// The real store in a folder, with one more rule of the test's own checked before it saves.
class VettingConfigurationStore : public ConfigurationStoring {
public:
    // Forwards every call to the inner store, but wraps each updateConfiguration so the test's vet
    // runs after the transform on the same configuration; a vet that throws makes the update fail.
    // Loads, saves and imports are not vetted.
    VettingConfigurationStore(std::shared_ptr<ConfigurationStoring> inner, std::function<void(const AppConfiguration&)> vet)
        : m_inner(std::move(inner)), m_vet(std::move(vet))
    {
    }
    QCoro::Task<AppConfiguration> loadConfiguration() override { co_return co_await m_inner->loadConfiguration(); }
    QCoro::Task<> saveConfiguration(AppConfiguration configuration) override
    {
        co_await m_inner->saveConfiguration(std::move(configuration));
    }
    QCoro::Task<AppConfiguration> updateConfiguration(std::function<void(AppConfiguration&)> transform) override
    {
        // Built before the await: a lambda temporary inside a co_await expression is not safe with this compiler.
        std::function<void(AppConfiguration&)> vetted = [transform, vet = m_vet](AppConfiguration& configuration) {
            transform(configuration);
            vet(configuration);
        };
        co_return co_await m_inner->updateConfiguration(std::move(vetted));
    }
    QCoro::Task<AppConfiguration> previewImport(QByteArray data) override
    {
        co_return co_await m_inner->previewImport(std::move(data));
    }
    QCoro::Task<QByteArray> exportConfiguration() override { co_return co_await m_inner->exportConfiguration(); }
    QCoro::Task<AppConfiguration> importConfiguration(QByteArray data) override
    {
        co_return co_await m_inner->importConfiguration(std::move(data));
    }

private:
    std::shared_ptr<ConfigurationStoring> m_inner;
    std::function<void(const AppConfiguration&)> m_vet;
};

// Select all, Delete: the store refuses the empty text and the alert says so. The field keeps
// what the user left in it; after the alert, what is typed is saved exactly, never spliced into
// the old text.
TEST_F(SettingsWindowTest, RetypingAfterARefusedClearSavesExactlyTheTypedText)
{
    using Field = std::function<QWidget*(CustomActionEditor*)>;
    using Stored = std::function<QString(const CustomActionConfiguration&)>;
    // For the command, the action's name and its variable's name and value: select all and Delete,
    // a refusal, the alert dismissed, then "ls -la" typed, which must be stored exactly.
    struct Case {
        const char* name;
        Field field;
        Stored stored;
    };
    const auto variableOf = [](const CustomActionConfiguration& entry) { return entry.environment.first(); };
    const Case cases[] = {
        {"command", [](CustomActionEditor* editor) -> QWidget* { return editor->commandEditor(); },
         [](const CustomActionConfiguration& entry) { return entry.command; }},
        {"name", [](CustomActionEditor* editor) -> QWidget* { return editor->nameField(); },
         [](const CustomActionConfiguration& entry) { return entry.name; }},
        {"variable name", [](CustomActionEditor* editor) -> QWidget* { return editor->variableRows().first().key; },
         [variableOf](const CustomActionConfiguration& entry) { return variableOf(entry).key; }},
        {"variable value", [](CustomActionEditor* editor) -> QWidget* { return editor->variableRows().first().value; },
         [variableOf](const CustomActionConfiguration& entry) { return variableOf(entry).value; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString primary = folder.filePath(ConfigurationStore::configurationFileName);
        auto real = std::make_shared<ConfigurationStore>(primary, folder.filePath(ConfigurationStore::backupFileName));
        AppConfiguration configuration = threeDesktops();
        CustomActionConfiguration entry = action(QStringLiteral("Backup"));
        entry.command = QStringLiteral("echo old");
        entry.environment = {{QUuid::createUuid(), QStringLiteral("OLDKEY"), QStringLiteral("oldvalue")}};
        configuration.desktops[0].customActions = {entry};
        runTask(real->saveConfiguration(configuration));
        // An empty value is allowed by the store; this one refuses it too, so that field is tried alike.
        makeModelOver(std::make_shared<VettingConfigurationStore>(real, [](const AppConfiguration& candidate) {
            for (const DesktopConfiguration& desktop : candidate.desktops) {
                for (const CustomActionConfiguration& custom : desktop.customActions) {
                    for (const CustomActionEnvironmentVariable& variable : custom.environment) {
                        if (variable.value.isEmpty()) {
                            throw ConfigurationStoreError::validationFailed(QStringLiteral("Values cannot be empty"));
                        }
                    }
                }
            }
        }));
        model->setSelectedDesktopID(first.id);
        model->setAdvancedModeEnabled(true);
        auto navigation = std::make_shared<SettingsNavigationState>();
        navigation->setSelectedPane(SettingsPane::spaces);
        SettingsWindowController controller(sharedModel(), navigation);
        controller.showWindow();
        QApplication::setActiveWindow(controller.window());
        CustomActionEditor* editor = controller.rootView()->spacesPane()->detail()->customActions()->editors().first();
        editor->setExpanded(true);
        QWidget* field = c.field(editor);
        field->setFocus();
        // A line edit's text or a plain text edit's whole text.
        const auto shown = [field] {
            if (auto* line = qobject_cast<QLineEdit*>(field)) {
                return line->text();
            }
            return qobject_cast<QPlainTextEdit*>(field)->toPlainText();
        };
        const auto stored = [&] {
            QFile file(primary);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            return c.stored(ConfigurationStore::decodeConfiguration(file.readAll()).desktops.first().customActions.first());
        };
        // The stored value before the clear; the refused update must leave it.
        const QString before = stored();

        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        waitForStore();
        ASSERT_TRUE(waitUntil([&] { return controller.rootView()->errorAlert() != nullptr; }));
        // The window takes the stored configuration back, but leaves the field being typed in alone.
        ASSERT_TRUE(waitUntil([&] { return c.stored(model->configuration().desktops.first().customActions.first()) == before; }));
        EXPECT_EQ(shown(), QString());
        // Return closes the alert through its default button.
        QTest::keyClick(controller.rootView()->errorAlert(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !model->errorMessage().has_value(); }));
        EXPECT_EQ(shown(), QString());
        EXPECT_EQ(stored(), before);

        // The same text for every field: the store must hold exactly "ls -la", not the old value
        // spliced with it.
        QTest::keyClicks(field, QStringLiteral("ls -la"));
        waitForStore();
        EXPECT_EQ(shown(), QStringLiteral("ls -la"));
        EXPECT_EQ(stored(), QStringLiteral("ls -la"));
        EXPECT_FALSE(model->errorMessage().has_value());
        controller.close();
    }
}

// What a reader sees of a label or tooltip: markup, when the widget reads its text as markup, is
// drawn rather than shown.
QString seenText(const QString& text, bool readAsMarkup)
{
    if (!readAsMarkup) {
        return text;
    }
    // Parsed as HTML and read back as plain text: tags are dropped, comments vanish and entities
    // become characters, as a reader would see them.
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString seenLabel(const QLabel* label)
{
    // A label reads its text as markup when its format is RichText, or AutoText and
    // Qt::mightBeRichText says the text looks like markup.
    const bool markup = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    return seenText(label->text(), markup);
}

// A tooltip has no format of its own; markup is decided by the same mightBeRichText test.
QString seenToolTip(const QString& tip)
{
    return seenText(tip, Qt::mightBeRichText(tip));
}

// Names from a file or typed by the user are shown as typed in the alerts, the editor and its
// tooltips: nothing is styled, hidden or dropped.
TEST_F(SettingsWindowTest, NamesThatLookLikeMarkupAreShownVerbatim)
{
    // A tag, a comment, an entity, an image tag and a font tag, each used as desktop name, action
    // name, file name and inside the command.
    const QStringList names{QStringLiteral("<b>team.json"), QStringLiteral("Tidy<!-- hidden -->Note"),
                            QStringLiteral("Tom &amp; Jerry"), QStringLiteral("<img src=/tmp/x.png>"),
                            QStringLiteral("<font size=7 color=red>Big")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        AppConfiguration configuration = threeDesktops();
        CustomActionConfiguration crafted = action(name);
        crafted.command = QStringLiteral("echo ") + name + QStringLiteral(" > /tmp/pwned");
        configuration.desktops[0].customActions = {crafted};
        configuration.desktops[0].name = name;
        makeModel(configuration);
        model->setSelectedDesktopID(first.id);
        auto navigation = std::make_shared<SettingsNavigationState>();
        navigation->setSelectedPane(SettingsPane::spaces);
        SettingsWindowController controller(sharedModel(), navigation);
        controller.showWindow();

        runTask(model->prepareImport(ConfigurationStore::encodeConfiguration(configuration), name));
        QMessageBox* confirmation = controller.rootView()->importConfirmation();
        ASSERT_TRUE(confirmation);
        // QMessageBox gives its informative label this object name.
        auto* informative = confirmation->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(informative);
        EXPECT_EQ(seenLabel(informative), model->pendingImportSummary()->confirmationMessage());
        EXPECT_TRUE(seenLabel(informative).contains(name));
        auto* commands = confirmation->findChild<QTextEdit*>(QStringLiteral("ImportedCommandsList"));
        ASSERT_TRUE(commands);
        // The list joins the desktop and the action, both named with the raw text, followed by the
        // raw command.
        EXPECT_TRUE(commands->toPlainText().contains(QStringLiteral("Desktop 1 - ") + name + QStringLiteral(" — ") + name
                                                     + QStringLiteral(" (Shell command)\n    Command: ") + crafted.command));
        confirmation->reject();

        model->setErrorMessage(QStringLiteral("Could not read ") + name);
        QMessageBox* error = controller.rootView()->errorAlert();
        ASSERT_TRUE(error);
        informative = error->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(informative);
        EXPECT_EQ(seenLabel(informative), QStringLiteral("Could not read ") + name);
        error->accept();

        CustomActionEditor* editor = controller.rootView()->spacesPane()->detail()->customActions()->editors().first();
        EXPECT_EQ(seenLabel(editor->nameLabel()), name);
        EXPECT_EQ(seenLabel(editor->summaryLabel()), crafted.command);
        EXPECT_EQ(seenToolTip(editor->summaryLabel()->toolTip()), crafted.command);
        controller.close();
    }
}

// A screen reader toggles a control without a click: the state change is what saves. Each row
// flips one control over the accessibility interface and reads the stored value back.
// A name holding direction controls neither reads reversed nor passes for another name: the
// controls are shown as marks and the name stands in an isolate, wherever a name is shown among
// the window's words (the list, the copy menu and its confirmation, an action's card, the import's
// list). A right-to-left name is isolated, so it cannot move the number before it.
TEST_F(SettingsWindowTest, NamesWithDirectionControlsNeitherReadReversedNorPassForAnother)
{
    // The first name starts with a direction control, the second is the text the first would
    // appear as when reversed, and the third is right-to-left text followed by a number.
    const QString reversed = QStringLiteral("\u202Eevil#2");
    const QString impersonated = QStringLiteral("2#live");
    const QString rightToLeft = QStringLiteral("\u05E9\u05DC\u05D5\u05DD 7");
    AppConfiguration configuration;
    configuration.desktops = {desktopOn(QStringLiteral("UUID-1"), 1, reversed), desktopOn(QStringLiteral("UUID-2"), 2, impersonated),
                              desktopOn(QStringLiteral("UUID-3"), 3, rightToLeft)};
    configuration.desktops[0].mode = DesktopMode::applySettings;
    CustomActionConfiguration named = action(QStringLiteral("x"));
    named.name = QStringLiteral("\u2067run\u2069 \u202Dsafe");
    configuration.desktops[0].customActions = {named};
    makeModel(configuration);
    model->setSelectedDesktopID(configuration.desktops.at(0).id);
    model->setAdvancedModeEnabled(true);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* sidebar = new DesktopSidebar(model.get());
    auto* detail = new DesktopDetailView(model.get());
    layout->addWidget(sidebar);
    layout->addWidget(detail);
    window.show();

    // Shown text may hold direction controls only as isolates it closes itself.
    const auto directionSafe = [](const QString& text) {
        // Counts an opening isolate and its close, failing on a close with nothing open or an
        // isolate left open.
        int open = 0;
        for (const QChar character : text) {
            switch (character.unicode()) {
            case 0x2068:
                ++open;
                break;
            case 0x2069:
                if (--open < 0) {
                    return false;
                }
                break;
            // Any of the other controls listed fails at once, wherever it stands.
            case 0x061C: case 0x200E: case 0x200F: case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
            case 0x2066: case 0x2067:
                return false;
            default:
                break;
            }
        }
        return open == 0;
    };
    QStringList shown;
    for (int row = 0; row < sidebar->list()->count(); ++row) {
        shown.append(sidebar->list()->item(row)->data(Qt::DisplayRole).toString());
    }
    // The control shown as a visible mark and the name wrapped in an isolate; the plain name
    // "2#live" is left as it is.
    EXPECT_TRUE(shown.contains(QStringLiteral("Space 1 - \u2068\u27E8RLO\u27E9evil#2\u2069")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Space 2 - 2#live")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Space 3 - \u2068") + rightToLeft + QChar(0x2069)));
    // The copy menu fills its entries on aboutToShow; emitting it reads them without showing the
    // menu.
    emit detail->copyMenu()->aboutToShow();
    for (QAction* entry : detail->copyMenu()->actions()) {
        shown.append(entry->text());
    }
    detail->chooseCopySource(configuration.desktops.at(1).id);
    ASSERT_TRUE(detail->copyConfirmation());
    shown.append(detail->copyConfirmation()->informativeText());
    detail->copyConfirmation()->reject();
    // fullText is the name label's whole text, not its cut display.
    shown.append(static_cast<ElidedLabel*>(detail->customActions()->editors().first()->nameLabel())->fullText());
    runTask(model->prepareImport(ConfigurationCoder::encode(configuration), QStringLiteral("names.json")));
    ASSERT_TRUE(model->pendingImportSummary());
    shown.append(*model->pendingImportSummary()->enabledCustomActionsMessage());
    for (const QString& text : shown) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(directionSafe(text));
        // The impersonating text may appear only as the second desktop's own name with its "Space
        // 2" or "Desktop 2" prefix.
        EXPECT_FALSE(text.contains(impersonated) && !text.contains(QStringLiteral("Space 2 - 2#live"))
                     && !text.contains(QStringLiteral("Desktop 2 - 2#live")))
            << "only the second desktop reads as its name";
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2068\u27E8RLI\u27E9run\u27E8PDI\u27E9 \u27E8LRO\u27E9safe\u2069")));

    // The fields hold the names themselves, which they would show reversed: the hint under each
    // names it with its controls shown, as long as it holds any.
    model->setSelectedDesktopID(configuration.desktops.at(0).id);
    SettingsTextField* name = detail->nameField();
    EXPECT_EQ(name->text(), reversed) << "what is stored, unchanged";
    EXPECT_FALSE(name->hint()->isHidden());
    EXPECT_TRUE(name->hint()->text().endsWith(QStringLiteral("\u2068\u27E8RLO\u27E9evil#2\u2069")));
    SettingsTextField* actionName = detail->customActions()->editors().first()->nameField();
    EXPECT_EQ(actionName->text(), named.name);
    EXPECT_TRUE(actionName->hint()->text().contains(QStringLiteral("\u27E8RLI\u27E9run\u27E8PDI\u27E9 \u27E8LRO\u27E9safe")));
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("x"));
    // The hint follows each keystroke, the "x" inside the isolate.
    EXPECT_TRUE(name->hint()->text().endsWith(QStringLiteral("\u27E8RLO\u27E9evil#2x\u2069"))) << "it follows the typing";
    QTest::keyClick(name, Qt::Key_Home);
    // Home then Delete removes the leading control; with none left the hint hides.
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_EQ(name->text(), QStringLiteral("evil#2x"));
    EXPECT_TRUE(name->hint()->isHidden()) << "no controls left";
    model->setSelectedDesktopID(configuration.desktops.at(1).id);
    EXPECT_EQ(name->text(), impersonated);
    EXPECT_TRUE(name->hint()->isHidden());
}

// A name of any length, direction controls and all, is shown cut wherever it stands among the
// window's words (the list, the copy menu and its confirmation, the names assistive tools hear, the
// import's list): each lays out all it is given, and a name of millions of characters would hold
// the window for seconds. What is shown is the name's beginning, its controls marked.
TEST_F(SettingsWindowTest, AVeryLongNameIsShownCutAmongTheWindowsWords)
{
    QString longName;
    // 100000 repetitions of a control and "ab": 300000 characters in all.
    for (int part = 0; part < 100000; ++part) {
        longName += QStringLiteral("\u202Eab");
    }
    AppConfiguration configuration;
    configuration.desktops = {desktopOn(QStringLiteral("UUID-1"), 1, longName), desktopOn(QStringLiteral("UUID-2"), 2, QStringLiteral("Two"))};
    configuration.desktops[0].mode = DesktopMode::applySettings;
    CustomActionConfiguration named = action(QStringLiteral("x"));
    named.name = longName;
    configuration.desktops[0].customActions = {named};
    makeModel(configuration);
    model->setSelectedDesktopID(configuration.desktops.at(0).id);
    model->setAdvancedModeEnabled(true);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* sidebar = new DesktopSidebar(model.get());
    auto* detail = new DesktopDetailView(model.get());
    layout->addWidget(sidebar);
    layout->addWidget(detail);
    window.show();

    QStringList shown;
    for (int row = 0; row < sidebar->list()->count(); ++row) {
        shown.append(sidebar->list()->item(row)->data(Qt::DisplayRole).toString());
        shown.append(sidebar->list()->item(row)->data(Qt::AccessibleTextRole).toString());
    }
    CustomActionEditor* editor = detail->customActions()->editors().first();
    shown.append(editor->enabledToggle()->accessibleName());
    shown.append(editor->deleteButton()->accessibleName());
    // Desk 2 selected so that desk 1 appears among the copy sources.
    model->setSelectedDesktopID(configuration.desktops.at(1).id);
    emit detail->copyMenu()->aboutToShow();
    for (QAction* entry : detail->copyMenu()->actions()) {
        shown.append(entry->text());
    }
    detail->chooseCopySource(configuration.desktops.at(0).id);
    ASSERT_TRUE(detail->copyConfirmation());
    shown.append(detail->copyConfirmation()->informativeText());
    detail->copyConfirmation()->reject();
    runTask(model->prepareImport(ConfigurationCoder::encode(configuration), QStringLiteral("names.json")));
    ASSERT_TRUE(model->pendingImportSummary());
    shown.append(*model->pendingImportSummary()->enabledCustomActionsMessage());

    const QString beginning = QStringLiteral("\u27E8RLO\u27E9ab\u27E8RLO\u27E9ab");
    for (const QString& text : std::as_const(shown)) {
        SCOPED_TRACE(text.left(80).toStdString());
        // Under 2000 characters, however long the name.
        EXPECT_LT(text.size(), 2000) << "cut";
        // The beginning with its controls marked, the raw beginning, or desk 2's own row.
        EXPECT_TRUE(text.contains(beginning) || text.contains(QStringLiteral("\u202Eab")) || text == QStringLiteral("Space 2 - Two"))
            << "the name's beginning";
        EXPECT_TRUE(text.isValidUtf16());
    }
    // The first row: the title's prefix, the isolate, the marked beginning, and an ellipsis before
    // the isolate's close.
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Space 1 - \u2068") + beginning));
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("…\u2069")));
}

// Five checkable controls are toggled through the accessible toggle action, not a click, and each
// must store its new state with at most one update; a sidebar row selected through the accessible
// table selects that desktop alone; the dock picker's label relation is "Dock".
TEST_F(SettingsWindowTest, AnAssistiveToggleOfEveryCheckableControlIsSaved)
{
    modelWithActionsOnFirst({QStringLiteral("Build")});
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    GeneralSettingsPane* general = controller.rootView()->generalPane();
    DesktopDetailView* detail = controller.rootView()->spacesPane()->detail();
    CustomActionEditor* editor = detail->customActions()->editors().first();
    editor->setExpanded(true);
    const auto storedDesktop = [&] { return runTask(memoryStore->loadConfiguration()).desktops.first(); };
    const auto storedAction = [&] { return storedDesktop().customActions.first(); };

    const struct {
        const char* name;
        std::function<QAbstractButton*()> control;
        std::function<bool()> saved;
    } cases[] = {
        {"Enabled", [&] { return editor->enabledToggle(); }, [&] { return !storedAction().isEnabled; }},
        {"Type: AppleScript",
         [&] { return editor->typePicker()->button(static_cast<int>(CustomActionType::appleScript)); },
         [&] { return storedAction().type == CustomActionType::appleScript; }},
        {"Run: After failure",
         [&] { return editor->runConditionPicker()->button(static_cast<int>(CustomActionRunCondition::afterFailure)); },
         [&] { return storedAction().runCondition == CustomActionRunCondition::afterFailure; }},
        {"Automations", [&] { return detail->automationsSwitch(); },
         [&] { return storedDesktop().mode == DesktopMode::doNothing; }},
        {"Crash Reports", [&] { return general->crashReportsSwitch(); },
         [&] { return !settingsStore->settings().crashReportingEnabled; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int updates = store->updateCalls;
        // ASSERT the value is not already saved, so the toggle is what makes it so.
        ASSERT_FALSE(c.saved());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control());
        ASSERT_TRUE(accessible && accessible->actionInterface());
        SCOPED_TRACE(accessible->actionInterface()->actionNames().join(QLatin1Char(',')).toStdString());
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        waitForStore();
        EXPECT_TRUE(c.saved());
        // At most one update per toggle: the state change saves once.
        EXPECT_LE(store->updateCalls, updates + 1);
    }

    // Choosing a sidebar row over the accessibility interface selects that desktop, and only its row.
    QListWidget* list = controller.rootView()->spacesPane()->sidebar()->list();
    // value(0) gives null when no row matches, and row(nullptr) is -1, which fails the check
    // below.
    const int row = list->row(list->findItems(QStringLiteral("Space 2 - Code"), Qt::MatchExactly).value(0));
    ASSERT_GE(row, 0);
    QAccessibleInterface* accessibleList = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(accessibleList && accessibleList->tableInterface());
    accessibleList->tableInterface()->selectRow(row);
    EXPECT_EQ(model->selectedDesktopID(), OptionalDesktopID(second.id));
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->currentRow(), row);

    // The pickers are labelled by the behaviour they set, not only by the value they show.
    const BuiltInActionRow* dock = detail->builtInSection()->rows().first();
    QStringList labels;
    for (const auto& [label, relation] : QAccessible::queryAccessibleInterface(dock->picker())->relations(QAccessible::Label)) {
        labels.append(label->text(QAccessible::Name));
    }
    EXPECT_EQ(labels, QStringList{QStringLiteral("Dock")});
}

// The timeout reads decimal numbers as written ("1.5" is a second and a half) and refuses what it
// cannot read, with a hint, instead of storing a number nobody typed.
TEST_F(SettingsWindowTest, TimeoutStoresWhatIsTypedOrRefusesItVisibly)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("Build"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    CustomActionsList list(model.get(), false);
    list.setDesktop(*model->selectedDesktop());
    CustomActionEditor* editor = list.editors().first();
    editor->setExpanded(true);
    const auto stored = [&] { return runTask(memoryStore->loadConfiguration()).desktops.first().customActions.first().timeoutSeconds; };
    EXPECT_EQ(editor->timeoutField()->text(), QStringLiteral("30"));

    const struct {
        const char* typed;
        std::optional<double> saved;
    } cases[] = {
        {"1e999", std::nullopt}, {"inf", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {"1.5", 1.5}, {"0", 1.0}, {"12.25", 12.25}, {"nan", 12.25}, {"1,5", 12.25},
    };
    // Order matters: the first four cases leave the timeout absent, shown as 30; "0" stores the
    // least, 1; "nan" and "1,5" come after 12.25 and leave it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        editor->timeoutField()->setText(QString::fromLatin1(c.typed));
        emit editor->timeoutField()->editingFinished();
        waitForStore();
        // Refeeding the desktop makes the editor show the stored value, or 30 when none.
        list.setDesktop(*model->selectedDesktop());
        EXPECT_EQ(stored(), c.saved);
        EXPECT_EQ(editor->timeoutField()->text(), QString::number(c.saved.value_or(30.0)));
    }
    // Each refusal shows the hint quoting the refused text.
    for (const char* refused : {"nan", "1,5", "1e999"}) {
        SCOPED_TRACE(refused);
        editor->timeoutField()->setText(QString::fromLatin1(refused));
        emit editor->timeoutField()->editingFinished();
        EXPECT_FALSE(editor->timeoutHint()->isHidden());
        EXPECT_TRUE(editor->timeoutHint()->text().contains(QString::fromLatin1(refused)));
    }
    editor->timeoutField()->setText(QStringLiteral("2"));
    emit editor->timeoutField()->editingFinished();
    waitForStore();
    EXPECT_TRUE(editor->timeoutHint()->isHidden());
    EXPECT_EQ(stored(), 2.0);
}

// Both number fields read a text by the same rules in the user's locale: a text holding the
// locale's group separator is refused with the hint, never read as a smaller number through the C
// locale; a decimal point the locale does not use is still read where it groups nothing.
TEST_F(SettingsWindowTest, NumbersAreReadAsMeantInTheUsersLocaleOrRefused)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("Build"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    const QLocale before;
    // Restores the default locale on any exit, failures included, so later tests run in the locale
    // they started with.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });

    struct Case {
        const char* locale;
        const char* typed;
        std::optional<double> seconds;
        std::optional<qint64> milliseconds;
    };
    // Empty optionals standing for a refused text in either field.
    const std::optional<double> refused;
    const std::optional<qint64> refusedWhole;
    // A 1 followed by 400 zeros, past the range of a double.
    const std::string huge = "1" + std::string(400, '0');
    const std::string negativeHuge = "-" + huge;
    // In de_DE the dot groups, so "1.500" and "1.5" are refused while "1,5" is 1.5; in en_US the
    // comma groups, so "1,5" is refused and "1.500" is 1.5; in fr_FR, whose group separator is a
    // space character, both "1.500" and "1,5" read as 1.5. The delay takes whole numbers only, so
    // every fraction is refused there.
    const Case cases[] = {
        {"de_DE", "1.500", refused, refusedWhole}, {"de_DE", "1,5", 1.5, refusedWhole},
        {"de_DE", "2,5", 2.5, refusedWhole},       {"de_DE", "1.5", refused, refusedWhole},
        {"de_DE", "1 500", refused, refusedWhole}, {"de_DE", "1e3", refused, refusedWhole},
        {"de_DE", "1500", 1500.0, 1500},           {"en_US", "1.500", 1.5, refusedWhole},
        {"en_US", "1,5", refused, refusedWhole},   {"en_US", "2,5", refused, refusedWhole},
        {"en_US", "1.5", 1.5, refusedWhole},       {"en_US", "1 500", refused, refusedWhole},
        {"en_US", "1e3", refused, refusedWhole},    {"en_US", "1,500", refused, refusedWhole},
        {"fr_FR", "1.500", 1.5, refusedWhole},     {"fr_FR", "1,5", 1.5, refusedWhole},
        {"fr_FR", "2,5", 2.5, refusedWhole},       {"fr_FR", "1.5", 1.5, refusedWhole},
        {"fr_FR", "1 500", refused, refusedWhole}, {"fr_FR", "1e3", refused, refusedWhole},
        {"fr_FR", "1\u202F500", refused, refusedWhole}, {"fr_FR", "750", 750.0, 750},
        // One rule for both: no exponent, whatever the field.
        {"de_DE", "1,5e1", refused, refusedWhole}, {"en_US", "1.5E1", refused, refusedWhole},
        {"de_DE", "-0", 1.0, 0},                   {"en_US", "+12", 12.0, 12},
        // Signs, blanks around the number (the locale's own among them) and the user's digits.
        {"en_US", " 45 ", 45.0, 45},               {"fr_FR", "\u202F45\u00A0", 45.0, 45},
        {"de_DE", "+5", 5.0, 5},                   {"fr_FR", "+5", 5.0, 5},
        {"en_US", "- 5", refused, refusedWhole},   {"en_US", "5-", refused, refusedWhole},
        {"en_US", "\u0663", refused, refusedWhole}, {"ar_EG", "\u0663", 3.0, 3},
        {"ar_EG", "\u0663\u066B\u0665", 3.5, refusedWhole}, {"ar_EG", "\u0663\u066C\u0665\u0660\u0660", refused, refusedWhole},
        // Past the range, the end of the range on the number's side, in both fields and every locale.
        {"en_US", "99999999999999999999", 99999999999999999999.0, 10000}, {"de_DE", "-99999999999999999999", 1.0, 0},
        {"fr_FR", huge.c_str(), std::numeric_limits<double>::max(), 10000}, {"de_DE", negativeHuge.c_str(), 1.0, 0},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.typed + "\"");
        // setDefault affects every QLocale built afterwards, the fields' included.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // Fresh fields, so each shows the stored values in this locale.
        CustomActionsList list(model.get(), false);
        list.setDesktop(*model->selectedDesktop());
        CustomActionEditor* editor = list.editors().first();
        editor->setExpanded(true);
        GeneralSettingsPane general(model.get(), false);
        const std::optional<double> secondsBefore = model->selectedDesktop()->customActions.first().timeoutSeconds;
        const qint64 delayBefore = model->userSettings().postSwitchDelayMilliseconds;

        editor->timeoutField()->setText(typed);
        emit editor->timeoutField()->editingFinished();
        waitForStore();
        // A refused text leaves the timeout as it was before this case, earlier cases' values
        // included.
        EXPECT_EQ(model->selectedDesktop()->customActions.first().timeoutSeconds, c.seconds ? c.seconds : secondsBefore);
        EXPECT_EQ(runTask(memoryStore->loadConfiguration()).desktops.first().customActions.first().timeoutSeconds,
                  c.seconds ? c.seconds : secondsBefore);
        EXPECT_EQ(editor->timeoutHint()->isHidden(), c.seconds.has_value());
        if (!c.seconds) {
            EXPECT_TRUE(editor->timeoutHint()->text().contains(typed));
            // The example in the hint is itself one the field reads in this locale.
            EXPECT_TRUE(editor->timeoutHint()->text().contains(u"such as 30 or "_s + QLocale().toString(1.5)));
        }

        general.delayField()->setText(typed);
        emit general.delayField()->editingFinished();
        // The same text in the delay field, checked against the whole-number outcome.
        EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, c.milliseconds.value_or(delayBefore));
        EXPECT_EQ(general.delayHint()->isHidden(), c.milliseconds.has_value());
        if (!c.milliseconds) {
            EXPECT_TRUE(general.delayHint()->text().contains(typed));
        }
    }
}

// The file dialog asks its own questions ("File not found", "already exists") in a nested message
// box. Cancelling the dialog while that box is up finishes the choice at once; the dialog must
// outlive the box, and the titles, the proposed name and the one file type stay as they are.
TEST(FileDialogConfigurationFileChooserTest, CancellingUnderTheDialogsOwnQuestionLeavesItIntact)
{
    // Cases for the dialog's two questions: an import of a file that does not exist, and an export
    // onto one that does.
    QTemporaryDir folder;
    QFile existing(folder.filePath(QStringLiteral("taken.json")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QWidget window;
    window.show();
    FileDialogConfigurationFileChooser chooser;
    chooser.setParentWidget(&window);

    const struct {
        const char* name;
        bool exporting;
        QString typed;
    } cases[] = {
        {"import of a missing file", false, QStringLiteral("missing.json")},
        {"export onto an existing file", true, QStringLiteral("taken.json")},
        {"import of a missing file, again", false, QStringLiteral("missing.json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outer optional: whether the choice finished; inner: the file chosen, nullopt for a
        // cancel.
        std::optional<std::optional<QString>> chosen;
        auto choose = [&]() -> QCoro::Task<> {
            if (c.exporting) {
                chosen = co_await chooser.chooseExportLocation(QStringLiteral("Varnulo Configuration.json"));
            } else {
                chosen = co_await chooser.chooseImportFile();
            }
        };
        // Starts the choice without awaiting it; the rest is driven from the event loop.
        choose();
        QFileDialog* dialog = c.exporting ? chooser.exportDialog() : chooser.importDialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        EXPECT_EQ(dialog->windowTitle(), c.exporting ? FileDialogConfigurationFileChooser::exportTitle
                                                     : FileDialogConfigurationFileChooser::importTitle);
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("JSON files (*.json)")});
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(nameField);
        if (c.exporting) {
            EXPECT_EQ(nameField->text(), QStringLiteral("Varnulo Configuration.json"));
        }
        dialog->setDirectory(folder.path());
        nameField->setText(c.typed);

        // Inside the box's own loop: cancel the dialog, let that loop run a while, then close the box.
        QPointer<QMessageBox> question;
        bool cancelled = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The first poll that sees a message box remembers it and rejects the dialog
            // underneath.
            if (!question && box) {
                question = box;
                dialog->reject();
                cancelled = true;
            } else if (question && chosen) {
                question->done(QMessageBox::No);
                poll.stop();
            }
        });
        poll.start();
        // Queued so accept runs inside the loop waitUntil spins, after the poll timer has started.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        ASSERT_TRUE(waitUntil([&] { return cancelled && chosen && !poll.isActive(); }));
        // Deferred deletions and events are flushed before the dialog is read again: it must still
        // be there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_EQ(*chosen, std::nullopt);
        EXPECT_FALSE(dialog->isVisible());
    }
}

// A double click on Delete: the first press deletes its card and the next card's Delete moves under
// the pointer; the second press is not meant for it.
TEST_F(SettingsWindowTest, DoubleClickOnDeleteRemovesOnlyTheActionPressed)
{
    // Three actions; the first Delete is clicked, and once the next card's Delete slides under the
    // pointer it is clicked within the double-click interval; only "One" may go, and a press after
    // the interval deletes again.
    DesktopDetailView detail(modelWithActionsOnFirst({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
    // Tall enough that all three cards are laid out at once.
    detail.resize(760, 1400);
    detail.show();
    QApplication::processEvents();
    QList<CustomActionEditor*> editors = detail.customActions()->editors();
    QToolButton* pressed = editors.first()->deleteButton();
    // The pressed button's centre in the detail's coordinates, where the pointer stays.
    const QPoint spot = pressed->mapTo(&detail, pressed->rect().center());
    QTest::mouseClick(pressed, Qt::LeftButton);
    // The deleted card goes through deleteLater; flushing lets the next card move up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QToolButton* moved = detail.customActions()->editors().first()->deleteButton();
    ASSERT_NE(moved, pressed);
    const auto movedRect = [&] { return QRect(moved->mapTo(&detail, QPoint(0, 0)), moved->size()); };
    ASSERT_TRUE(waitUntil([&] { return movedRect().contains(spot); }))
        << "the next card's Delete now sits under the pointer: " << movedRect().y() << " " << spot.y();
    QTest::mouseClick(moved, Qt::LeftButton);
    waitForStore();
    QStringList left;
    const AppConfiguration stored = runTask(memoryStore->loadConfiguration());
    for (const CustomActionConfiguration& entry : stored.desktops.first().customActions) {
        left.append(entry.name);
    }
    // Only "One" is gone: the second press within the interval was not taken.
    EXPECT_EQ(left, (QStringList{QStringLiteral("Two"), QStringLiteral("Three")}));

    // Later, a press deletes again.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    detail.customActions()->editors().first()->deleteButton()->click();
    waitForStore();
    EXPECT_EQ(runTask(memoryStore->loadConfiguration()).desktops.first().customActions.size(), 1);
}

// A line field edits a text of up to its bound in place, whatever comes in (a key, a paste, an
// input method, a replacement): one that fits is edited, one that would go past the bound is
// refused whole and the hint says so. A longer stored text is shown cut, never between the halves
// of a character, read only; nothing edits it, and the hint says why. Every stored length at and
// around the bound, every way of editing.
TEST(SettingsTextFieldTest, EditsUpToItsBoundInPlaceAndRefusesTheRestWhole)
{
    constexpr qsizetype bound = SettingsTextField::editableLength;
    const QString emoji = QStringLiteral("\U0001F600");
    struct Stored {
        const char* name;
        QString text;
    };
    // Stored lengths around the bound; the last is shownLength - 1 characters and then one of two
    // UTF-16 units, so a cut at shownLength would fall between its halves, followed by bound more
    // characters.
    const Stored storedTexts[] = {
        {"empty", QString()},
        {"three short of the bound", QString(bound - 3, u'a')},
        {"one short of the bound", QString(bound - 1, u'a')},
        {"at the bound", QString(bound, u'a')},
        {"one past the bound", QString(bound + 1, u'a')},
        {"far past, a character across the cut", QString(SettingsTextField::shownLength - 1, u'a') + emoji + QString(bound, u'b')},
    };
    struct Edit {
        const char* name;
        std::function<void(QLineEdit*)> make;
        // What the edit makes of a text, had the field no bound.
        std::function<QString(const QString&)> result;
    };
    // A paste puts the text on the clipboard and presses Ctrl+V.
    const auto paste = [](const QString& text) {
        return [text](QLineEdit* field) {
            QApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        };
    };
    const Edit edits[] = {
        {"a key", [](QLineEdit* field) { QTest::keyClicks(field, QStringLiteral("x")); },
         [](const QString& text) { return text + u'x'; }},
        {"Backspace", [](QLineEdit* field) { QTest::keyClick(field, Qt::Key_Backspace); },
         [](const QString& text) { return text.isEmpty() ? text : text.chopped(1); }},
        {"a paste of three", paste(QStringLiteral("abc")), [](const QString& text) { return text + QStringLiteral("abc"); }},
        {"a paste of five", paste(QStringLiteral("abcde")), [](const QString& text) { return text + QStringLiteral("abcde"); }},
        {"everything replaced by a key",
         [](QLineEdit* field) {
             QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(field, QStringLiteral("y"));
         },
         [](const QString&) { return QStringLiteral("y"); }},
        {"an input method's two characters",
         [](QLineEdit* field) {
             // An input method's commit of "ab" with no composition, the way composed text
             // arrives.
             QInputMethodEvent event;
             event.setCommitString(QStringLiteral("ab"));
             QApplication::sendEvent(field, &event);
         },
         [](const QString& text) { return text + QStringLiteral("ab"); }},
    };
    for (const Stored& stored : storedTexts) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(stored.name) + ", " + edit.name);
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            auto* field = new SettingsTextField(QStringLiteral("Name"), QStringLiteral("Name"));
            layout->addWidget(field);
            layout->addWidget(field->hint());
            window.show();
            QApplication::setActiveWindow(&window);
            // showStored puts a stored value in the field as the model would; shows() compares
            // against the stored text, not the display that may be cut.
            field->showStored(stored.text);
            ASSERT_TRUE(field->shows(stored.text));
            field->setFocus();
            field->end(false);
            QStringList edited;
            // textEdited fires only for the user's edits, so the list records what the field would
            // write back.
            QObject::connect(field, &QLineEdit::textEdited, [&edited](const QString& text) { edited.append(text); });
            const QString shownBefore = field->text();
            edit.make(field);

            if (stored.text.size() > bound) {
                EXPECT_TRUE(field->isReadOnly());
                EXPECT_TRUE(edited.isEmpty()) << "a text too long to edit is never written back";
                EXPECT_EQ(field->text(), shownBefore);
                EXPECT_TRUE(field->shows(stored.text));
                // At most shownLength characters and one ellipsis.
                EXPECT_LE(field->text().size(), SettingsTextField::shownLength + 1);
                EXPECT_TRUE(stored.text.startsWith(field->text().chopped(1)) && field->text().endsWith(u'…'));
                EXPECT_TRUE(field->text().isValidUtf16()) << "never cut between the halves of a character";
                EXPECT_FALSE(field->hint()->isHidden());
                EXPECT_TRUE(field->hint()->text().contains(QLocale().toString(qint64(stored.text.size()))));
                continue;
            }
            const QString wanted = edit.result(stored.text);
            // A text that fits but that the edit would push past the bound is refused whole: at
            // bound - 3, a paste of three reaches exactly the bound and is made, while a paste of
            // five would reach bound + 2 and is refused.
            if (wanted.size() > bound) {
                EXPECT_TRUE(edited.isEmpty()) << "refused whole, not cut to fit";
                EXPECT_EQ(field->text(), stored.text);
                EXPECT_FALSE(field->hint()->isHidden()) << "and the hint says why";
                // The next edit that fits is made, and the hint goes.
                QTest::keyClick(field, Qt::Key_Backspace);
                EXPECT_EQ(edited, QStringList{stored.text.chopped(1)});
                EXPECT_TRUE(field->hint()->isHidden());
                continue;
            }
            EXPECT_EQ(field->text(), wanted);
            // Backspace on an empty text changes nothing and emits nothing, so the emission is
            // required only when the text changed.
            if (wanted != stored.text) {
                ASSERT_FALSE(edited.isEmpty());
                EXPECT_EQ(edited.last(), wanted) << "exactly the edit";
            }
            EXPECT_TRUE(field->hint()->isHidden());
            EXPECT_FALSE(field->isReadOnly());
        }
    }
}

// statusDetail finds the desktop's row by id and strips the word "Detected" with the separator
// before it, leaving empty text for a bare "Detected"; "Current" and "Not detected" stay; an empty
// subtitle and a desktop without a row give no detail.
TEST(SettingsWindowTextTest, StatusDetailDropsTheWordDetectedAndTheSeparatorItLeaves)
{
    DesktopConfiguration desktop;
    const struct {
        QString subtitle;
        std::optional<QString> detail;
    } cases[] = {
        {QStringLiteral("Built-in Display - Detected"), QStringLiteral("Built-in Display")},
        {QStringLiteral("Built-in Display - Current"), QStringLiteral("Built-in Display - Current")},
        {QStringLiteral("Studio - Not detected"), QStringLiteral("Studio - Not detected")},
        {QStringLiteral("Detected"), QString()},
        {QStringLiteral("Current"), QStringLiteral("Current")},
        {QString(), std::nullopt},
    };
    for (const auto& entry : cases) {
        const QList<DesktopSidebarRow> rows{{DesktopConfigurationID::generate(), QStringLiteral("Other"), QStringLiteral("x")},
                                            {desktop.id, QStringLiteral("Desktop 1"), entry.subtitle}};
        EXPECT_EQ(DesktopDetailView::statusDetail(desktop, rows), entry.detail) << entry.subtitle.toStdString();
    }
    EXPECT_EQ(DesktopDetailView::statusDetail(desktop, {}), std::nullopt) << "a desktop without a row has no detail";
}

TEST(SettingsWindowTextTest, SummariesCountsAndTitlesFollowTheirTables)
{
    DesktopConfiguration desktop;
    desktop.mode = DesktopMode::applySettings;
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop),
              QStringLiteral("Design the workspace Varnulo should create for this Space."));
    // Focus turned on, yet the summary is unchanged: focus is not counted among the active
    // behaviours.
    desktop.builtInActions.focus = TernaryAction::enable;
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop),
              QStringLiteral("Design the workspace Varnulo should create for this Space."));
    desktop.builtInActions.dockVisibility = TernaryAction::enable;
    // The Dock behaviour counts: one active behaviour.
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop), QStringLiteral("1 active behavior will run automatically."));
    CustomActionConfiguration on;
    on.isEnabled = true;
    CustomActionConfiguration off;
    desktop.customActions = {on, off};
    // The Dock plus one enabled action make 2; the disabled action adds nothing.
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop), QStringLiteral("2 active behaviors will run automatically."));
    desktop.mode = DesktopMode::doNothing;
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop),
              QStringLiteral("This environment is paused. Turn on automations when it is ready."));

    // Each capitalised "Desktop" becomes "Space"; the lowercase "desktop" at the end stays.
    EXPECT_EQ(DesktopSidebarRowView::displayTitle(QStringLiteral("Desktop 3 - Desktop Notes desktop")),
              QStringLiteral("Space 3 - Space Notes desktop"));
    // Every form of line break shows, on the one line a title has.
    EXPECT_EQ(DesktopSidebarRowView::displayTitle(QStringLiteral("Desktop 2 - Work\nHome\r\nOld\u2028End")),
              QStringLiteral("Space 2 - Work\u23CEHome\u23CEOld\u23CEEnd"));
    // An empty subtitle reads "Ready for automations".
    EXPECT_EQ(DesktopSidebarRowView::displaySubtitle(QString()), QStringLiteral("Ready for automations"));
}

TEST(SettingsWindowTextTest, OutputShowsAtMostFourLinesAndNoEmptyLineForTheFinalNewline)
{
    struct Case {
        const char* output;
        const char* shown;
    };
    // At most four lines, the empty line after a final newline dropped: "a\n\n" keeps one empty
    // line, as "a\n", and "\n" alone gives nothing.
    for (const Case& c : {Case{"done\n", "done"}, Case{"1\n2\n3\n4\n5\n", "1\n2\n3\n4"}, Case{"1\n2\n3\n4\n", "1\n2\n3\n4"},
                          Case{"a\n\n", "a\n"}, Case{"no newline", "no newline"}, Case{"\n", ""}}) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(CustomActionRunView::firstLines(QString::fromUtf8(c.output)), QString::fromUtf8(c.shown));
    }
}

// A check that found what stands in the way has the card name it, rather than a consent to give,
// for either permission or both; the banner and the details sheet show the same statuses' words.
TEST(SettingsWindowTextTest, PermissionsCardNamesWhatAFailedCheckFound)
{
    const QString display = QStringLiteral("the X display \u201C:5\u201D cannot be reached.");
    const QString helper = QStringLiteral("the varnulo-osascript helper did not answer within 5 seconds.");
    // Statuses built by the checker from a problem text; each text must reach the card, the
    // details sheet and the banner.
    const PermissionStatus accessibilityProblem = MacOSSystemPermissionChecker::accessibilityStatusForProblem(display);
    const PermissionStatus automationProblem = MacOSSystemPermissionChecker::automationStatusForProblem(helper);
    const PermissionStatus granted{PermissionStatusState::granted, QStringLiteral("Granted.")};
    struct Case {
        const char* name;
        PermissionStatus accessibility;
        PermissionStatus automation;
        QStringList named;
    };
    const Case cases[] = {
        {"Accessibility", accessibilityProblem, granted, {display}},
        {"Automation", granted, automationProblem, {helper}},
        {"both", accessibilityProblem, automationProblem, {display, helper}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionSummary summary;
        summary.accessibility = c.accessibility;
        summary.automationSystemEvents = c.automation;
        for (const QString& problem : c.named) {
            EXPECT_TRUE(PermissionsCard::cardMessage(summary).contains(problem)) << PermissionsCard::cardMessage(summary).toStdString();
            EXPECT_TRUE(PermissionDetailsSheet::statusText(summary).contains(problem));
            EXPECT_TRUE(PermissionBanner::text(summary).contains(problem));
        }
        // With a problem found, the card asks for no consent.
        EXPECT_FALSE(PermissionsCard::cardMessage(summary).contains(QStringLiteral("Grant ")));
        EXPECT_FALSE(PermissionsCard::cardMessage(summary).contains(QStringLiteral("confirm Varnulo is enabled")));
    }
}

// Missing Accessibility decides the card's title first, asking for Automation too if that is
// missing as well; unknown Accessibility with granted Automation asks for a review; both unknown
// points at Automation; missing Automation alone asks for it; both granted is ready. The banner
// shows only when something is missing.
TEST(SettingsWindowTextTest, PermissionsCardTitlesFollowThePrecedence)
{
    using S = PermissionStatusState;
    struct Case {
        S accessibility;
        S automation;
        const char* title;
        const char* message;
        const char* label;
        bool banner;
    };
    const Case cases[] = {
        {S::missing, S::unknown, "Accessibility Access Needed", "Grant Accessibility access, then check again.",
         "Needs Attention", true},
        {S::missing, S::missing, "Accessibility Access Needed",
         "Grant Accessibility and Automation access, then check again.", "Needs Attention", true},
        {S::unknown, S::granted, "Permissions Need Review",
         "Review the permission rows below before relying on automatic workspace changes.", "Needs Review", false},
        {S::granted, S::granted, "Permissions Ready", "Accessibility and Automation access for System Events are granted.",
         "Permissions Ready", false},
        {S::unknown, S::unknown, "Automation Access Needs Review",
         "Open Automation settings, confirm Varnulo is enabled for System Events, then check again.", "Needs Review", false},
        {S::granted, S::missing, "Automation Access Needed", "Grant Automation access to System Events, then check again.",
         "Needs Attention", true},
    };
    for (const Case& c : cases) {
        PermissionSummary summary;
        summary.accessibility.state = c.accessibility;
        summary.automationSystemEvents.state = c.automation;
        SCOPED_TRACE(c.title);
        EXPECT_EQ(PermissionsCard::cardTitle(summary), QString::fromLatin1(c.title));
        EXPECT_EQ(PermissionsCard::cardMessage(summary), QString::fromLatin1(c.message));
        EXPECT_EQ(PermissionsCard::permissionStatusLabel(summary), QString::fromLatin1(c.label));
        EXPECT_EQ(PermissionBanner::isShown(summary), c.banner);
    }
}

} // namespace
} // namespace varnulo::test
