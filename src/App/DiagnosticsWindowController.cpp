/*
 * A window controller that shows the warning and error entries of the last seven days from the
 * diagnostics logger. It also copies that span's exported log text to the clipboard and opens the
 * support page. Its widgets are children of the owned top-level window m_window. Button clicks
 * start detached coroutines that hold the controller only through QPointer and check it after each
 * await, so a controller destroyed mid-load is never touched. showWindow runs the didShow and
 * afterDidShow hooks and then refreshes; an event filter reports window closes through didClose.
 */
#include "App/DiagnosticsWindowController.h"

#include "Diagnostics/DiagnosticTextLine.h"
#include "Support/Detach.h"
#include "Support/Error.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

namespace varnulo {

namespace {

// Seven days in seconds (7 × 24 × 3600), matching the "7 days" texts shown to the user.
constexpr qint64 spanSeconds = 604800;

// Recomputed on each call, so every refresh or copy covers the seven days before that moment.
QDateTime spanStart()
{
    return QDateTime::currentDateTimeUtc().addSecs(-spanSeconds);
}

} // namespace

DiagnosticsWindowController::DiagnosticsWindowController(std::shared_ptr<DiagnosticsLogging> diagnostics,
                                                         UrlOpener openUrl, QObject* parent)
    : QObject(parent)
    , m_diagnostics(std::move(diagnostics))
    , m_openUrl(std::move(openUrl))
    , m_window(std::make_unique<QWidget>())
{
    m_window->setWindowTitle(QStringLiteral("Varnulo Diagnostics"));
    m_window->resize(760, 480);
    // These widgets are parented to m_window and deleted with it; the QPointer members then read
    // null instead of dangling.
    m_textView = new QPlainTextEdit(m_window.get());
    m_statusLabel = new QLabel(QString(), m_window.get());
    m_privacyLabel = new QLabel(privacyText, m_window.get());
    m_privacyLabel->setWordWrap(true);
    buildLayout();
    // Lets close events of the window reach didClose; the filter is removed in the destructor.
    m_window->installEventFilter(this);
}

DiagnosticsWindowController::~DiagnosticsWindowController()
{
    // Runs before the members are destroyed, so deleting m_window afterwards cannot send events
    // into this controller's filter.
    m_window->removeEventFilter(this);
}

std::unique_ptr<AppWindow> DiagnosticsWindowController::make(std::shared_ptr<DiagnosticsLogging> diagnostics,
                                                             std::shared_ptr<UrlOpening> opener)
{
    // The lambda holds its own shared_ptr copy of the opener; with a null opener, Contact Support
    // does nothing.
    return std::make_unique<DiagnosticsWindowController>(std::move(diagnostics), [opener](const QUrl& url) {
        if (opener) {
            opener->openUrl(url);
        }
    });
}

void DiagnosticsWindowController::buildLayout()
{
    if (!m_window) {
        return;
    }
    auto* copyButton = new QPushButton(QStringLiteral("Copy Logs"), m_window.get());
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"), m_window.get());
    auto* supportButton = new QPushButton(QStringLiteral("Contact Support"), m_window.get());
    connect(copyButton, &QPushButton::clicked, this, &DiagnosticsWindowController::copyLogsAction);
    connect(refreshButton, &QPushButton::clicked, this, &DiagnosticsWindowController::refreshFromButton);
    connect(supportButton, &QPushButton::clicked, this, &DiagnosticsWindowController::contactSupport);

    // One line, cut at the end when it does not fit.
    m_statusLabel->setWordWrap(false);
    m_statusLabel->setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets the layout give the label less width than its text needs,
    // so a long error message does not widen the window.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QPalette palette = m_privacyLabel->palette();
    // The privacy note is drawn in the placeholder text colour at 85% of the application font
    // size.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_privacyLabel->setPalette(palette);
    QFont smallFont = QGuiApplication::font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    m_privacyLabel->setFont(smallFont);

    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    mono.setWeight(QFont::Normal);
    m_textView->setFont(mono);
    m_textView->document()->setDocumentMargin(8);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addWidget(copyButton, 0, Qt::AlignVCenter);
    buttons->addWidget(refreshButton, 0, Qt::AlignVCenter);
    buttons->addWidget(supportButton, 0, Qt::AlignVCenter);
    // Stretch 1 gives the status label all spare width in the row, while the buttons keep their
    // natural width.
    buttons->addWidget(m_statusLabel, 1, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addSpacing(8);
    layout->addWidget(m_privacyLabel);
    layout->addSpacing(12);
    // Stretch 1 gives the log text all the height left below the buttons and the privacy note.
    layout->addWidget(m_textView, 1);
}

void DiagnosticsWindowController::showWindow()
{
    // The hooks run before the window is positioned and shown.
    if (didShow) {
        didShow();
    }
    if (afterDidShow) {
        afterDidShow();
    }
    // Centred on the primary screen's available area; with no primary screen, the window keeps its
    // current position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Every show reloads the entries, so reopening the window never shows stale text.
    refreshFromButton();
}

void DiagnosticsWindowController::close()
{
    m_window->close();
}

bool DiagnosticsWindowController::isVisible() const
{
    return m_window->isVisible();
}

QString DiagnosticsWindowController::windowTitle() const
{
    return m_window->windowTitle();
}

QSize DiagnosticsWindowController::size() const
{
    return m_window->size();
}

bool DiagnosticsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Reports the close but still returns the base handling, so the close itself is never
    // swallowed.
    if (watched == m_window.get() && event->type() == QEvent::Close && didClose) {
        didClose();
    }
    return QObject::eventFilter(watched, event);
}

void DiagnosticsWindowController::refreshFromButton()
{
    // The lambda is called at once with this. Its coroutine keeps only a QPointer, so it does
    // nothing if the controller is already gone.
    detach([](QPointer<DiagnosticsWindowController> self) -> QCoro::Task<> {
        if (self) {
            co_await self->refresh();
        }
    }(this));
}

void DiagnosticsWindowController::copyLogsAction()
{
    detach([](QPointer<DiagnosticsWindowController> self) -> QCoro::Task<> {
        if (self) {
            co_await self->copyLogs();
        }
    }(this));
}

QCoro::Task<> DiagnosticsWindowController::refresh()
{
    // The awaited call may finish after the controller is destroyed. The local shared_ptr keeps
    // the logger alive, and self is checked before any widget is touched.
    QPointer<DiagnosticsWindowController> self(this);
    auto diagnostics = m_diagnostics;
    QList<DiagnosticEntry> entries;
    try {
        entries = co_await diagnostics->entries(spanStart());
    } catch (...) {
        const QString description = describeCurrentException();
        if (self) {
            self->m_textView->setPlainText(QStringLiteral("Failed to load diagnostics: ") + description);
            self->m_statusLabel->setText(QStringLiteral("Diagnostics unavailable"));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    QStringList lines;
    // Only warnings and errors are listed and counted. For example, 3 warnings among 10 other
    // entries gives "3 recent warnings/errors".
    for (const DiagnosticEntry& entry : entries) {
        if (entry.level == DiagnosticLevel::warning || entry.level == DiagnosticLevel::error) {
            lines.append(displayLine(entry));
        }
    }
    // With no matching entry, the placeholder text is shown and the status reads "0 recent
    // warnings/errors".
    const QString text = lines.isEmpty()
                             ? QStringLiteral("No recent warnings or errors.\n\nKnown V1 limitations: Focus automation is "
                                              "deferred, fullscreen app Spaces are ignored, and Displays have separate "
                                              "Spaces disabled still needs final runtime validation.")
                             : lines.join(QLatin1Char('\n'));
    m_textView->setPlainText(text);
    m_statusLabel->setText(QString::number(lines.size()) + QStringLiteral(" recent warnings/errors"));
}

QCoro::Task<> DiagnosticsWindowController::copyLogs()
{
    QPointer<DiagnosticsWindowController> self(this);
    auto diagnostics = m_diagnostics;
    QString text;
    try {
        text = co_await diagnostics->exportText(spanStart());
    } catch (...) {
        const QString description = describeCurrentException();
        if (self) {
            self->m_statusLabel->setText(QStringLiteral("Copy failed: ") + description);
        }
        co_return;
    }
    // After a successful export, nothing is put on the clipboard if the controller was destroyed
    // while waiting.
    if (!self) {
        co_return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    m_statusLabel->setText(QStringLiteral("Copied last 7 days"));
}

void DiagnosticsWindowController::contactSupport()
{
    // Parsed in strict mode; only a valid http or https URL reaches the opener, so a malformed
    // address or an unset opener opens nothing.
    const QUrl url(supportAddress, QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http")) && m_openUrl) {
        m_openUrl(url);
    }
}

QString DiagnosticsWindowController::displayLine(const DiagnosticEntry& entry)
{
    return DiagnosticTextLine::format(entry, DiagnosticTextLine::TimeStyle::displayed);
}

} // namespace varnulo
