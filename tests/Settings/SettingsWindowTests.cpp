// The settings window's widgets over the view model and its in-memory substitutes (offscreen).
#include "SettingsViewModelFixture.h"

#include "Configuration/ConfigurationStore.h"

#include "Settings/BuiltInActionRow.h"
#include "Settings/BuiltInActionsSection.h"
#include "Settings/CustomActionEditor.h"
#include "Settings/CustomActionsList.h"
#include "Settings/DesktopDetailView.h"
#include "Settings/DesktopSidebar.h"
#include "Settings/DesktopSidebarRowView.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/PermissionBanner.h"
#include "Settings/PermissionsCard.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsPage.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsSymbolCatalog.h"
#include "Settings/SettingsToolbar.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SpaceConfigurationsView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace varnulo::test {
namespace {

TEST(SettingsSymbolCatalogTest, EverySymbolIsAnInstalledIconTintedAsAsked)
{
    const QColor tint(200, 40, 10);
    for (const QString& symbol : SettingsSymbolCatalog::symbolNames()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(SettingsSymbolCatalog::iconFilePath(symbol, 16).isEmpty());
        const QImage image = SettingsSymbolCatalog::pixmap(symbol, 16, tint).toImage();
        ASSERT_FALSE(image.isNull());
        // Every drawn pixel carries the tint, nothing of the file's own grey.
        bool sawInk = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                sawInk = sawInk || pixel.alpha() > 0;
                if (pixel.alpha() > 200) {
                    EXPECT_NEAR(pixel.red(), tint.red(), 3);
                    EXPECT_NEAR(pixel.green(), tint.green(), 3);
                }
            }
        }
        EXPECT_TRUE(sawInk);
    }
    EXPECT_TRUE(SettingsSymbolCatalog::iconNameFor(QStringLiteral("no.such.symbol")).isEmpty());
}

class SettingsWindowTest : public SettingsViewModelTest {
protected:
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
        return std::shared_ptr<SettingsViewModel>(model.get(), [](SettingsViewModel*) {});
    }

    static CustomActionConfiguration action(const QString& name, CustomActionType type = CustomActionType::shellCommand)
    {
        CustomActionConfiguration result = SettingsViewModel::newCustomAction(type);
        result.name = name;
        result.command = QStringLiteral("echo ") + name;
        result.isEnabled = true;
        return result;
    }

    // Hands back every held store reply and waits until all have arrived.
    void waitForStore()
    {
        ASSERT_TRUE(waitUntil([&] {
            store->updates.releaseAll();
            return store->updatesDelivered == store->updateCalls;
        }));
    }

    DesktopConfiguration first;
    DesktopConfiguration second;
    DesktopConfiguration third;
};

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
    controller.window()->move(controller.window()->pos() + QPoint(37, 23));
    const QPoint moved = controller.window()->pos();
    controller.showWindow();
    controller.close();
    controller.close();
    controller.showWindow();

    EXPECT_EQ(hooks, (QStringList{"show", "refresh", "show", "refresh", "show", "refresh"}));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(controller.window()->pos(), moved);
    controller.close();
    EXPECT_EQ(closes, 2);
}

TEST_F(SettingsWindowTest, OpensAtTheRootViewsMinimumWhateverThePanesWouldLike)
{
    // Fifty desktops make the sidebar and detail ask for far more room than the content rectangle.
    AppConfiguration configuration = threeDesktops();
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
    navigation->setSelectedPane(SettingsPane::spaces);
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    EXPECT_EQ(controller.size(), QSize(960, 640));
    EXPECT_EQ(controller.rootView()->size(), QSize(960, 640));
    EXPECT_EQ(controller.window()->height(), 640 + controller.toolbar()->height());
}

TEST_F(SettingsWindowTest, ToolbarAndNavigationStateFollowEachOther)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    QSignalSpy paneChanges(navigation.get(), &SettingsNavigationState::selectedPaneChanged);
    SettingsToolbar* toolbar = controller.toolbar();
    EXPECT_EQ(toolbar->objectName(), QStringLiteral("SettingsToolbar"));
    EXPECT_EQ(SettingsToolbar::itemIdentifiers(), (QStringList{"SettingsGeneral", "SettingsSpaces"}));
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("SettingsGeneral"));

    toolbar->itemAction(QStringLiteral("SettingsSpaces"))->trigger();
    EXPECT_EQ(navigation->selectedPane(), SettingsPane::spaces);
    EXPECT_EQ(controller.rootView()->currentPane(), controller.rootView()->spacesPane());

    controller.selectSettingsPane(QStringLiteral("SettingsAdvanced"));
    controller.selectPane(SettingsPane::spaces);
    EXPECT_EQ(paneChanges.count(), 1);
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("SettingsSpaces"));

    navigation->setSelectedPane(SettingsPane::general);
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("SettingsGeneral"));
    EXPECT_EQ(controller.rootView()->currentPane(), controller.rootView()->generalPane());
}

