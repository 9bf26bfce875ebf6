#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace varnulo::test {

// A notification server for tests: exports the org.freedesktop.Notifications methods on a
// connection of its own and records every Notify call.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One entry for each accepted Notify: the arguments as they arrived, plus the id the call
    // returned.
    struct Notification {
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // Equals replacesID when that was nonzero; otherwise it is a fresh number from m_lastID.
        uint id = 0;
    };

    QList<Notification> received;
    QStringList capabilities{QStringLiteral("body")};
    // Makes Notify answer with an error and record nothing. GetCapabilities still answers
    // normally.
    bool refuse = false;
    // Accepts every call and never answers, as a hung server would.
    bool silent = false;
    // Counts every GetCapabilities call, including the ones that silent leaves unanswered.
    int capabilityQueries = 0;
    int refusals = 0;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        if (silent) {
            // With a delayed reply, Qt D-Bus discards the return value. Nothing ever answers, so
            // the caller waits until its own call timeout.
            setDelayedReply(true);
            return {};
        }
        return capabilities;
    }

    uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        if (silent) {
            setDelayedReply(true);
            return 0;
        }
        if (refuse) {
            ++refusals;
            // Once an error reply is sent, Qt D-Bus ignores the return value below.
            sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"), QStringLiteral("Not now."));
            return 0;
        }
        // Fresh ids start at 1, so 0 is never handed out. A replacement keeps the old id: Notify
        // with replacesID 5 returns 5 and leaves the counter unchanged.
        const uint id = replacesID != 0 ? replacesID : ++m_lastID;
        received.append({appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }

    // Reason 3 in the notifications specification means "closed by a call to CloseNotification".
    // Tests call this slot directly to simulate a close from the server side.
    void CloseNotification(uint id) { Q_EMIT NotificationClosed(id, 3); }

    // Qt D-Bus sends the return value as the first output argument and the reference parameters as
    // the following ones.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Varnulo tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifications");
    }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    uint m_lastID = 0;
};

} // namespace varnulo::test
