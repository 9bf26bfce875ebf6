// How the settings window's controls take input that is not a keystroke: the mouse wheel, an
// assistive tool's text, the type picker's choice of a kind that replaces the command.
#include "SettingsViewModelFixture.h"

#include "Automation/CustomActionKind.h"
#include "Configuration/ConfigurationCoder.h"
#include "Settings/CommandField.h"
#include "Settings/CustomActionEditor.h"
#include "Settings/CustomActionsList.h"
#include "Settings/DesktopDetailView.h"
#include "Settings/DesktopSidebar.h"
#include "Settings/GeneralSettingsPane.h"
#include "Settings/SettingsNavigationState.h"
#include "Settings/SettingsNumberText.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTextField.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/SpaceConfigurationsView.h"
#include "Settings/WheelGuard.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>

namespace varnulo::test {
namespace {

class SettingsInputTest : public SettingsViewModelTest {
protected:
    // Three desktops; the first applies its settings, has a behaviour set and one shell action with
    // a folder, a timeout and a variable.
    AppConfiguration configuration(const QString& command = QStringLiteral("echo one\r\necho two"))
    {
        AppConfiguration result;
        for (int number = 1; number <= 3; ++number) {
            DesktopConfiguration desktop = desktopOn(QStringLiteral("UUID-%1").arg(number), number,
                                                     QStringLiteral("Desk %1").arg(number));
            desktop.mode = DesktopMode::applySettings;
            desktop.builtInActions.darkMode = TernaryAction::enable;
            CustomActionConfiguration action = SettingsViewModel::newCustomAction(CustomActionType::shellCommand);
            action.name = QStringLiteral("Action %1").arg(number);
            action.command = command;
            action.isEnabled = true;
            action.workingDirectory = QStringLiteral("/srv/%1").arg(number);
            action.timeoutSeconds = 12.5;
            action.environment = {{QUuid::createUuid(), QStringLiteral("KEY_%1").arg(number), QStringLiteral("v%1").arg(number)}};
            desktop.customActions = {action};
            result.desktops.append(desktop);
        }
        return result;
    }

    std::unique_ptr<SettingsWindowController> showWindow(const AppConfiguration& stored)
    {
        makeModel(stored);
        model->setSelectedDesktopID(stored.desktops.first().id);
        model->setAdvancedModeEnabled(true);
        navigation = std::make_shared<SettingsNavigationState>();
        navigation->setSelectedPane(SettingsPane::spaces);
        auto controller = std::make_unique<SettingsWindowController>(
            std::shared_ptr<SettingsViewModel>(model.get(), [](SettingsViewModel*) {}), navigation);
        controller->showWindow();
        QApplication::setActiveWindow(controller->window());
        QApplication::processEvents();
        editor(*controller)->setExpanded(true);
        QApplication::processEvents();
        return controller;
    }

    static DesktopDetailView* detail(SettingsWindowController& controller)
    {
        return controller.rootView()->spacesPane()->detail();
    }

    static CustomActionEditor* editor(SettingsWindowController& controller)
    {
        return detail(controller)->customActions()->editors().first();
    }

    AppConfiguration stored() { return runTask(memoryStore->loadConfiguration()); }
    CustomActionConfiguration storedAction() { return stored().desktops.first().customActions.first(); }

    void waitForStore()
    {
        ASSERT_TRUE(waitUntil([&] {
            store->updates.releaseAll();
            return store->updatesDelivered == store->updateCalls;
        }));
    }

    std::shared_ptr<SettingsNavigationState> navigation;
};

// ---- The wheel ----

// What a control shows of its value: a drop-down's choice, a switch's or a segment's state, a
// field's text.
QString stateOf(QWidget* control)
{
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        return QString::number(combo->currentIndex());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    }
    return qobject_cast<QLineEdit*>(control)->text();
}

QString describe(QWidget* control)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(control->metaObject()->className()), control->accessibleName());
}