TEST_F(SettingsWindowTest, FlagsRaiseTheAlertsAndDismissingThemClearsTheFlags)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    SettingsRootView* root = controller.rootView();

    model->setErrorMessage(QStringLiteral("Desktop name could not be saved: disk full"));
    ASSERT_TRUE(root->errorAlert());
    EXPECT_EQ(root->errorAlert()->windowTitle(), QStringLiteral("Varnulo Settings"));
    EXPECT_EQ(root->errorAlert()->informativeText(), QStringLiteral("Desktop name could not be saved: disk full"));
    EXPECT_EQ(root->errorAlert()->windowModality(), Qt::WindowModal);
    root->errorAlert()->button(QMessageBox::Ok) ? root->errorAlert()->button(QMessageBox::Ok)->click()
                                                : root->errorAlert()->buttons().first()->click();
    EXPECT_FALSE(model->errorMessage().has_value());
    model->setErrorMessage(QStringLiteral("Again"));
    ASSERT_TRUE(root->errorAlert());
    EXPECT_EQ(root->errorAlert()->informativeText(), QStringLiteral("Again"));

    model->setShowingPermissionDetails(true);
    ASSERT_TRUE(root->permissionDetailsSheet());
    EXPECT_EQ(root->permissionDetailsSheet()->width(), 520);
    root->permissionDetailsSheet()->reject();
    EXPECT_FALSE(model->isShowingPermissionDetails());
}

TEST_F(SettingsWindowTest, ImportConfirmationCancelledByEscapeLeavesNoPendingImport)
{
    makeModel(threeDesktops());
    auto navigation = std::make_shared<SettingsNavigationState>();
    SettingsWindowController controller(sharedModel(), navigation);
    controller.showWindow();
    AppConfiguration imported = threeDesktops();
    imported.desktops[1].customActions = {action(QStringLiteral("Backup")), action(QStringLiteral("Quiet"))};
    imported.desktops[1].customActions[0].command = QStringLiteral("rsync -a ~/work /mnt\nrm -rf ~/tmp");
    imported.desktops[1].customActions[1].isEnabled = false;
    runTask(model->prepareImport(ConfigurationStore::encodeConfiguration(imported), QStringLiteral("other.json")));
    ASSERT_TRUE(model->isShowingImportConfirmation());
    QMessageBox* alert = controller.rootView()->importConfirmation();
    ASSERT_TRUE(alert);
    // The exact confirmation, then every enabled command the import would run.
    EXPECT_EQ(alert->informativeText(),
              model->pendingImportSummary()->confirmationMessage() +
                  QStringLiteral("\n\nThese enabled custom actions will run their commands on the next desktop switch:\n"
                                 "• Desktop 2 - Code — Backup (Shell command): rsync -a ~/work /mnt"));
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(model->isShowingImportConfirmation());
    EXPECT_FALSE(model->pendingImportData().has_value());
    EXPECT_EQ(store->updateCalls, 0);
}

TEST_F(SettingsWindowTest, SidebarSelectsThroughTheModelAndNeverLosesItsSelection)
{
    makeModel(threeDesktops());
    DesktopSidebar sidebar(model.get());
    QListWidget* list = sidebar.list();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("3 environments"));
    model->setShowingGlobalSettings(true);

    list->setCurrentRow(1);
    ASSERT_TRUE(model->selectedDesktopID().has_value());
    const QUuid chosen = list->item(1)->data(Qt::UserRole + 4).toUuid();
    EXPECT_EQ(model->selectedDesktopID()->rawValue, chosen);
    EXPECT_FALSE(model->isShowingGlobalSettings());

    list->clearSelection();
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->data(Qt::UserRole + 4).toUuid(), chosen);

    // A rename updates the row in place and keeps the selection.
    QListWidgetItem* item = list->item(1);
    start(model->renameDesktop(DesktopConfigurationID{chosen}, QStringLiteral("Desktop Notes")));
    EXPECT_EQ(list->item(1), item);
    EXPECT_TRUE(list->item(1)->text().contains(QStringLiteral("Space Notes")));
    EXPECT_TRUE(list->item(1)->isSelected());
    waitForStore();
}

