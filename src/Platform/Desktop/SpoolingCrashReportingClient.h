#pragma once

#include "App/CrashReportingClient.h"
#include "Diagnostics/SystemLogWriting.h"
#include "Support/ProgramFolders.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace varnulo {

// The crash-reporting client of this host. While started, fatal signals write a report into the
// spool folder (only async-signal-safe calls in the handler); each start turns the reports left
// by earlier runs into events, passes them through the before-send hook and posts them as JSON
// to the endpoint, removing each report once the endpoint accepted it.
class SpoolingCrashReportingClient final : public QObject, public CrashReportingClient {
    Q_OBJECT
public:
    // `systemLog` hears, once, that the endpoint cannot be used.
    explicit SpoolingCrashReportingClient(QString spoolDirectory, std::shared_ptr<SystemLogWriting> systemLog = nullptr,
                                          QObject* parent = nullptr);
    ~SpoolingCrashReportingClient() override;

    // "CrashReports" in the program's state folder.
    static QString defaultSpoolDirectory(const ProgramFolders& folders);

    void start(const CrashReportingOptions& options) override;
    // The user's opt-out: also deletes the reports waiting in the spool.
    void close() override;

    bool isStarted() const { return m_started; }
    bool handlersInstalled() const;
    const QString& spoolDirectory() const { return m_spoolDirectory; }
    QStringList pendingReports() const;
    int sendsInFlight() const { return m_inFlight; }

    // The event that a spooled report stands for (before the hook runs).
    static std::optional<CrashEvent> eventFromReport(const QByteArray& report, const QString& fileName);

Q_SIGNALS:
    // After each delivery attempt of a spooled report.
    void reportDelivered(const QString& fileName, bool accepted);

private:
    void sendPendingReports();
    void installHandlers();
    void uninstallHandlers();

    QString m_spoolDirectory;
    CrashReportingOptions m_options;
    bool m_started = false;
    int m_inFlight = 0;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<SystemLogWriting> m_systemLog;
    bool m_reportedUnusableEndpoint = false;
};

} // namespace varnulo