// Every closed drop-down, switch, segment and field of both panes, turned over with the wheel in
// both directions, with and without the keyboard focus: nothing stored changes, the control shows
// what it showed, and the page scrolls as it would over empty space.
TEST_F(SettingsInputTest, TheWheelOverAnyControlScrollsThePageAndChangesNothing)
{
    std::unique_ptr<SettingsWindowController> controller = showWindow(configuration());
    const AppConfiguration configurationBefore = stored();
    const UserSettings settingsBefore = settingsStore->settings();

    int turned = 0;
    for (const SettingsPane pane : {SettingsPane::spaces, SettingsPane::general}) {
        navigation->setSelectedPane(pane);
        QApplication::processEvents();
        QWidget* shownPane = controller->rootView()->currentPane();
        ASSERT_TRUE(shownPane);
        QList<QWidget*> controls;
        for (QWidget* widget : shownPane->findChildren<QWidget*>()) {
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            const bool choosing = qobject_cast<QComboBox*>(widget) || (button && button->isCheckable())
                || (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QComboBox*>(widget->parentWidget()));
            if (choosing && widget->isVisibleTo(controller->window()) && widget->isEnabled()) {
                controls.append(widget);
            }
        }
        ASSERT_GE(controls.size(), pane == SettingsPane::spaces ? 15 : 3);
        for (QWidget* control : std::as_const(controls)) {
            SCOPED_TRACE(describe(control).toStdString());
            QScrollArea* page = nullptr;
            for (QWidget* above = control->parentWidget(); above && !page; above = above->parentWidget()) {
                page = qobject_cast<QScrollArea*>(above);
            }
            ASSERT_TRUE(page);
            QScrollBar* bar = page->verticalScrollBar();
            // The Spaces page with an action open is longer than the window; the General page may fit.
            const bool scrolls = bar->maximum() > 0;
            if (pane == SettingsPane::spaces) {
                ASSERT_TRUE(scrolls);
            }
            for (const bool focused : {false, true}) {
                SCOPED_TRACE(focused ? "focused" : "not focused");
                if (focused) {
                    control->setFocus();
                } else {
                    control->clearFocus();
                }
                for (const int notches : {1, -1, 3, -3}) {
                    // From the middle of the page, so that it can move either way.
                    bar->setValue(bar->maximum() / 2);
                    page->ensureWidgetVisible(control, 0, 0);
                    const int scrolledFrom = bar->value();
                    const QString shown = stateOf(control);
                    const QPointF at(control->width() / 2.0, control->height() / 2.0);
                    QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                                      Qt::NoModifier, Qt::NoScrollPhase, false);
                    QCoreApplication::sendEvent(control, &wheel);
                    QApplication::processEvents();
                    EXPECT_EQ(stateOf(control), shown);
                    // Down the page for a turn towards the user, up for one away.
                    if (scrolls && notches < 0) {
                        EXPECT_TRUE(bar->value() > scrolledFrom || bar->value() == bar->maximum()) << notches;
                    } else if (scrolls) {
                        EXPECT_TRUE(bar->value() < scrolledFrom || bar->value() == 0) << notches;
                    }
                    ++turned;
                }
            }
        }
    }
    waitForStore();
    EXPECT_GT(turned, 0);
    EXPECT_EQ(stored(), configurationBefore);
    EXPECT_EQ(settingsStore->settings(), settingsBefore);
}

// Controls that come later (a new action's card, a new variable, another desktop's page, a pane
// shown again) take no turn of the wheel either.
TEST_F(SettingsInputTest, ControlsAddedLaterAreGuardedFromTheWheel)
{
    std::unique_ptr<SettingsWindowController> controller = showWindow(configuration());
    const AppConfiguration start = stored();
    const auto unguarded = [&controller] {
        QStringList found;
        for (QWidget* widget : controller->window()->findChildren<QWidget*>()) {
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            const bool choosing = qobject_cast<QComboBox*>(widget) || (button && button->isCheckable() && !qobject_cast<QToolButton*>(widget))
                || (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QComboBox*>(widget->parentWidget()));
            if (choosing && !WheelGuard::isGuarded(widget)) {
                found.append(describe(widget));
            }
        }
        return found;
    };
    EXPECT_EQ(unguarded(), QStringList());
    // The store holds each save until it is let go: let it go, then see the change through.
    const auto saved = [this](QCoro::Task<> change) {
        waitForStore();
        runTask(std::move(change));
    };
    for (const CustomActionType type : {CustomActionType::shellCommand, CustomActionType::appleScript, CustomActionType::shortcut}) {
        saved(model->addCustomAction(start.desktops.first().id, type));
    }
    const QUuid actionID = stored().desktops.first().customActions.last().id;
    saved(model->addEnvironmentVariable(start.desktops.first().id, actionID));
    QApplication::processEvents();
    for (CustomActionEditor* card : detail(*controller)->customActions()->editors()) {
        card->setExpanded(true);
    }
    QApplication::processEvents();
    EXPECT_EQ(unguarded(), QStringList());
    model->setSelectedDesktopID(start.desktops.at(1).id);
    navigation->setSelectedPane(SettingsPane::general);
    QApplication::processEvents();
    navigation->setSelectedPane(SettingsPane::spaces);
    QApplication::processEvents();
    EXPECT_EQ(unguarded(), QStringList());
}

// ---- Text set by an assistive tool ----

struct LineField {
    const char* name;
    std::function<SettingsTextField*(SettingsWindowController&)> field;
    std::function<QString(const AppConfiguration&)> storedText;
};

