// varnulo-accessibility: finds a control of the running application on the accessibility bus by
// its accessible name and presses it (a button, check box or menu item), focuses it (a text field)
// or waits for it. tools/screenshots drives the settings
// window with it.
//
//   varnulo-accessibility press|focus|wait <accessible name> [seconds]
//   varnulo-accessibility list            (every visible object: role and name)
#include "AccessibilityBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

using varnulo::test::AccessibilityBus;
using varnulo::test::AccessibleNode;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 2 && arguments.at(1) == QStringLiteral("list")) {
        AccessibilityBus bus;
        const std::optional<AccessibleNode> app = bus.connect() ? bus.application(QStringLiteral("Varnulo")) : std::nullopt;
        if (!app) {
            return 1;
        }
        bus.findAll(*app, [&](const AccessibleNode& node) {
            std::printf("%u\t%s\n", bus.role(node), qPrintable(bus.name(node)));
            return false;
        });
        return 0;
    }
    if (arguments.size() < 3 || !QStringList{u"press"_s, u"focus"_s, u"wait"_s}.contains(arguments.at(1))) {
        std::fputs("usage: varnulo-accessibility press|focus|wait <accessible name> [seconds]\n", stderr);
        return 2;
    }
    const QString command = arguments.at(1);
    const QString name = arguments.at(2);
    const int seconds = arguments.size() > 3 ? arguments.at(3).toInt() : 20;

    AccessibilityBus bus;
    if (!bus.connect()) {
        std::fprintf(stderr, "%s\n", qPrintable(bus.lastError()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    std::optional<AccessibleNode> node;
    while (!node && timer.elapsed() < seconds * 1000) {
        if (const std::optional<AccessibleNode> app = bus.application(QStringLiteral("Varnulo"))) {
            node = command == QStringLiteral("press")   ? bus.findPressable(*app, name)
                 : command == QStringLiteral("focus") ? bus.findEditable(*app, name)
                                                      : bus.find(*app, name);
        }
        if (!node) {
            QThread::msleep(100);
        }
    }
    if (!node) {
        std::fprintf(stderr, "no visible control named \"%s\"\n", qPrintable(name));
        return 1;
    }
    if (command == QStringLiteral("press")) {
        return bus.press(*node) ? 0 : 1;
    }
    if (command == QStringLiteral("focus")) {
        return bus.focus(*node) ? 0 : 1;
    }
    return 0;
}
