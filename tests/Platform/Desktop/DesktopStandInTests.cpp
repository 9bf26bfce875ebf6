/*
 * Tests the desktop platform layer: bundled images, the tray status item, display connection loss,
 * the permission platform that runs an osascript path, privacy-pane opening, child process groups
 * and termination signals. Most tray tests build TrayStatusItem from an Environment whose function
 * fields are set to lambdas, so tray availability, colours, palette and theme icon come from the
 * test rather than from the running desktop. Process tests write small shell scripts into
 * temporary folders with writeScript and run them through ProcessRunner, and coroutine results are
 * awaited with runTask. Several tests change process-wide state (the Qt message handler, the icon
 * theme, DISPLAY) and put it back before they end.
 */
#include "App/StatusMenuController.h"
#include "Platform/Desktop/BundledSymbolImages.h"
#include "Platform/Desktop/ChildProcessWatcher.h"
#include "Platform/Desktop/DesktopPermissionPlatform.h"
#include "Platform/Desktop/DesktopUrlOpener.h"
#include "Platform/Desktop/DisplayConnectionWatcher.h"
#include "Platform/Desktop/TerminationSignalWatcher.h"
#include "Platform/Desktop/TrayStatusItem.h"
#include "Automation/ProcessRunner.h"
#include "App/MacOSSystemPermissionChecker.h"
#include "App/SystemPermissionRequester.h"
#include "Platform/Tools/StandInSandbox.h"
#include "Diagnostics/SystemLogWriting.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace varnulo {
namespace {

using test::runTask;

TEST(BundledSymbolImagesTests, EveryStatusSymbolAndTheAssetAreBundled)
{
    // A lookup's result tests false when the name is not bundled, rather than giving a blank icon;
    // the last two expectations rely on that.
    BundledSymbolImages images;
    // Every name the status menu can ask for must resolve and render a non-null 22 x 22 pixmap, so
    // a name added to statusSymbolNames without an image fails here under its own name.
    for (const QString& name : StatusMenuController::statusSymbolNames) {
        const auto icon = images.systemSymbol(name, QStringLiteral("Varnulo"));
        ASSERT_TRUE(icon) << name.toStdString();
        EXPECT_FALSE(icon->pixmap(22, 22).isNull()) << name.toStdString();
    }
    EXPECT_TRUE(images.assetImage(QStringLiteral("StatusBarIcon")));
    // AppIcon must also render at 48 x 48, while StatusBarIcon only has to be found.
    const auto applicationIcon = images.assetImage(QStringLiteral("AppIcon"));
    ASSERT_TRUE(applicationIcon);
    EXPECT_FALSE(applicationIcon->pixmap(48, 48).isNull());
    EXPECT_FALSE(images.systemSymbol(QStringLiteral("no.such.symbol"), QStringLiteral("Varnulo")));
    EXPECT_FALSE(images.assetImage(QStringLiteral("Missing")));
}

TEST(TrayStatusItemTests, TitleLeadsTheTooltipWhenThereIsOne)
{
    TrayStatusItem item;
    item.setToolTip(QStringLiteral("Varnulo, Desktop 2, Writing"));
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Varnulo, Desktop 2, Writing"));
    // With a title set, the tray icon's tooltip is the title, a newline, then the tooltip text; an
    // empty title leaves only the tooltip text.
    item.setTitle(QStringLiteral("Desktop 2 - Writing"));
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Desktop 2 - Writing\nVarnulo, Desktop 2, Writing"));
    item.setTitle(QString());
    EXPECT_EQ(item.trayIcon().toolTip(), QStringLiteral("Varnulo, Desktop 2, Writing"));
    // toolTip() returns the text as set, without the title that the tray icon's tooltip puts in
    // front of it.
    EXPECT_EQ(item.toolTip(), QStringLiteral("Varnulo, Desktop 2, Writing"));
}

// A desktop name is the user's text: the tooltip and the menu's title line show it as typed.
TEST(TrayStatusItemTests, NamesThatLookLikeMarkupOrMnemonicsAreShownVerbatim)
{
    // The menu holds an action of its own so that setMenu has real content to put the title line
    // ahead of.
    QMenu menu;
    menu.addAction(QStringLiteral("Pause Automation"));
    TrayStatusItem item;
    item.setMenu(&menu);
    // Each name holds something Qt could read as markup or a mnemonic: a tag, an HTML comment, an
    // entity next to a bare ampersand, and an image reference.
    for (const QString& name : {QStringLiteral("<b>team"), QStringLiteral("Tidy<!-- hidden -->Note"),
                                QStringLiteral("Tom &amp; Jerry & co"), QStringLiteral("<img src=/tmp/x.png>")}) {
        SCOPED_TRACE(name.toStdString());
        const QString title = QStringLiteral("Desktop 2 - ") + name;
        const QString toolTip = QStringLiteral("Varnulo, Desktop 2, ") + name;
        item.setTitle(title);
        item.setToolTip(toolTip);
        QString seenTip = item.trayIcon().toolTip();
        // Qt::mightBeRichText decides whether a tooltip is rendered as HTML; when it would be, the
        // test renders it the same way and compares the plain text a reader sees, so escaping the
        // name passes as long as what is read is unchanged.
        if (Qt::mightBeRichText(seenTip)) {
            QTextDocument document;
            document.setHtml(seenTip);
            seenTip = document.toPlainText();
        }
        EXPECT_EQ(seenTip, title + QLatin1Char('\n') + toolTip);
        // A menu shows "&&" as "&" and takes a single "&" for a mnemonic.
        QString seenTitle = item.titleItem()->text();
        // Reads the text the way a menu shows it: each doubled ampersand is parked as \x01, lone
        // ones are dropped, then the parked ones become single ampersands. For example a stored
        // "Tom &&amp; Jerry && co" reads back as "Tom &amp; Jerry & co".
        seenTitle.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
        EXPECT_EQ(seenTitle, title);
    }
}

// What the tray shows of a desktop's name: its direction controls as marks (they can neither
// reverse the name nor the tooltip's own words), its line breaks as marks, and never a menu line
// wider than the title line's width, whatever the name and the display mode.
TEST(TrayStatusItemTests, NamesReadAsStoredOnOneLineAndTheMenuTitleIsCut)
{
    // Each row pairs a desktop name with the text the tooltip is expected to show for it.
    struct Row {
        const char* what;
        QString name;
        QString shownName; // as the tooltip shows it; empty: only checked for its bounds
    };
    // 300 characters, far beyond the title line's width; the tooltip expects the first 100
    // followed by an ellipsis.
    const QString longName = QString(300, QLatin1Char('w'));
    const Row rows[] = {
        {"reversed", QStringLiteral("Invoice.\u202Eexe.pdf"), QStringLiteral("\u2068Invoice.\u27E8RLO\u27E9exe.pdf\u2069")},
        {"isolate and marks", QStringLiteral("a\u2066b\u2069\u200E\u061C"),
         QStringLiteral("\u2068a\u27E8LRI\u27E9b\u27E8PDI\u27E9\u27E8LRM\u27E9\u27E8ALM\u27E9\u2069")},
        {"line breaks", QStringLiteral("Mail\nWork\r\nHome\u2028x"), QStringLiteral("Mail\u23CEWork\u23CEHome\u23CEx")},
        {"right to left", QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u2068\u05E9\u05DC\u05D5\u05DD\u2069")},
        {"long", longName, QString(100, QLatin1Char('w')) + QStringLiteral("\u2026")},
        {"long with controls", QStringLiteral("\u202E") + longName, QString()},
    };
    QMenu menu;
    menu.addAction(QStringLiteral("Pause Automation"));
    // Only trayAvailable is set; the other Environment members keep their default values.
    TrayStatusItem::Environment environment;
    environment.trayAvailable = [] { return true; };
    TrayStatusItem item(environment);
    item.setMenu(&menu);
    // Widths below are measured with the menu's font.
    const QFontMetrics metrics(menu.font());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both display modes that show the name are tried, so the bounds hold whatever prefix
        // comes before it.
        for (const MenuBarDisplayMode mode : {MenuBarDisplayMode::iconAndDesktopName, MenuBarDisplayMode::iconDesktopNumberAndName}) {
            MenuBarStatusSnapshot snapshot;
            snapshot.displayMode = mode;
            snapshot.activeDesktopNumber = 2;
            snapshot.activeDesktopName = row.name;
            // A paused automation ends the tooltip with ", automation paused", which the endsWith
            // check below expects right after the shown name.
            snapshot.automationPaused = true;
            item.setTitle(StatusMenuController::statusTitle(snapshot));
            item.setToolTip(StatusMenuController::statusToolTip(snapshot));
            const QString tip = item.trayIcon().toolTip();
            const QString title = item.titleItem()->text();
            // Neither the tooltip nor the menu title may keep any of the four raw controls used in
            // the rows, nor a raw newline between Mail and Work.
            for (const QString& shown : {tip, title}) {
                EXPECT_FALSE(std::any_of(shown.cbegin(), shown.cend(), [](QChar c) {
                    return c == QChar(0x202E) || c == QChar(0x2066) || c == QChar(0x200E) || c == QChar(0x061C);
                }));
                EXPECT_FALSE(shown.contains(QStringLiteral("Mail\nWork")));
            }
            // Rows with an empty shownName, such as the long name behind a control, are checked
            // only for the forbidden characters and the widths.
            if (!row.shownName.isEmpty()) {
                EXPECT_TRUE(tip.endsWith(QStringLiteral("Varnulo, Desktop 2, ") + row.shownName + QStringLiteral(", automation paused")))
                    << tip.toStdString();
            }
            // The title text must fit within titleItemWidth pixels, and the whole menu may be at
            // most 200 pixels wider than that, so a long name cannot widen the menu past that
            // bound.
            EXPECT_LE(metrics.horizontalAdvance(title), TrayStatusItem::titleItemWidth);
            EXPECT_LE(menu.sizeHint().width(), TrayStatusItem::titleItemWidth + 200);
        }
    }
}

TEST(TrayStatusItemTests, IconVariantFollowsTheTrayColourThenTheSystemPalette)
{
    // Only the Window role is set on each palette: 0x20 per channel for the dark one, 0xee for the
    // light one.
    QPalette darkPanel;
    darkPanel.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QPalette lightPanel;
    lightPanel.setColor(QPalette::Window, QColor(0xee, 0xee, 0xee));
    using Variant = TrayStatusItem::IconVariant;
    struct Case {
        const char* name;
        std::optional<QColor> trayForeground;
        std::optional<QColor> panel;
        QPalette palette;
        Variant expected;
    };
    // The cases set the order: a valid tray foreground decides first, then a valid panel colour,
    // then the system palette. Backgrounds get the contrasting variant (dark gives light, light
    // gives dark), while a foreground picks the variant of its own shade, so white gives light
    // even on a white panel. Invalid QColor values count as absent, so the last case falls back to
    // the dark palette and gets light.
    const Case cases[] = {
        {"dark system palette, tray silent", std::nullopt, std::nullopt, darkPanel, Variant::light},
        {"light system palette, tray silent", std::nullopt, std::nullopt, lightPanel, Variant::dark},
        {"dark panel on a light system", std::nullopt, QColor(0x1e, 0x1e, 0x2e), lightPanel, Variant::light},
        {"light panel on a dark system", std::nullopt, QColor(0xdd, 0xdd, 0xdd), darkPanel, Variant::dark},
        {"tray draws white on a light panel", QColor(Qt::white), QColor(Qt::white), lightPanel, Variant::light},
        {"tray draws black on a dark system", QColor(Qt::black), std::nullopt, darkPanel, Variant::dark},
        {"invalid colours fall back", QColor(), QColor(), darkPanel, Variant::light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrayStatusItem::chooseVariant(c.trayForeground, c.panel, c.palette), c.expected) << c.name;
    }
    // Both variants are drawable.
    for (Variant variant : {Variant::light, Variant::dark}) {
        SCOPED_TRACE(variant == Variant::light ? "light" : "dark");
        const QImage image = TrayStatusItem::variantIcon(variant).pixmap(22, 22).toImage();
        ASSERT_FALSE(image.isNull());
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                opaque += qAlpha(image.pixel(x, y)) > 128;
            }
        }
        EXPECT_GT(opaque, 20);
    }
}

