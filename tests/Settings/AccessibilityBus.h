#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace varnulo::test {

// One object on the accessibility bus: the bus name of the application that serves it and its path.
struct AccessibleNode {
    QString service;
    QString path;
};

// A small client of the session's accessibility bus (AT-SPI), enough for tests to find a control of
// another process by its accessible name and press it, focus it or read it, as an assistive tool would.
class AccessibilityBus {
public:
    AccessibilityBus();
    ~AccessibilityBus();

    // Asks the session bus for the accessibility bus and connects to it; false when there is none.
    bool connect();
    QString lastError() const { return m_lastError; }

    // The registered application with that name.
    std::optional<AccessibleNode> application(const QString& name);
    // The application's top-level window with that accessible name, only while it is shown.
    std::optional<AccessibleNode> window(const AccessibleNode& application, const QString& name);
    // The first visible object below `root`, depth first, with that name.
    std::optional<AccessibleNode> find(const AccessibleNode& root, const QString& name);
    // The first visible button, check box or menu item below `root`, depth first, with that name.
    std::optional<AccessibleNode> findPressable(const AccessibleNode& root, const QString& name);
    // The first visible editable text below `root`, depth first, with that name.
    std::optional<AccessibleNode> findEditable(const AccessibleNode& root, const QString& name);
    // The first visible number field (a text set as a value) below `root`, depth first, with that name.
    std::optional<AccessibleNode> findNumberField(const AccessibleNode& root, const QString& name);
    // Every visible object below `root` that the predicate accepts.
    std::vector<AccessibleNode> findAll(const AccessibleNode& root,
                                        const std::function<bool(const AccessibleNode&)>& accept);

    std::vector<AccessibleNode> children(const AccessibleNode& node);
    QString name(const AccessibleNode& node);
    quint32 role(const AccessibleNode& node);
    QStringList interfaces(const AccessibleNode& node);
    bool hasState(const AccessibleNode& node, int state);
    QString text(const AccessibleNode& node);

    // The object's first action (press, toggle, open). Asynchronous: a button that opens a menu
    // returns only when the menu closes.
    bool press(const AccessibleNode& node);
    bool focus(const AccessibleNode& node);
    // Replaces an editable text's whole text, as dictation and some assistive tools do.
    bool setTextContents(const AccessibleNode& node, const QString& text);

    // States of the AT-SPI specification.
    static constexpr int enabledState = 8;
    static constexpr int focusedState = 12;
    static constexpr int visibleState = 30;

private:
    QDBusConnection m_bus;
    QString m_lastError;
};

} // namespace varnulo::test
