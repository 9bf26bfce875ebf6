/*
 * Checks ScreenGeometry's text form of rectangles and its guesses at the dock's side and size and
 * the menu bar's height. The guesses are tested with a fixed 1000 by 800 frame against several
 * visible areas, plus the case with no main screen.
 */
#include "DiscoveryProbe/ScreenGeometry.h"

#include <gtest/gtest.h>

#include <limits>

using namespace varnulo;

TEST(ScreenGeometry, RectanglesAreWidenedToWholeNumbers)
{
    struct Case {
        QRectF rect;
        QString shown;
    };
    // Edges are widened outward: x 0.5 floors to 0 and the right edge 100.5 ceils to 101, giving
    // w:101; y 10.25 floors to 10 and the bottom 60.75 ceils to 61, giving h:51. A NaN or 1e300 x
    // prints x:invalid.
    const std::vector<Case> cases{
        {QRectF(0, 0, 800, 600), QStringLiteral("x:0 y:0 w:800 h:600")},
        {QRectF(0.5, 10.25, 100.0, 50.5), QStringLiteral("x:0 y:10 w:101 h:51")},
        {QRectF(-1920, 0, 1920, 1080), QStringLiteral("x:-1920 y:0 w:1920 h:1080")},
        {QRectF(std::numeric_limits<double>::quiet_NaN(), 0, 1, 1), QStringLiteral("x:invalid y:0 w:invalid h:1")},
        {QRectF(1e300, 0, 1, 1), QStringLiteral("x:invalid y:0 w:0 h:1")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenGeometry::describeRect(c.rect), c.shown) << c.shown.toStdString();
    }
}

TEST(ScreenGeometry, DockAndMenuBarGuessesFollowTheInsets)
{
    const QRectF frame(0, 0, 1000, 800);
    struct Case {
        const char* name;
        QRectF visible;
        QString dock;
        QString menuBarStart;
    };
    // The low y is the bottom here: visible y 48.5 with height 727.5 leaves 48.5 below, reported
    // as 48, and 800-776=24 above as the menu bar. A 4-unit bottom strip still counts as a hidden
    // dock, and with nothing reserved the dock is reported at the bottom with size 0.
    const std::vector<Case> cases{
        {"nothing reserved", QRectF(0, 0, 1000, 800), QStringLiteral("position=bottom inferredSize=0 hiddenGuess=true"),
         QStringLiteral("height=0 hiddenGuess=true")},
        {"dock left", QRectF(70, 0, 930, 776), QStringLiteral("position=left inferredSize=70 hiddenGuess=false"),
         QStringLiteral("height=24 hiddenGuess=false")},
        {"dock right", QRectF(0, 0, 930, 776), QStringLiteral("position=right inferredSize=70 hiddenGuess=false"),
         QStringLiteral("height=24 hiddenGuess=false")},
        {"dock bottom", QRectF(0, 48.5, 1000, 727.5), QStringLiteral("position=bottom inferredSize=48 hiddenGuess=false"),
         QStringLiteral("height=24 hiddenGuess=false")},
        {"small bottom strip", QRectF(0, 4, 1000, 796), QStringLiteral("position=bottom inferredSize=4 hiddenGuess=true"),
         QStringLiteral("height=0 hiddenGuess=true")},
    };
    for (const Case& c : cases) {
        // Only the start of each line is compared, since the rest repeats the visible rectangle;
        // the full line is printed if it fails.
        EXPECT_TRUE(ScreenGeometry::dockHeuristic(frame, c.visible).startsWith(c.dock + QStringLiteral(" frame=x:0 y:0 w:1000 h:800 visible=")))
            << c.name << ": " << ScreenGeometry::dockHeuristic(frame, c.visible).toStdString();
        EXPECT_TRUE(ScreenGeometry::menuBarHeuristic(frame, c.visible).startsWith(c.menuBarStart + QStringLiteral(" frame=")))
            << c.name << ": " << ScreenGeometry::menuBarHeuristic(frame, c.visible).toStdString();
    }
    // Without a main screen both heuristics return a fixed line instead of a guess.
    EXPECT_EQ(ScreenGeometry::dockHeuristic(std::nullopt, std::nullopt), QStringLiteral("no main screen"));
    EXPECT_EQ(ScreenGeometry::menuBarHeuristic(std::nullopt, std::nullopt), QStringLiteral("no main screen"));
}
