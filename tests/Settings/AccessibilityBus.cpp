/*
 * A blocking AT-SPI client over its own connection to the accessibility bus. connect() asks the
 * session bus for that bus's address and has to succeed before any query. Every query is one D-Bus
 * call with a 5 second timeout. The finders walk the accessible tree through children() and
 * hasState(), then filter with name(), role() and interfaces(). The actions call Action, Component
 * or EditableText on the node that was found.
 */
#include "AccessibilityBus.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace varnulo::test {

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr int callTimeoutMilliseconds = 5000;

// Unpacks a GetChildren reply, an array of (bus name, object path) structures, into nodes in the
// order given.
std::vector<AccessibleNode> nodesOf(const QVariant& value)
{
    std::vector<AccessibleNode> nodes;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        nodes.push_back({service, path.path()});
    }
    argument.endArray();
    return nodes;
}

} // namespace

AccessibilityBus::AccessibilityBus()
    : m_bus(QStringLiteral("unconnected"))
{
}

AccessibilityBus::~AccessibilityBus()
{
    if (m_bus.isConnected()) {
        // Connections from connectToBus are registered under their name, and releasing that name
        // closes this one.
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
}

bool AccessibilityBus::connect()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask, QDBus::Block, callTimeoutMilliseconds);
    // An error reply, a timeout or an empty address all mean there is no accessibility bus.
    if (!address.isValid() || address.value().isEmpty()) {
        m_lastError = QStringLiteral("no accessibility bus: ") + address.error().message();
        return false;
    }
    m_bus = QDBusConnection::connectToBus(address.value(),
                                          QStringLiteral("varnulo-accessibility-") + QUuid::createUuid().toString());
    if (!m_bus.isConnected()) {
        m_lastError = QStringLiteral("cannot connect to ") + address.value();
        return false;
    }
    return true;
}