std::vector<LineField> lineFields()
{
    const auto action = [](const AppConfiguration& configuration) { return configuration.desktops.first().customActions.first(); };
    const auto actionEditor = [](SettingsWindowController& controller) {
        return controller.rootView()->spacesPane()->detail()->customActions()->editors().first();
    };
    return {
        {"Space name", [](SettingsWindowController& c) { return c.rootView()->spacesPane()->detail()->nameField(); },
         [](const AppConfiguration& configuration) { return configuration.desktops.first().name; }},
        {"action name", [actionEditor](SettingsWindowController& c) { return actionEditor(c)->nameField(); },
         [action](const AppConfiguration& configuration) { return action(configuration).name; }},
        {"working directory", [actionEditor](SettingsWindowController& c) { return actionEditor(c)->workingDirectoryField(); },
         [action](const AppConfiguration& configuration) { return action(configuration).workingDirectory.value_or(QString()); }},
        {"variable name", [actionEditor](SettingsWindowController& c) { return actionEditor(c)->variableRows().first().key; },
         [action](const AppConfiguration& configuration) { return action(configuration).environment.first().key; }},
        {"variable value", [actionEditor](SettingsWindowController& c) { return actionEditor(c)->variableRows().first().value; },
         [action](const AppConfiguration& configuration) { return action(configuration).environment.first().value; }},
    };
}

// The ways an assistive tool changes a one-line field's text (AT-SPI's SetTextContents,
// InsertText and DeleteText, and the accessible value), each with what it makes of a text.
struct AccessibleWay {
    const char* name;
    std::function<void(QAccessibleInterface*, const QString& held, const QString& text)> apply;
    std::function<QString(const QString& held, const QString& text)> result;
};

std::vector<AccessibleWay> accessibleWays()
{
    return {
        {"replace all",
         [](QAccessibleInterface* a, const QString& held, const QString& text) {
             a->editableTextInterface()->replaceText(0, static_cast<int>(held.size()), text);
         },
         [](const QString&, const QString& text) { return text; }},
        {"insert at the end",
         [](QAccessibleInterface* a, const QString& held, const QString& text) {
             a->editableTextInterface()->insertText(static_cast<int>(held.size()), text);
         },
         [](const QString& held, const QString& text) { return held + text; }},
        {"insert at the start",
         [](QAccessibleInterface* a, const QString&, const QString& text) { a->editableTextInterface()->insertText(0, text); },
         [](const QString& held, const QString& text) { return text + held; }},
        {"delete the first two",
         [](QAccessibleInterface* a, const QString&, const QString&) { a->editableTextInterface()->deleteText(0, 2); },
         [](const QString& held, const QString&) { return held.mid(2); }},
        {"set the value",
         [](QAccessibleInterface* a, const QString&, const QString& text) { a->setText(QAccessible::Value, text); },
         [](const QString&, const QString& text) { return text; }},
    };
}

// Every field × every way × texts (ordinary, with direction controls and a right-to-left word,
// at the bound, past it): the text is stored exactly as the tool set it (Qt's bridge answers every
// set as done), and the field shows what is stored, cut and read only past the bound. Undo takes
// an edit within the bound back, as it does a keystroke.
TEST_F(SettingsInputTest, AnAssistiveToolsTextIsStoredAsTypedOrRefused)
{
    const QString bound = QString(SettingsTextField::editableLength - 8, QLatin1Char('b'));
    const QStringList texts{QStringLiteral("Deep work"), QStringLiteral("\u202Efd.exe \u05E9\u05DC\u05D5\u05DD"), bound,
                            bound + QStringLiteral("123456789")};
    for (const LineField& line : lineFields()) {
        for (const AccessibleWay& way : accessibleWays()) {
            for (const QString& text : texts) {
                // Texts at the bound cost a second or so each under the sanitizers: the bound is the
                // field's own, so two fields and the two ways that reach it are enough.
                const bool large = text.size() > 1000;
                if (large && (std::string_view(line.name) == "action name" || std::string_view(line.name) == "working directory"
                              || std::string_view(line.name) == "variable name"
                              || (std::string_view(way.name) != "replace all" && std::string_view(way.name) != "insert at the end"))) {
                    continue;
                }
                SCOPED_TRACE(QStringLiteral("%1, %2, %3 characters").arg(QLatin1String(line.name), QLatin1String(way.name)).arg(text.size()).toStdString());
                std::unique_ptr<SettingsWindowController> controller = showWindow(configuration());
                SettingsTextField* field = line.field(*controller);
                const QString held = line.storedText(stored());
                ASSERT_EQ(field->text(), held);
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
                ASSERT_TRUE(accessible && accessible->editableTextInterface());
                way.apply(accessible, held, text);
                waitForStore();
                const QString edited = way.result(held, text);
                const bool fits = edited.size() <= SettingsTextField::editableLength;
                // The bridge tells the tool its set was done: it is stored whole, also past the bound.
                EXPECT_EQ(line.storedText(stored()), edited);
                if (!fits) {
                    // Then shown as any text too long to edit: cut, read only, and saying so.
                    EXPECT_TRUE(field->shows(edited));
                    EXPECT_TRUE(field->isReadOnly());
                    EXPECT_FALSE(accessible->state().editable);
                    EXPECT_EQ(accessible->editableTextInterface(), nullptr);
                    EXPECT_TRUE(field->hint()->isVisibleTo(controller->window()));
                    continue;
                }
                EXPECT_EQ(field->text(), edited);
                EXPECT_EQ(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()), edited);
                // One step back, as after a keystroke.
                ASSERT_TRUE(field->isUndoAvailable());
                field->setFocus();
                QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
                waitForStore();
                EXPECT_EQ(line.storedText(stored()), held);
                EXPECT_EQ(field->text(), held);
            }
        }
    }
}

