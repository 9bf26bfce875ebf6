#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace varnulo {

// One child process to run. Paths are absolute file-system paths.
struct ProcessRequest {
    QString executablePath;
    QStringList arguments;
    // The child's complete environment; nothing of the application's own is added.
    QMap<QString, QString> environment;
    // Absent: the child keeps the application's working directory.
    std::optional<QString> workingDirectory;
    // Seconds; absent, zero or negative: no timeout.
    std::optional<double> timeout;
    // Bytes kept per stream; negative counts as 0.
    qint64 outputLimitBytes = 0;
    // The child leads a process group of its own and signals go to the whole group.
    bool useProcessGroup = false;
    // The child is killed when the application ends, from before it runs anything of its own:
    // for the application's own changes of the system. A user's action runs on.
    bool endWithParent = false;

    friend bool operator==(const ProcessRequest&, const ProcessRequest&) = default;
};

size_t qHash(const ProcessRequest& request, size_t seed = 0) noexcept;

} // namespace varnulo
