#pragma once

#include "App/AppWindow.h"
#include "App/UrlOpening.h"
#include "Diagnostics/DiagnosticsLogging.h"

#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace varnulo {

// The diagnostics window: the warnings and errors of the last seven days, Copy Logs (the whole
// log of those days as text) and Contact Support.
class DiagnosticsWindowController final : public QObject, public AppWindow {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    static inline const QString privacyText = QStringLiteral(
        "Diagnostics are stored locally and cover the last 7 days. Use Copy Logs when you want to share them with support.");
    static inline const QString supportAddress = QStringLiteral("https://varnulo.app/support");

    DiagnosticsWindowController(std::shared_ptr<DiagnosticsLogging> diagnostics, UrlOpener openUrl,
                                QObject* parent = nullptr);
    ~DiagnosticsWindowController() override;

    // The window over the logger, opening links through `opener` (none opens nothing).
    static std::unique_ptr<AppWindow> make(std::shared_ptr<DiagnosticsLogging> diagnostics,
                                           std::shared_ptr<UrlOpening> opener);

    // Centres the window, brings it to the front and starts a refresh.
    void showWindow() override;
    void close() override;
    bool isVisible() const override;
    QString windowTitle() const override;
    QSize size() const override;
    QCoro::Task<> refresh();
    QCoro::Task<> copyLogs();

    // Button actions; each returns at once.
    void copyLogsAction();
    void refreshFromButton();
    void contactSupport();

    static QString displayLine(const DiagnosticEntry& entry);

    QWidget* window() const { return m_window.get(); }
    QPlainTextEdit* textView() const { return m_textView; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* privacyLabel() const { return m_privacyLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();

    std::shared_ptr<DiagnosticsLogging> m_diagnostics;
    UrlOpener m_openUrl;
    std::unique_ptr<QWidget> m_window;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_privacyLabel;
};

} // namespace varnulo