// A field that shows a text too long to edit is read only: a text set from outside never reaches
// the stored text, and the field shows its stored beginning again.
TEST_F(SettingsInputTest, AnAssistiveToolsTextIsRefusedInAFieldTooLongToEdit)
{
    const QString longText = QString(SettingsTextField::editableLength + 5, QLatin1Char('n'));
    for (const LineField& line : lineFields()) {
        for (const AccessibleWay& way : accessibleWays()) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QLatin1String(line.name), QLatin1String(way.name)).toStdString());
            AppConfiguration start = configuration();
            DesktopConfiguration& desktop = start.desktops.first();
            CustomActionConfiguration& action = desktop.customActions.first();
            desktop.name = action.name = longText;
            action.workingDirectory = longText;
            action.environment.first().key = action.environment.first().value = longText;
            std::unique_ptr<SettingsWindowController> controller = showWindow(start);
            SettingsTextField* field = line.field(*controller);
            ASSERT_TRUE(field->isReadOnly());
            const QString shown = field->text();
            const int updates = store->updateCalls;
            // Read only, and so it tells assistive tools: no set offered; one that still comes is refused.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
            EXPECT_EQ(accessible->editableTextInterface(), nullptr);
            EXPECT_FALSE(accessible->state().editable);
            EXPECT_TRUE(accessible->state().readOnly);
            accessible->setText(QAccessible::Value, way.result(shown, QStringLiteral("short")));
            waitForStore();
            EXPECT_EQ(store->updateCalls, updates);
            EXPECT_EQ(line.storedText(stored()), longText);
            EXPECT_EQ(field->text(), shown);
            EXPECT_TRUE(field->shows(longText));
            EXPECT_TRUE(field->hint()->isVisibleTo(controller->window()));
        }
    }
}

// The number fields offer assistive tools no text to set (Qt's bridge would answer "done" for a
// text they refuse, such as "abc", "1e2" or nothing) but a value within their bounds, stored as if
// typed and entered; a value out of bounds is stored as the bound the field itself keeps.
TEST_F(SettingsInputTest, AnAssistiveToolsNumberIsAValueWithinTheFieldsBounds)
{
    struct Field {
        const char* name;
        std::function<QLineEdit*(SettingsWindowController&)> field;
        std::function<QString()> storedText;
        double accepted;
        QString storedAfter;
        double below;
        QString storedBelow;
    };
    const std::vector<Field> fields{
        {"timeout", [](SettingsWindowController& c) { return editor(c)->timeoutField(); },
         [this] { return QString::number(storedAction().timeoutSeconds.value_or(-1)); }, 45.5, QStringLiteral("45.5"), 0.25,
         QStringLiteral("1")},
        {"delay", [](SettingsWindowController& c) { return c.rootView()->generalPane()->delayField(); },
         [this] { return QString::number(settingsStore->settings().postSwitchDelayMilliseconds); }, 350,
         QStringLiteral("350"), -5, QStringLiteral("0")},
    };
    for (const Field& number : fields) {
        SCOPED_TRACE(number.name);
        std::unique_ptr<SettingsWindowController> controller = showWindow(configuration());
        QLineEdit* field = number.field(*controller);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->editableTextInterface(), nullptr);
        ASSERT_NE(accessible->valueInterface(), nullptr);
        EXPECT_EQ(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()), field->text());
        accessible->valueInterface()->setCurrentValue(number.accepted);
        waitForStore();
        EXPECT_EQ(number.storedText(), number.storedAfter);
        EXPECT_EQ(accessible->valueInterface()->currentValue().toDouble(), number.accepted);
        accessible->valueInterface()->setCurrentValue(number.below);
        waitForStore();
        EXPECT_EQ(number.storedText(), number.storedBelow);
    }
}

// ---- What a line field cannot show as it is ----