std::optional<AccessibleNode> AccessibilityBus::application(const QString& wanted)
{
    // Registered applications are the children of the registry's root object, and the first with a
    // matching name wins.
    for (const AccessibleNode& candidate : children({registryService, rootPath})) {
        if (name(candidate) == wanted) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<AccessibleNode> AccessibilityBus::window(const AccessibleNode& application, const QString& wanted)
{
    // Only direct children are checked, and a matching window that is not visible is passed over.
    for (const AccessibleNode& candidate : children(application)) {
        if (name(candidate) == wanted && hasState(candidate, visibleState)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<AccessibleNode> AccessibilityBus::find(const AccessibleNode& root, const QString& wanted)
{
    // findAll walks the entire visible tree before front() is taken, so the result is the first
    // match in depth-first order.
    std::vector<AccessibleNode> found = findAll(root, [&](const AccessibleNode& node) { return name(node) == wanted; });
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::optional<AccessibleNode> AccessibilityBus::findPressable(const AccessibleNode& root, const QString& wanted)
{
    // Check box, check menu item, menu item, push button, radio button, radio menu item, toggle
    // button and push button with a menu, as AT-SPI numbers them.
    static const QSet<quint32> pressableRoles{7, 8, 35, 43, 44, 45, 62, 129};
    std::vector<AccessibleNode> found = findAll(root, [&](const AccessibleNode& node) {
        // role() returns 0 when the call fails, and 0 is not in the set, so an unreachable node
        // never counts as pressable.
        return name(node) == wanted && pressableRoles.contains(role(node));
    });
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::optional<AccessibleNode> AccessibilityBus::findEditable(const AccessibleNode& root, const QString& wanted)
{
    std::vector<AccessibleNode> found = findAll(root, [&](const AccessibleNode& node) {
        return name(node) == wanted && interfaces(node).contains(QStringLiteral("org.a11y.atspi.EditableText"));
    });
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::optional<AccessibleNode> AccessibilityBus::findNumberField(const AccessibleNode& root, const QString& wanted)
{
    std::vector<AccessibleNode> found = findAll(root, [&](const AccessibleNode& node) {
        const QStringList offered = interfaces(node);
        // The node must offer both Text and Value, as a number field does; a plain editable text
        // with the same name is not enough.
        return name(node) == wanted && offered.contains(QStringLiteral("org.a11y.atspi.Text"))
            && offered.contains(QStringLiteral("org.a11y.atspi.Value"));
    });
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::vector<AccessibleNode> AccessibilityBus::findAll(const AccessibleNode& root,
                                                      const std::function<bool(const AccessibleNode&)>& accept)
{
    std::vector<AccessibleNode> found;
    // pending is a stack whose back is taken next, so reversing puts the first child at the back.
    // The root itself is never tested.
    std::vector<AccessibleNode> pending = children(root);
    std::reverse(pending.begin(), pending.end());
    // Depth first in the children's order; hidden pages and their controls are skipped whole.
    int visited = 0;
    // The cap of 20000 taken nodes ends the walk on a very large or endlessly nested tree, and
    // nodes past it are never searched.
    while (!pending.empty() && visited < 20000) {
        ++visited;
        const AccessibleNode node = pending.back();
        pending.pop_back();
        // A node that is not visible, or whose state cannot be read, is dropped along with all its
        // descendants.
        if (!hasState(node, visibleState)) {
            continue;
        }
        if (accept(node)) {
            found.push_back(node);
        }
        std::vector<AccessibleNode> below = children(node);
        // Pushing the children in reverse makes the first child pop next, giving pre-order. For
        // children A and B, where A has A1, the order is A, A1, B.
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
    return found;
}

std::vector<AccessibleNode> AccessibilityBus::children(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                       QStringLiteral("GetChildren"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    // An error reply, a timeout or a reply without arguments yields no children, which ends the
    // walk below that node.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return nodesOf(reply.arguments().first());
}

QString AccessibilityBus::name(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    // Properties.Get takes the interface name and the property name; the value comes back wrapped
    // in a variant, which is unwrapped below.
    call << accessibleInterface << QStringLiteral("Name");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

quint32 AccessibilityBus::role(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                       QStringLiteral("GetRole"));
    const QDBusReply<quint32> reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    // 0 when the call fails or times out.
    return reply.isValid() ? reply.value() : 0;
}

QStringList AccessibilityBus::interfaces(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                       QStringLiteral("GetInterfaces"));
    const QDBusReply<QStringList> reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    return reply.isValid() ? reply.value() : QStringList();
}

bool AccessibilityBus::hasState(const AccessibleNode& node, int state)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, accessibleInterface,
                                                       QStringLiteral("GetState"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    QList<uint> words;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument >> words;
    // The state set is an array of 32-bit words, and state n is bit n % 32 of word n / 32. For
    // example, visibleState 30 is bit 30 of word 0. A state past the last word counts as false.
    const int word = state / 32;
    return word < words.size() && (words.at(word) & (1u << (state % 32))) != 0;
}

QString AccessibilityBus::text(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Text"),
                                                       QStringLiteral("GetText"));
    // A start of 0 and an end of -1 ask for the text from its beginning to its end.
    call << 0 << -1;
    const QDBusReply<QString> reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    return reply.isValid() ? reply.value() : QString();
}

bool AccessibilityBus::setTextContents(const AccessibleNode& node, const QString& text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path,
                                                       QStringLiteral("org.a11y.atspi.EditableText"),
                                                       QStringLiteral("SetTextContents"));
    call << text;
    const QDBusReply<bool> reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    // True only when a reply arrives and the application reports that it applied the text.
    return reply.isValid() && reply.value();
}

bool AccessibilityBus::press(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                                                       QStringLiteral("DoAction"));
    // Action index 0, the object's first action.
    call << 0;
    // Waits for the reply: a message only queued could be lost when a short-lived driver exits at once.
    const QDBusReply<bool> reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    return reply.isValid() && reply.value();
}

bool AccessibilityBus::focus(const AccessibleNode& node)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path,
                                                       QStringLiteral("org.a11y.atspi.Component"),
                                                       QStringLiteral("GrabFocus"));
    const QDBusReply<bool> reply = m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
    // False when the call fails or the object refuses the focus.
    return reply.isValid() && reply.value();
}

} // namespace varnulo::test
