#pragma once

#include "Automation/ActionStatus.h"
#include "Settings/CustomActionPreviewState.h"

#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace varnulo {

// The test run of a custom action's card: "Run", a busy indicator while the run goes on, and the
// last result (status, message, the first lines of each output stream), kept until the next run
// of the same action replaces it.
class CustomActionRunView final : public QWidget {
    Q_OBJECT
public:
    explicit CustomActionRunView(QWidget* parent = nullptr);

    static QString statusTitle(ActionStatus status);
    // The first four lines of a captured stream.
    static QString firstLines(const QString& text, int count = 4);

    void setPreviewState(const std::optional<CustomActionPreviewState>& state);

    QPushButton* runButton() const { return m_run; }
    QProgressBar* runProgress() const { return m_progress; }
    QWidget* resultBox() const { return m_resultBox; }
    QLabel* resultStatus() const { return m_status; }
    QLabel* resultMessage() const { return m_message; }
    QLabel* resultStdout() const { return m_stdout; }
    QLabel* resultStderr() const { return m_stderr; }

signals:
    void runRequested();

private:
    QWidget* makeResultBox();

    std::optional<CustomActionPreviewState> m_state;
    bool m_hasState = false;
    QPushButton* m_run = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_resultBox = nullptr;
    QLabel* m_statusSymbol = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_stdout = nullptr;
    QLabel* m_stderr = nullptr;
};

} // namespace varnulo