// A one-line field draws line breaks and other control characters as spaces and obeys direction
// controls: every field holding one says so under it with them shown, and still holds the stored
// text unchanged. A text without any has no such caption.
TEST_F(SettingsInputTest, ALineFieldNamesWhatItCannotShowAsItIs)
{
    struct Text {
        QString stored;
        QString shown; // in the caption; empty: no caption
    };
    const std::vector<Text> texts{
        {QStringLiteral("a\nb"), QStringLiteral("a\u23CEb")},     {QStringLiteral("a\r\nb"), QStringLiteral("a\u23CEb")},
        {QStringLiteral("a\rb"), QStringLiteral("a\u23CEb")},     {QStringLiteral("a\u2028b"), QStringLiteral("a\u23CEb")},
        {QStringLiteral("a\u001Bb"), QStringLiteral("a\u241Bb")}, {QStringLiteral("a\u202Eb"), QStringLiteral("a\u27E8RLO\u27E9b")},
        {QStringLiteral("a\tb"), QString()},                       {QStringLiteral("a b"), QString()},
    };
    const std::vector<LineField> fields = lineFields();
    const std::vector<std::function<void(AppConfiguration&, const QString&)>> setters{
        [](AppConfiguration& c, const QString& text) { c.desktops.first().name = text; },
        [](AppConfiguration& c, const QString& text) { c.desktops.first().customActions.first().name = text; },
        [](AppConfiguration& c, const QString& text) { c.desktops.first().customActions.first().workingDirectory = text; },
        [](AppConfiguration& c, const QString& text) { c.desktops.first().customActions.first().environment.first().key = text; },
        [](AppConfiguration& c, const QString& text) { c.desktops.first().customActions.first().environment.first().value = text; },
    };
    ASSERT_EQ(fields.size(), setters.size());
    for (std::size_t index = 0; index < fields.size(); ++index) {
        for (const Text& text : texts) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(QLatin1String(fields.at(index).name), text.shown).toStdString());
            AppConfiguration start = configuration();
            setters.at(index)(start, text.stored);
            std::unique_ptr<SettingsWindowController> controller = showWindow(start);
            SettingsTextField* field = fields.at(index).field(*controller);
            EXPECT_EQ(field->text(), text.stored);
            EXPECT_EQ(field->hint()->isVisibleTo(controller->window()), !text.shown.isEmpty());
            if (!text.shown.isEmpty()) {
                EXPECT_TRUE(field->hint()->text().contains(text.shown)) << field->hint()->text().toStdString();
            }
        }
    }
}

// ---- Text dropped on a field ----