TEST(TrayStatusItemTests, TemplateImageBecomesTheThemeIconOrTheChosenVariant)
{
    // A 16 x 16 pixmap marked as a mask is the template image: setImage replaces it, while an icon
    // that is not a mask is shown as given.
    QIcon shape(QPixmap(16, 16));
    shape.setIsMask(true);
    QPalette darkPanel;
    darkPanel.setColor(QPalette::Window, Qt::black);

    // Every hook is given: no tray foreground, a black system palette, no panel colour and, at
    // first, no theme icon, so the variant comes from the palette alone.
    TrayStatusItem::Environment environment;
    environment.trayAvailable = [] { return true; };
    environment.trayForeground = [] { return std::nullopt; };
    environment.systemPalette = [darkPanel] { return darkPanel; };
    environment.panelBackground = [](const QRect&) { return std::nullopt; };
    environment.themeIcon = [] { return std::nullopt; };
    TrayStatusItem plain(environment);
    plain.setImage(shape);
    // On the black palette the template becomes the light variant, and the tray icon is not null.
    EXPECT_EQ(plain.iconVariant(), TrayStatusItem::IconVariant::light);
    EXPECT_FALSE(plain.trayIcon().icon().isNull());

    QPixmap themed(16, 16);
    themed.fill(Qt::red);
    // Once themeIcon returns an icon, setImage shows it instead: no variant is chosen and the
    // centre pixel is the theme icon's red.
    environment.themeIcon = [themed] { return QIcon(themed); };
    TrayStatusItem withTheme(environment);
    withTheme.setImage(shape);
    EXPECT_FALSE(withTheme.iconVariant());
    EXPECT_EQ(withTheme.trayIcon().icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));

    // An image that is not a template is shown as it is.
    TrayStatusItem coloured(environment);
    // The same red pixmap given directly is not a mask, so no variant is chosen even with a theme
    // icon available.
    coloured.setImage(QIcon(themed));
    EXPECT_FALSE(coloured.iconVariant());
}