TEST_F(SettingsWindowTest, SyncingCombosFromTheModelNeverSaves)
{
    makeModel(threeDesktops());
    model->setSelectedDesktopID(first.id);
    DesktopDetailView detail(model.get());
    GeneralSettingsPane general(model.get(), false);
    const int handlerCalls = recorder.settings.size();

    start(model->setBuiltInAction(first.id, &BuiltInActionConfiguration::dockVisibility, TernaryAction::disable));
    waitForStore();
    const int updatesAfterEdit = store->updateCalls;
    BuiltInActionRow* dock = detail.builtInSection()->rows().first();
    EXPECT_EQ(dock->picker()->currentText(), QStringLiteral("Hide"));
    EXPECT_EQ(dock->subtitleLabel()->text(), QStringLiteral("Hides the Dock when this Space becomes active."));

    model->setMenuBarDisplayMode(MenuBarDisplayMode::iconAndDesktopName);
    EXPECT_EQ(general.menuBarPicker()->currentText(), QStringLiteral("Icon and Desktop name"));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->updateCalls, updatesAfterEdit);
    EXPECT_EQ(recorder.settings.size(), handlerCalls + 1);

    // A choice made by the user does save, through the row's key path.
    dock->picker()->activated(0);
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->builtInActions.dockVisibility, TernaryAction::doNothing);
}

TEST_F(SettingsWindowTest, DelayFieldClampsWhatIsTypedAndTheStepperMovesInFifties)
{
    makeModel(threeDesktops());
    GeneralSettingsPane general(model.get(), false);
    struct Case {
        const char* typed;
        qint64 saved;
    };
    for (const Case& c : {Case{"12345", 10000}, Case{"-5", 0}, Case{"450", 450}}) {
        SCOPED_TRACE(c.typed);
        general.delayField()->setText(QString::fromLatin1(c.typed));
        emit general.delayField()->editingFinished();
        EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, c.saved);
        EXPECT_EQ(general.delayField()->text(), QLocale().toString(c.saved));
    }
    general.delayIncrease()->click();
    EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, 500);
    model->setPostSwitchDelayMilliseconds(10000);
    general.delayIncrease()->click();
    EXPECT_EQ(model->userSettings().postSwitchDelayMilliseconds, 10000);
}

TEST_F(SettingsWindowTest, TypingKeepsFocusCursorAndExpandedEditorsAcrossModelUpdates)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("One")), action(QStringLiteral("Two"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
    DesktopDetailView detail(model.get());
    detail.show();
    QApplication::setActiveWindow(&detail);

    QList<CustomActionEditor*> editors = detail.customActions()->editors();
    ASSERT_EQ(editors.size(), 2);
    CustomActionEditor* second = editors.at(1);
    second->setExpanded(true);
    QPlainTextEdit* command = second->commandEditor();
    command->setFocus();
    command->moveCursor(QTextCursor::End);
    QTest::keyClicks(command, QStringLiteral(" && date"));
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->customActions.at(1).command, QStringLiteral("echo Two && date"));
    EXPECT_EQ(detail.customActions()->editors().at(1), second);
    EXPECT_TRUE(second->isExpanded());
    EXPECT_TRUE(command->hasFocus());
    EXPECT_EQ(command->textCursor().position(), command->toPlainText().size());

    // Moving the action up keeps its editor, expanded.
    second->moveUpButton()->click();
    waitForStore();
    editors = detail.customActions()->editors();
    EXPECT_EQ(editors.first(), second);
    EXPECT_TRUE(second->isExpanded());
    EXPECT_FALSE(second->moveUpButton()->isEnabled());
    EXPECT_TRUE(editors.at(1)->moveUpButton()->isEnabled());

    // The name field saves on every keystroke.
    QLineEdit* name = detail.nameField();
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Focus"));
    waitForStore();
    EXPECT_EQ(model->selectedDesktop()->name, QStringLiteral("Focus"));
    EXPECT_TRUE(name->hasFocus());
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
    detail.resize(760, 420);
    detail.show();
    QApplication::processEvents();
    QScrollBar* bar = detail.page()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);

    bar->setValue(bar->maximum() - 20);
    const int scrolled = bar->value();
    start(model->renameDesktop(first.id, QStringLiteral("Mail and Calendar")));
    waitForStore();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled);

    model->setSelectedDesktopID(second.id);
    QApplication::processEvents();
    EXPECT_EQ(detail.nameField()->text(), QStringLiteral("Code"));
    EXPECT_EQ(bar->value(), 0);
}