// Drops `text` at the end of `field`, as a drag from another program does; the keyboard focus
// stays where it was. Gives whether the field took the drop.
bool dropAtEnd(QLineEdit* field, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at(field->width() - 3, field->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    QApplication::processEvents();
    return drop.isAccepted();
}

// A text dropped on a field that does not hold the keyboard focus is stored as the same text typed
// and entered there would be, or refused: the field then shows what is stored, nothing that waits
// for a Return that will not come. Every line field and both number fields, each with a text it
// takes and one it refuses (not a number; past the bound), and read-only fields, which take none.
TEST_F(SettingsInputTest, ATextDroppedOnAFieldIsStoredOrRefused)
{
    struct Field {
        std::string name;
        std::function<QLineEdit*(SettingsWindowController&)> field;
        std::function<QString()> storedText;
        QString accepted;
        QString storedAfter;
        QString refused;
    };
    const QString pastBound(SettingsTextField::editableLength, QLatin1Char('z'));
    std::vector<Field> fields{
        {"timeout", [](SettingsWindowController& c) { return editor(c)->timeoutField(); },
         [this] { return SettingsNumberText::decimalText(storedAction().timeoutSeconds.value_or(-1)); }, QStringLiteral("3"),
         QStringLiteral("12.53"), QStringLiteral("s")},
        {"delay", [](SettingsWindowController& c) { return c.rootView()->generalPane()->delayField(); },
         [this] { return SettingsNumberText::wholeText(settingsStore->settings().postSwitchDelayMilliseconds); },
         QStringLiteral("5"), SettingsNumberText::wholeText(3005), QStringLiteral(" ms")},
    };
    for (const LineField& line : lineFields()) {
        fields.push_back({line.name, line.field, [this, line] { return line.storedText(stored()); }, QStringLiteral("X"),
                          QString(), pastBound});
    }
    for (const Field& shown : fields) {
        for (const bool accepted : {true, false}) {
            SCOPED_TRACE(shown.name + (accepted ? ", taken" : ", refused"));
            std::unique_ptr<SettingsWindowController> controller = showWindow(configuration());
            if (shown.name == "delay") {
                navigation->setSelectedPane(SettingsPane::general);
                QApplication::processEvents();
            }
            QLineEdit* field = shown.field(*controller);
            field->clearFocus();
            const QString before = shown.storedText();
            ASSERT_EQ(field->text(), before);
            dropAtEnd(field, accepted ? shown.accepted : shown.refused);
            waitForStore();
            const QString expected = !accepted ? before : shown.storedAfter.isEmpty() ? before + shown.accepted : shown.storedAfter;
            EXPECT_EQ(shown.storedText(), expected);
            EXPECT_EQ(field->text(), expected);
            EXPECT_FALSE(field->hasFocus());
        }
    }

    // A field too long to edit takes no drop.
    AppConfiguration start = configuration();
    start.desktops.first().name = pastBound + pastBound;
    std::unique_ptr<SettingsWindowController> controller = showWindow(start);
    SettingsTextField* name = lineFields().front().field(*controller);
    ASSERT_TRUE(name->isReadOnly());
    const QString shownName = name->text();
    EXPECT_FALSE(dropAtEnd(name, QStringLiteral("X")));
    waitForStore();
    EXPECT_EQ(stored().desktops.first().name, pastBound + pastBound);
    EXPECT_EQ(name->text(), shownName);
}

// The working directory of an AppleScript action that has none is disabled: a text set from
// outside does not reach it either.
TEST_F(SettingsInputTest, AnAssistiveToolsTextIsRefusedInADisabledField)
{
    AppConfiguration start = configuration();
    CustomActionConfiguration& action = start.desktops.first().customActions.first();
    action.type = CustomActionType::appleScript;
    action.workingDirectory.reset();
    std::unique_ptr<SettingsWindowController> controller = showWindow(start);
    SettingsTextField* field = editor(*controller)->workingDirectoryField();
    ASSERT_FALSE(field->isEnabled());
    // Disabled, and so it tells assistive tools: no set offered. Qt's bridge makes one that still
    // comes a set of the value with the tool's edit made to the text: refused.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    EXPECT_EQ(accessible->editableTextInterface(), nullptr);
    EXPECT_FALSE(accessible->state().editable);
    EXPECT_TRUE(accessible->state().disabled);
    for (const AccessibleWay& way : accessibleWays()) {
        SCOPED_TRACE(way.name);
        const int updates = store->updateCalls;
        accessible->setText(QAccessible::Value, way.result(field->text(), QStringLiteral("/tmp")));
        waitForStore();
        EXPECT_EQ(store->updateCalls, updates);
        EXPECT_FALSE(storedAction().workingDirectory.has_value());
        EXPECT_EQ(field->text(), QString());
    }
}

// ---- A kind that replaces the command ----

QRadioButton* typeButton(CustomActionEditor* editor, CustomActionType type)
{
    return qobject_cast<QRadioButton*>(editor->typePicker()->button(static_cast<int>(type)));
}

// Every way of choosing a kind: a click, the arrow keys on the focused picker, an assistive
// tool's press.
enum class Choice { click, arrowKeys, accessible };

void choose(CustomActionEditor* editor, CustomActionType type, Choice choice)
{
    QRadioButton* target = typeButton(editor, type);
    switch (choice) {
    case Choice::click:
        QTest::mouseClick(target, Qt::LeftButton);
        break;
    case Choice::arrowKeys: {
        const QList<QAbstractButton*> buttons = editor->typePicker()->buttons();
        const auto checked = std::find_if(buttons.cbegin(), buttons.cend(), [](QAbstractButton* b) { return b->isChecked(); });
        const qsizetype from = checked - buttons.cbegin();
        const qsizetype to = buttons.indexOf(target);
        (*checked)->setFocus();
        for (qsizetype step = from; step != to; step += to > from ? 1 : -1) {
            QTest::keyClick(QApplication::focusWidget(), to > from ? Qt::Key_Right : Qt::Key_Left);
        }
        break;
    }
    case Choice::accessible:
        QAccessible::queryAccessibleInterface(target)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        break;
    }
}

// Choosing Shortcut puts its placeholder in place of the command. Going back to a kind that runs
// commands, while the placeholder is still there, gives the command back byte for byte; Ctrl+Z in
// the command field does too; a Shortcut name the user wrote stays.
TEST_F(SettingsInputTest, ChoosingShortcutKeepsTheCommandToGoBackTo)
{
    const QString placeholder = CustomActionKind::of(CustomActionType::shortcut).settings.defaultCommand;
    const QString command = QStringLiteral("cd ~/projects/varnulo && git pull --rebase\r\n"
                                           "make -j8 all\r\necho \"done at $(date)\"\u2028tail -n 5 build.log");
    const std::pair<Choice, const char*> choices[] = {{Choice::click, "click"}, {Choice::arrowKeys, "arrow keys"},
                                                      {Choice::accessible, "assistive press"}};
    for (const auto& [choice, choiceName] : choices) {
        SCOPED_TRACE(choiceName);
        for (const CustomActionType back : {CustomActionType::shellCommand, CustomActionType::appleScript}) {
            SCOPED_TRACE(rawValue(back).toStdString());
            std::unique_ptr<SettingsWindowController> controller = showWindow(configuration(command));
            CustomActionEditor* actionEditor = editor(*controller);
            if (back == CustomActionType::appleScript) {
                choose(actionEditor, CustomActionType::appleScript, choice);
                waitForStore();
                ASSERT_EQ(storedAction().command, command);
            }
            choose(actionEditor, CustomActionType::shortcut, choice);
            waitForStore();
            EXPECT_EQ(storedAction().type, CustomActionType::shortcut);
            EXPECT_EQ(storedAction().command, placeholder);
            EXPECT_EQ(actionEditor->commandEditor()->command(), placeholder);

            choose(actionEditor, back, choice);
            waitForStore();
            EXPECT_EQ(storedAction().type, back);
            EXPECT_EQ(storedAction().command, command);
            EXPECT_EQ(actionEditor->commandEditor()->command(), command);
            // Each choice on the way back (the arrow keys pass through AppleScript) is one undo step of
            // the command field, type and command together: a Shortcut always reads the placeholder,
            // a kind that runs commands always the command.
            for (int step = 0; step < 2 && storedAction().type != CustomActionType::shortcut; ++step) {
                QTest::keyClick(actionEditor->commandEditor(), Qt::Key_Z, Qt::ControlModifier);
                waitForStore();
                EXPECT_EQ(storedAction().command,
                          storedAction().type == CustomActionType::shortcut ? placeholder : command);
            }
            EXPECT_EQ(storedAction().type, CustomActionType::shortcut);
        }
    }

    // Ctrl+Z in the command field right after choosing Shortcut.
    {
        std::unique_ptr<SettingsWindowController> controller = showWindow(configuration(command));
        CustomActionEditor* actionEditor = editor(*controller);
        choose(actionEditor, CustomActionType::shortcut, Choice::click);
        waitForStore();
        actionEditor->commandEditor()->setFocus();
        QTest::keyClick(actionEditor->commandEditor(), Qt::Key_Z, Qt::ControlModifier);
        waitForStore();
        // Choosing the type was one step: undo takes back the type with the command, never a
        // Shortcut named after a shell command.
        EXPECT_EQ(storedAction().command, command);
        EXPECT_EQ(storedAction().type, CustomActionType::shellCommand);
        EXPECT_TRUE(typeButton(actionEditor, CustomActionType::shellCommand)->isChecked());
        // Nothing before it to undo: a further Ctrl+Z changes nothing.
        QTest::keyClick(actionEditor->commandEditor(), Qt::Key_Z, Qt::ControlModifier);
        waitForStore();
        EXPECT_EQ(storedAction().command, command);
        EXPECT_EQ(storedAction().type, CustomActionType::shellCommand);
        QTest::keyClick(actionEditor->commandEditor(), Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
        waitForStore();
        EXPECT_EQ(storedAction().command, placeholder);
        EXPECT_EQ(storedAction().type, CustomActionType::shortcut);
        EXPECT_TRUE(typeButton(actionEditor, CustomActionType::shortcut)->isChecked());
    }

    // A name typed in its place stays; the command is still one undo step further back.
    {
        std::unique_ptr<SettingsWindowController> controller = showWindow(configuration(command));
        CustomActionEditor* actionEditor = editor(*controller);
        choose(actionEditor, CustomActionType::shortcut, Choice::click);
        waitForStore();
        CommandField* field = actionEditor->commandEditor();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Morning"));
        waitForStore();
        choose(actionEditor, CustomActionType::shellCommand, Choice::click);
        waitForStore();
        EXPECT_EQ(storedAction().command, QStringLiteral("Morning"));
        // Each step back gives a type and a command that went together.
        const std::pair<CustomActionType, QString> back[] = {{CustomActionType::shortcut, QStringLiteral("Morning")},
                                                             {CustomActionType::shortcut, placeholder},
                                                             {CustomActionType::shellCommand, command}};
        for (const auto& [type, text] : back) {
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            waitForStore();
            EXPECT_EQ(storedAction().type, type);
            EXPECT_EQ(storedAction().command, text);
        }
    }
}

// The command set aside outlives the card: another desktop shown in between, the way back still
// brings it; an import that replaced the configuration forgets it.
TEST_F(SettingsInputTest, TheCommandSetAsideOutlivesTheCardButNotAnImport)
{
    const QString placeholder = CustomActionKind::of(CustomActionType::shortcut).settings.defaultCommand;
    const QString command = QStringLiteral("make\necho ok");
    const AppConfiguration start = configuration(command);
    std::unique_ptr<SettingsWindowController> controller = showWindow(start);
    choose(editor(*controller), CustomActionType::shortcut, Choice::click);
    waitForStore();
    model->setSelectedDesktopID(start.desktops.at(1).id);
    QApplication::processEvents();
    model->setSelectedDesktopID(start.desktops.first().id);
    QApplication::processEvents();
    editor(*controller)->setExpanded(true);
    QApplication::processEvents();
    choose(editor(*controller), CustomActionType::shellCommand, Choice::click);
    waitForStore();
    EXPECT_EQ(storedAction().type, CustomActionType::shellCommand);
    EXPECT_EQ(storedAction().command, command);

    choose(editor(*controller), CustomActionType::shortcut, Choice::click);
    waitForStore();
    AppConfiguration imported = stored();
    runTask(model->prepareImport(ConfigurationCoder::encode(imported), QStringLiteral("import.json")));
    runTask(model->confirmImport());
    waitForStore();
    QApplication::processEvents();
    editor(*controller)->setExpanded(true);
    choose(editor(*controller), CustomActionType::shellCommand, Choice::click);
    waitForStore();
    EXPECT_EQ(storedAction().type, CustomActionType::shellCommand);
    EXPECT_EQ(storedAction().command, placeholder);
}

// ---- Direction controls in a command ----

// The command field shows the command with its direction controls as marks where they stand, and
// a caption under it says it holds some, through typing, undo and a replaced command; the bytes
// stored are the command's own.
TEST_F(SettingsInputTest, ACommandWithDirectionControlsIsShownWithThemMarked)
{
    const QString reversed = QStringLiteral("echo safe # \u202Efd.hcetavirp/ fr- mr\u202C\r\necho next");
    std::unique_ptr<SettingsWindowController> controller = showWindow(configuration(reversed));
    CustomActionEditor* actionEditor = editor(*controller);
    CommandField* field = actionEditor->commandEditor();
    QLabel* caption = field->hint();
    EXPECT_EQ(field->command(), reversed);
    ASSERT_TRUE(caption->isVisibleTo(controller->window()));
    // The editor's own text is the command's, the controls in their places; the field paints them
    // as marks over an inert copy of the line.
    const QString shown = field->document()->toRawText();
    EXPECT_EQ(shown.size(), reversed.size() - 1); // "\r\n" is one block end
    EXPECT_EQ(shown.at(12), QChar(0x202E));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("echo safe # \u202Efd.hcetavirp/ fr- mr")));
    EXPECT_NE(field->paintedLayout(field->document()->firstBlock()), nullptr);
    // The card's summary line and its tooltip show every line, and the controls, as marks.
    const QString summary = actionEditor->summaryLabel()->text();
    EXPECT_TRUE(summary.contains(QStringLiteral("echo safe # \u27E8RLO\u27E9fd.hcetavirp/ fr- mr\u27E8PDF\u27E9\u23CEecho next")))
        << summary.toStdString();
    EXPECT_TRUE(actionEditor->summaryLabel()->toolTip().contains(QStringLiteral("\u27E8RLO\u27E9")));
    for (const QString& text : {summary, actionEditor->summaryLabel()->toolTip(), caption->text()}) {
        EXPECT_FALSE(text.contains(QChar(0x202E)));
        EXPECT_FALSE(text.contains(QChar(0x202C)));
    }

    // Removing the controls hides the caption; undo brings them, and the caption, back.
    field->setFocus();
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(12);
    field->setTextCursor(cursor);
    QTest::keyClick(field, Qt::Key_Delete);
    waitForStore();
    EXPECT_FALSE(storedAction().command.contains(QChar(0x202E)));
    EXPECT_EQ(storedAction().command, QString(reversed).remove(12, 1));
    EXPECT_TRUE(caption->isVisibleTo(controller->window())); // U+202C is still there
    cursor = field->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(static_cast<int>(field->document()->toRawText().size()), QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    QTest::keyClicks(field, QStringLiteral("ls"));
    waitForStore();
    EXPECT_EQ(storedAction().command, QStringLiteral("ls"));
    EXPECT_FALSE(caption->isVisibleTo(controller->window()));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    waitForStore();
    EXPECT_EQ(storedAction().command, reversed);
    EXPECT_TRUE(caption->isVisibleTo(controller->window()));
    EXPECT_EQ(field->document()->toRawText(), shown);

    // A refusal that quotes the command shows its controls as well.
    model->setErrorMessage(QStringLiteral("Custom action could not be saved: ") + reversed);
    QMessageBox* alert = controller->rootView()->errorAlert();
    ASSERT_TRUE(alert);
    auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_TRUE(informative->text().contains(QStringLiteral("echo safe # \u27E8RLO\u27E9fd.hcetavirp/ fr- mr\u27E8PDF\u27E9")));
    EXPECT_FALSE(informative->text().contains(QChar(0x202E)));
    alert->accept();
}

} // namespace
} // namespace varnulo::test
