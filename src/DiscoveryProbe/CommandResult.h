#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace varnulo {

// What one probe command did.
struct CommandResult {
    static constexpr int maximumShownCharacters = 1200;

    QString label;
    QString executable;
    QStringList arguments;
    // None when the program could not be started or was never seen to end.
    std::optional<qint32> exitCode;
    bool launched = true;
    bool timedOut = false;
    QString stdout;
    QString stderr;
    double duration = 0.0;

    // The result's output line.
    QString logDescription() const;

    // Trimmed, newlines as a backslash and n, cut after 1200 characters.
    static QString preparedOutput(const QString& text);
    // The arguments as a bracketed list of quoted, escaped texts.
    static QString describeArguments(const QStringList& arguments);
};

} // namespace varnulo