TEST(TrayStatusItemTests, AnInstalledApplicationIconDoesNotReplaceTheTrayGlyph)
{
    // The search paths and theme name are process-wide; they are saved here and set back at the
    // end so later tests see the original theme.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A solid 16 x 16 SVG square; only the file's name matters to the lookup.
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                                       "<rect width=\"16\" height=\"16\" fill=\"#c00\"/></svg>");
    // One theme folder per case: Qt caches what it found under a search path.
    const auto installTheme = [&](const QString& caseName, const QStringList& iconNames) {
        const QString apps = folder.filePath(caseName + QStringLiteral("/testtheme/scalable/apps"));
        EXPECT_TRUE(QDir().mkpath(apps));
        QFile index(folder.filePath(caseName + QStringLiteral("/testtheme/index.theme")));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        // A minimal theme index with one scalable apps directory covering 8 to 512 pixels, so an
        // icon placed there is found at the sizes asked for.
        index.write("[Icon Theme]\nName=testtheme\nDirectories=scalable/apps\n\n"
                    "[scalable/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        for (const QString& name : iconNames) {
            SCOPED_TRACE(name.toStdString());
            QFile icon(apps + QLatin1Char('/') + name + QStringLiteral(".svg"));
            EXPECT_TRUE(icon.open(QIODevice::WriteOnly));
            icon.write(svg.toUtf8());
        }
        // Setting both the path and the theme name makes the lookup see only the icons written for
        // this case.
        QIcon::setThemeSearchPaths({folder.filePath(caseName)});
        QIcon::setThemeName(QStringLiteral("testtheme"));
    };
    struct Case {
        QString name;
        QStringList installed;
        bool trayIconFound;
    };
    // Only a tray name counts: the plain application icon "varnulo" alone finds nothing, while
    // "varnulo-tray" or "varnulo-tray-symbolic" is found.
    const Case cases[] = {
        {QStringLiteral("application-only"), {QStringLiteral("varnulo")}, false},
        {QStringLiteral("tray"), {QStringLiteral("varnulo"), QStringLiteral("varnulo-tray")}, true},
        {QStringLiteral("symbolic"), {QStringLiteral("varnulo-tray-symbolic")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        installTheme(c.name, c.installed);
        EXPECT_EQ(TrayStatusItem::installedThemeIcon().has_value(), c.trayIconFound);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

TEST(TrayStatusItemTests, MenuPopsUpOnlyWhereTheTraySaysTheIconIs)
{
    struct Case {
        QRect geometry;
        std::optional<QPoint> expected;
    };
    // A null rectangle, an empty one at the origin and one of zero width all give no position. The
    // 22 x 22 icon at (1200, 0) gives (1200, 21), its bottomLeft(), because QRect's bottom is top
    // + height - 1.
    const Case cases[] = {
        {QRect(), std::nullopt},
        {QRect(0, 0, 0, 0), std::nullopt},
        {QRect(100, 5, 0, 22), std::nullopt},
        {QRect(1200, 0, 22, 22), QPoint(1200, 21)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(varnulo::test::rowOf(cases, c));
        EXPECT_EQ(TrayStatusItem::popupPosition(c.geometry), c.expected);
    }
}

TEST(TrayStatusItemTests, NoTrayWarnsOnceAndShowsTheIconWhenATrayAppears)
{
    // trayThere is read by the trayAvailable hook on each call, so setting it later makes the tray
    // appear to the item's next poll.
    bool trayThere = false;
    QStringList warnings;
    TrayStatusItem::Environment environment;
    environment.trayAvailable = [&trayThere] { return trayThere; };
    environment.trayForeground = [] { return std::nullopt; };
    environment.themeIcon = [] { return std::nullopt; };
    environment.warn = [&warnings](const QString& text) { warnings.append(text); };
    environment.panelBackground = [](const QRect&) { return std::nullopt; };
    // A 10 ms poll keeps the wait for the tray short.
    environment.trayPollInterval = std::chrono::milliseconds(10);
    TrayStatusItem item(environment);
    QIcon shape(QPixmap(16, 16));
    shape.setIsMask(true);
    item.setImage(shape);
    // setImage is called twice while there is no tray, yet exactly one warning is recorded and the
    // icon stays hidden.
    item.setImage(shape);
    EXPECT_EQ(warnings, QStringList{TrayStatusItem::noTrayWarning});
    EXPECT_FALSE(item.trayIcon().isVisible());
    EXPECT_TRUE(item.isWaitingForTray());

    // Once the hook reports a tray, polling alone must show the icon without another setImage, and
    // no second warning is added.
    trayThere = true;
    EXPECT_TRUE(test::waitUntil([&] { return item.trayIcon().isVisible(); }));
    EXPECT_FALSE(item.isWaitingForTray());
    EXPECT_EQ(warnings.size(), 1);
}

TEST(TrayStatusItemTests, NonEmptyTitleLeadsTheMenuAsADisabledLine)
{
    QMenu menu;
    // setMenu puts the title line and a separator ahead of this action; both stay hidden while the
    // title is empty.
    QAction* first = menu.addAction(QStringLiteral("Pause Automation"));
    TrayStatusItem::Environment environment;
    environment.trayAvailable = [] { return true; };
    TrayStatusItem item(environment);
    item.setMenu(&menu);
    ASSERT_TRUE(item.titleItem());
    EXPECT_FALSE(item.titleItem()->isVisible());

    item.setTitle(QStringLiteral("Desktop 2 - Writing"));
    // The menu must now hold at least the title line, the separator and the original action, in
    // that order.
    ASSERT_GE(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions().at(0), item.titleItem());
    EXPECT_EQ(item.titleItem()->text(), QStringLiteral("Desktop 2 - Writing"));
    EXPECT_FALSE(item.titleItem()->isEnabled());
    EXPECT_TRUE(item.titleItem()->isVisible());
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    EXPECT_TRUE(menu.actions().at(1)->isVisible());
    EXPECT_EQ(menu.actions().at(2), first);

    // Clearing the title only hides the title line and its separator; setMenu(nullptr) takes them
    // out, leaving the menu's actions as they were before.
    item.setTitle(QString());
    EXPECT_FALSE(item.titleItem()->isVisible());
    EXPECT_FALSE(menu.actions().at(1)->isVisible());
    item.setMenu(nullptr);
    EXPECT_EQ(menu.actions(), QList<QAction*>{first});
}

// Collects what the handler below receives, which shows whether the watcher passes each message
// on.
QStringList forwardedMessages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    forwardedMessages.append(message);
}

TEST(DisplayConnectionWatcherTests, QtsConnectionLossWarningRunsTheCallbackOnceAndIsStillPrinted)
{
    forwardedMessages.clear();
    // recordMessage is installed before the watcher, so it is the handler in place when the
    // watcher is made; the one before it is put back at the end.
    const QtMessageHandler before = qInstallMessageHandler(&recordMessage);
    int lost = 0;
    {
        // The callback's argument says whether the event loop still turns; here the warning comes
        // straight from qWarning on the test's own stack.
        DisplayConnectionWatcher watcher([&lost](bool eventLoopTurns) {
            ++lost;
            // Said outside Qt's own event source: nothing was taken out of the loop.
            EXPECT_FALSE(eventLoopTurns);
            // The termination's own loop still turns.
            EXPECT_TRUE(test::waitUntil([] { return true; }));
        });
        qWarning("Unrelated warning");
        EXPECT_EQ(lost, 0);
        // Only Qt's broken X11 connection text triggers the callback; the unrelated warning does
        // not, and the second copy does not fire again because the loss is already recorded.
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        EXPECT_EQ(lost, 1);
        EXPECT_TRUE(watcher.connectionLost());
        qWarning("The X11 connection broke (error 1). Did the X11 server die?");
        EXPECT_EQ(lost, 1);
    }
    // Logged once the watcher is gone; it must still reach recordMessage, as must all three
    // earlier messages.
    qWarning("After the watcher");
    qInstallMessageHandler(before);
    EXPECT_EQ(forwardedMessages,
              (QStringList{QStringLiteral("Unrelated warning"),
                           QStringLiteral("The X11 connection broke (error 1). Did the X11 server die?"),
                           QStringLiteral("The X11 connection broke (error 1). Did the X11 server die?"),
                           QStringLiteral("After the watcher")}));
}

// Writes body after a /bin/sh line and makes the file readable, writable and executable by its
// owner only; returns the file's path.
QString writeScript(const QTemporaryDir& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST(DesktopPermissionPlatformTests, AutomationFollowsTheOsascriptStandIn)
{
    QTemporaryDir folder;
    // Stand-ins that answer get a timeout no loaded machine reaches; only the hanging one waits it out.
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<std::int32_t> code;
        std::chrono::milliseconds timeout;
    };
    // "answers" prints false when its first argument is -e and gives code 0; "refuses" prints the
    // not-authorised error and exits 1, read as -1743; "hangs" never returns, so its 1.5 s timeout
    // gives -600.
    const std::vector<Case> cases{
        {"answers", "[ \"$1\" = -e ] && echo false", 0, std::chrono::seconds(30)},
        {"refuses", "echo 'execution error: Not authorized to send Apple events' >&2; exit 1", -1743, std::chrono::seconds(30)},
        {"hangs", "exec sleep 30", -600, std::chrono::milliseconds(1500)},
    };
    for (const Case& c : cases) {
        DesktopPermissionPlatform platform(std::make_shared<ProcessRunner>(),
                                           writeScript(folder, QString::fromUtf8(c.name), c.body), c.timeout);
        // The count is 1 for each script that exists, whatever the script does.
        EXPECT_EQ(platform.runningSystemEventsCount(), 1) << c.name;
        EXPECT_EQ(runTask(platform.determinePermissionToAutomate(false)), c.code) << c.name;
    }
    // With a path that does not exist the count is 0, systemEventsLocation is empty and opening an
    // application hidden fails.
    DesktopPermissionPlatform platform(std::make_shared<ProcessRunner>(), folder.filePath(QStringLiteral("absent")));
    EXPECT_EQ(platform.runningSystemEventsCount(), 0);
    EXPECT_FALSE(platform.systemEventsLocation());
    EXPECT_FALSE(runTask(platform.openApplicationHidden(folder.filePath(QStringLiteral("absent")))));
}

// Wherever the Automation check fails for a tool or a file behind it, the real reason reaches the
// status the windows show (and the log, through the status provider); a consent withheld, or a
// helper that answers, is no such problem.
TEST(DesktopPermissionPlatformTests, AFailedAutomationCheckNamesItsRealReason)
{
    QTemporaryDir folder;
    test::StandInSandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    QDir().mkpath(QFileInfo(sandbox.preferencesFile()).absolutePath());
    // The sandbox's preferences file becomes a symbolic link to a file that does not exist; the
    // check must reject it without creating the link's target.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("elsewhere.json")), sandbox.preferencesFile()));
    struct Case {
        const char* name;
        QString osascript;
        std::chrono::milliseconds timeout;
        std::optional<QString> problemHas; // none: no problem
    };
    // Only the case that answers and the one that withholds consent give no problem; every other
    // case must carry a problem naming its cause, such as the tool's own error line or the
    // timeout.
    const std::vector<Case> cases{
        {"answers", writeScript(folder, QStringLiteral("answers"), "echo false"), std::chrono::seconds(30), std::nullopt},
        {"refuses", writeScript(folder, QStringLiteral("refuses"), "echo 'execution error: Not authorized to send Apple events to System Events. (-1743)' >&2; exit 1"),
         std::chrono::seconds(30), std::nullopt},
        {"fails", writeScript(folder, QStringLiteral("fails"), "echo 'osascript: the store is gone' >&2; exit 1"),
         std::chrono::seconds(30), QStringLiteral("osascript: the store is gone")},
        {"hangs", writeScript(folder, QStringLiteral("hangs"), "exec sleep 30"), std::chrono::milliseconds(1500),
         QStringLiteral("did not answer within 1.5 seconds")},
        {"absent", folder.filePath(QStringLiteral("absent")), std::chrono::seconds(30), QStringLiteral("is missing or not executable")},
        {"unavailable", QString(), std::chrono::seconds(30), QStringLiteral("helper is unavailable")},
        {"preferences file is a link", sandbox.paths().osascript, std::chrono::seconds(30), QStringLiteral("not a regular file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform = std::make_shared<DesktopPermissionPlatform>(std::make_shared<ProcessRunner>(), c.osascript, c.timeout);
        // MacOSSystemPermissionChecker turns the platform's answer into a PermissionStatus whose
        // problem is empty for an answer or a withheld consent.
        const PermissionStatus status = runTask(MacOSSystemPermissionChecker(platform).checkAutomation());
        if (!c.problemHas) {
            EXPECT_EQ(status.problem, std::nullopt);
            continue;
        }
        ASSERT_TRUE(status.problem.has_value());
        EXPECT_TRUE(status.problem->contains(*c.problemHas)) << status.problem->toStdString();
        // A failed check leaves the state unknown, and the status message and the privacy-settings
        // fallback text both quote the problem word for word.
        EXPECT_EQ(status.state, PermissionStatusState::unknown) << "not a consent to ask for";
        ASSERT_TRUE(status.message.has_value());
        EXPECT_TRUE(status.message->contains(*status.problem)) << status.message->toStdString();
        EXPECT_TRUE(privacySettingsUnavailableMessage(QStringLiteral("Privacy_Automation"), status.problem).contains(*status.problem));
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("elsewhere.json")))) << "the check followed the link";
}

TEST(DesktopPermissionPlatformTests, AccessibilityNeedsADisplayWithEwmhDesktops)
{
    const QByteArray display = qgetenv("DISPLAY");
    // DISPLAY is pointed at a display number with no server, so displayAnnouncesDesktops must
    // answer false; the real value is restored before the second check.
    qputenv("DISPLAY", ":1999");
    EXPECT_FALSE(DesktopPermissionPlatform::displayAnnouncesDesktops());
    qputenv("DISPLAY", display);
    // qputenv with an empty value leaves DISPLAY set but empty, so it is unset again when there
    // was none.
    if (display.isEmpty()) {
        qunsetenv("DISPLAY");
        GTEST_SKIP() << "no X display (tools/test provides one)";
    }
    // On the real display, accessibility counts as trusted.
    EXPECT_TRUE(DesktopPermissionPlatform(std::make_shared<ProcessRunner>(), QString()).isProcessTrusted());
}

TEST(DesktopUrlOpenerTests, ThePrivacyPanesAreReportedAsNotOpenedAndLogged)
{
    // Keeps every line written so the test can count them and read the first.
    struct RecordingSystemLog final : SystemLogWriting {
        void writeLine(const QString& line) override { lines.append(line); }
        QStringList lines;
    };
    auto log = std::make_shared<RecordingSystemLog>();
    DesktopUrlOpener opener(log);
    // Neither privacy anchor can be opened on this platform, so openPrivacySettings reports false
    // and writes one log line per anchor.
    for (const char* anchor : {"Privacy_Accessibility", "Privacy_Automation"}) {
        SCOPED_TRACE(anchor);
        EXPECT_FALSE(openPrivacySettings(opener, QString::fromLatin1(anchor)));
    }
    ASSERT_EQ(log->lines.size(), 2);
    EXPECT_TRUE(log->lines.front().startsWith(QStringLiteral("Varnulo could not open x-apple.systempreferences:")));
}

TEST(ChildProcessWatcherTests, SeesLiveChildrenOnly)
{
    // A real /bin/sleep child is started so liveChildren lists it; once killed and waited for it
    // is reaped and must no longer be listed.
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(ChildProcessWatcher::liveChildren().contains(child.processId()));
    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(ChildProcessWatcher::liveChildren().contains(child.processId()));
}

// Without the event loop (the X display gone) every child's group still ends: at once when it
// obeys SIGTERM, after the grace period when its leader or a member that outlives the leader
// ignores it.
TEST(ChildProcessWatcherTests, EndingTheChildGroupsLeavesNoMemberAndWaitsOnlyForThoseThatStay)
{
    struct Case {
        const char* name;
        const char* script; // writes the pid of the member that may stay to $1
        bool waitsForTheGrace;
    };
    // The first group ends on SIGTERM at once; in the second the leader traps TERM and keeps
    // looping; in the third the bash child traps TERM and execs sleep, so it stays after its
    // leader exits. $! is the member that may stay in each case.
    const Case cases[] = {
        {"leader and member obey", "sleep 300 & echo $! > \"$1\"; wait", false},
        {"leader ignores SIGTERM", "trap '' TERM; sleep 300 & echo $! > \"$1\"; while :; do sleep 0.05; done", true},
        {"member outlives its leader", "bash -c \"trap '' TERM; exec sleep 300\" & echo $! > \"$1\"; wait", true},
    };
    const std::chrono::milliseconds grace{1500};
    for (const Case& tested : cases) {
        SCOPED_TRACE(tested.name);
        QTemporaryDir folder;
        const QString memberFile = folder.filePath(QStringLiteral("member"));
        QProcess leader;
        // setpgid(0, 0) in the child makes bash the leader of a new group, shared by everything
        // the script starts.
        leader.setChildProcessModifier([] { ::setpgid(0, 0); });
        // After the script text, "script" becomes $0 and memberFile $1, where the script writes
        // the member's pid.
        leader.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QString::fromUtf8(tested.script),
                                                   QStringLiteral("script"), memberFile});
        ASSERT_TRUE(leader.waitForStarted());
        qint64 member = 0;
        // Waits up to 10 s for the pid file to hold a positive number; reading it also sets
        // member.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                QFile file(memberFile);
                return file.open(QIODevice::ReadOnly) && (member = file.readAll().trimmed().toLongLong()) > 0;
            },
            std::chrono::seconds(10)));
        test::spinFor(std::chrono::milliseconds(100)); // the traps are set

        QElapsedTimer elapsed;
        elapsed.start();
        // A blocking call, timed on its own.
        ChildProcessWatcher::endChildGroups(grace);
        const qint64 took = elapsed.elapsed();

        EXPECT_TRUE(test::waitUntil([&] { return !test::processRunning(member); }, std::chrono::seconds(2)));
        EXPECT_TRUE(leader.state() == QProcess::NotRunning || leader.waitForFinished(2000));
        // With a 1500 ms grace, a group that ignores SIGTERM must take at least 1450 ms, one that
        // obeys must finish under 1500 ms, and none may take 2500 ms or more; the 50 ms allows for
        // timer granularity.
        if (tested.waitsForTheGrace) {
            EXPECT_GE(took, grace.count() - 50);
        } else {
            EXPECT_LT(took, grace.count());
        }
        EXPECT_LT(took, grace.count() + 1000);
        // A member still running is killed with SIGKILL so a failing case leaves no 300 s sleep
        // behind.
        if (test::processRunning(member)) {
            ::kill(static_cast<pid_t>(member), SIGKILL);
        }
    }
}

TEST(TerminationSignalWatcherTests, SignalArrivesOnTheMainThread)
{
    TerminationSignalWatcher watcher;
    QList<int> received;
    // Connected with the watcher as context, so the lambda runs on the watcher's thread, the main
    // thread, and can append to the list directly.
    QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested, &watcher,
                     [&](int signal) { received.append(signal); });
    ::kill(::getpid(), SIGHUP);
    // Waits up to 5 s for delivery; exactly one SIGHUP must arrive.
    ASSERT_TRUE(test::waitUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(received, QList<int>{SIGHUP});
}

} // namespace
} // namespace varnulo