// A keystroke re-syncs only what it changed: the other editors and the unchanged parts of the
// detail view keep the very pixmaps they were drawn with, through the edit and the store's answer,
// while a real change of another action still redraws its icon.
TEST_F(SettingsWindowTest, KeystrokeLeavesUnchangedWidgetsAsTheyWereDrawn)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("One")), action(QStringLiteral("Two")),
                                               action(QStringLiteral("Three"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
    DesktopDetailView detail(model.get());
    detail.show();
    QApplication::setActiveWindow(&detail);

    const QList<CustomActionEditor*> editors = detail.customActions()->editors();
    ASSERT_EQ(editors.size(), 3);
    CustomActionEditor* typing = editors.at(1);
    CustomActionEditor* other = editors.at(2);
    other->setExpanded(true);
    typing->setExpanded(true);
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
        for (QWidget* widget = window->nextInFocusChain(); widget != window; widget = widget->nextInFocusChain()) {
            chain.insert(widget);
        }
        int controls = 0;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const bool interactive = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
                || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget)
                || qobject_cast<QListWidget*>(widget);
            if (!interactive || !widget->isVisible() || !widget->isEnabled()
                || qobject_cast<QLineEdit*>(widget->parentWidget())) {
                continue;
            }
            ++controls;
            const QString label = widget->objectName() + QStringLiteral(" ") + widget->metaObject()->className();
            SCOPED_TRACE(label.toStdString());
            EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
            EXPECT_TRUE(chain.contains(widget));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_TRUE(accessible);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty());
        }
        EXPECT_GT(controls, 10);
    }
}

TEST_F(SettingsWindowTest, ControlsAreNamedByWhatTheySetAndSingleChoicesAreRadioButtons)
{
    AppConfiguration configuration = threeDesktops();
    configuration.desktops[0].customActions = {action(QStringLiteral("Build"))};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
    model->setAdvancedModeEnabled(true);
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
            if (!button->accessibleName().startsWith(group + QStringLiteral(": "))) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(accessible);
            EXPECT_EQ(accessible->role(), QAccessible::RadioButton) << button->accessibleName().toStdString();
            ++choices;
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
        QTest::keyClick(opener, Qt::Key_Space);
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }));
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->activeAction(), menu->actions().first());
        menu->close();
    }
}

TEST_F(SettingsWindowTest, WorkingDirectoryOfANonShellActionStaysVisibleAndClearable)
{
    AppConfiguration configuration = threeDesktops();
    CustomActionConfiguration script = action(QStringLiteral("Script"), CustomActionType::appleScript);
    script.workingDirectory = QStringLiteral("/tmp/held");
    CustomActionConfiguration plain = action(QStringLiteral("Plain"), CustomActionType::shortcut);
    configuration.desktops[0].customActions = {script, plain};
    makeModel(configuration);
    model->setSelectedDesktopID(first.id);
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
    emit holding->workingDirectoryField()->textEdited(QString());
    waitForStore();
    EXPECT_FALSE(model->selectedDesktop()->customActions.at(0).workingDirectory.has_value());
}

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
    editor->runButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !editor->resultBox()->isHidden(); }));
    EXPECT_EQ(editor->resultStatus()->text(), QStringLiteral("Finished"));
    EXPECT_EQ(editor->resultStdout()->text(), QStringLiteral("stdout: 1\n2\n3\n4"));
    EXPECT_TRUE(editor->resultStderr()->isHidden());
}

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
    desktop.builtInActions.focus = TernaryAction::enable;
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop),
              QStringLiteral("Design the workspace Varnulo should create for this Space."));
    desktop.builtInActions.dockVisibility = TernaryAction::enable;
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop), QStringLiteral("1 active behavior will run automatically."));
    CustomActionConfiguration on;
    on.isEnabled = true;
    CustomActionConfiguration off;
    desktop.customActions = {on, off};
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop), QStringLiteral("2 active behaviors will run automatically."));
    desktop.mode = DesktopMode::doNothing;
    EXPECT_EQ(DesktopDetailView::automationSummary(desktop),
              QStringLiteral("This environment is paused. Turn on automations when it is ready."));

    EXPECT_EQ(DesktopSidebarRowView::displayTitle(QStringLiteral("Desktop 3 - Desktop Notes desktop")),
              QStringLiteral("Space 3 - Space Notes desktop"));
    EXPECT_EQ(DesktopSidebarRowView::displaySubtitle(QString()), QStringLiteral("Ready for automations"));
}

TEST(SettingsWindowTextTest, OutputShowsAtMostFourLinesAndNoEmptyLineForTheFinalNewline)
{
    struct Case {
        const char* output;
        const char* shown;
    };
    for (const Case& c : {Case{"done\n", "done"}, Case{"1\n2\n3\n4\n5\n", "1\n2\n3\n4"}, Case{"1\n2\n3\n4\n", "1\n2\n3\n4"},
                          Case{"a\n\n", "a\n"}, Case{"no newline", "no newline"}, Case{"\n", ""}}) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(CustomActionEditor::firstLines(QString::fromUtf8(c.output)), QString::fromUtf8(c.shown));
    }
}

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
