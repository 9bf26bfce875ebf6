#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace varnulo {

// Gives a file that another program may still be writing the time to finish. An editor that saves
// in place cuts the file to nothing and writes the new text a moment later (a few hundred
// milliseconds for a large file or a slow disk), so a file found empty or unusable moments after
// it changed is looked at again once it has stopped changing: once its modification time (through
// links) lies at least `quietPeriod` back, or, whatever the file does, `longestWait` after the
// first look. A file whose last change is older is judged at once: the wait costs nothing when
// nothing is being written. Not thread-safe: one owner's thread uses it.
class FileSettling {
public:
    static constexpr std::chrono::milliseconds quietPeriod{500};
    static constexpr std::chrono::milliseconds longestWait{3000};

    // The first look at the file at `path`, found empty or unusable: the bound starts now.
    explicit FileSettling(QString path);

    // How long to wait before looking at the file again; none once it has been unchanged for the
    // quiet period (or there is nothing to look at) and once the bound has passed.
    std::optional<std::chrono::milliseconds> nextWait() const;

    // How much longer the file at `path` must stay unchanged to have been so for the quiet period;
    // zero once it has, and when no regular file is there (a FIFO or a folder is never half
    // written). A modification time ahead of the clock counts as a change just made.
    static std::chrono::milliseconds remainingQuiet(const QString& path);

private:
    QString m_path;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace varnulo
