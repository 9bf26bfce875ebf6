#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// The probe's terminal side: commands one per line on standard input, and Ctrl+C (or a
// termination request, or the terminal hanging up). SIGPIPE is ignored. Standard input
// is taken over at construction and replaced by /dev/null, so the probe's child processes never
// read the commands meant for the probe.
class ProbeConsole : public QObject {
    Q_OBJECT
public:
    // Longer lines are cut to this many bytes.
    static constexpr int maximumLineBytes = 4096;

    explicit ProbeConsole(QObject* parent = nullptr);
    ~ProbeConsole() override;

    // Starts reading; end of input and interrupts are reported from then on.
    void start();
    // Stops reading.
    void stop();

signals:
    void commandLine(const QString& line);
    void endOfInput();
    void interrupted();

private:
    void readInput();
    void readSignal();

    int m_inputFd = -1;
    std::unique_ptr<QSocketNotifier> m_inputNotifier;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    QByteArray m_pending;
    bool m_inputEnded = false;
};
