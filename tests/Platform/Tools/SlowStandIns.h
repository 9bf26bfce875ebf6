#pragma once

#include "Automation/ToolPaths.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <ostream>

namespace varnulo::test {

// The stand-in programs in a private folder, as the application runs them (links beside a
// settings file naming a private simulated preferences file), except that the defaults tool is a
// wrapper: its writes (the Stage Manager script's) can be made slow or hung, and each of its reads
// notes when a write started earlier is still alive then. So a test sees whether a setting is ever
// read back, or reported, while something that changes it is still running. The osascript tool is
// a wrapper too, whose start can be made slow (as a loaded machine makes it) before the stand-in's
// own code runs.
class SlowStandIns {
public:
    enum class Write {
        fast,
        // Sleeps before it writes; ends on SIGTERM.
        slow,
        // Ignores SIGTERM and never writes by itself: only SIGKILL ends it.
        hung,
    };

    explicit SlowStandIns(std::chrono::milliseconds slowFor = std::chrono::milliseconds(2000));
    SlowStandIns(const SlowStandIns&) = delete;
    SlowStandIns& operator=(const SlowStandIns&) = delete;
    ~SlowStandIns();

    bool isValid() const { return m_valid; }
    QString directory() const { return m_root.path(); }
    ToolPaths paths() const;
    QString preferencesFile() const;

    // From now on, each defaults write is `write` (and is noted); none: plain writes, not noted.
    void setWrites(std::optional<Write> write) const;
    // From now on, each osascript run waits `delay` before the stand-in's own code runs; none: at once.
    void setStartDelay(std::optional<std::chrono::milliseconds> delay) const;
    // From now on, each osascript wrapper runs the stand-in as a child of its own and waits for it,
    // rather than becoming it: a stand-in that leads no process group, which the tie to the
    // wrapper's parent does not reach.
    void setWrapperStays(bool stays) const;
    // The osascript runs started so far.
    int osascriptsStarted() const;
    // Whether any osascript run (also one a staying wrapper started) or noted write is still running.
    bool anyAlive() const;
    // The writes noted so far.
    int writesStarted() const;
    // Whether a noted write is still running.
    bool writeAlive() const;
    // Each defaults read made while a noted write was still running.
    QStringList readsDuringAWrite() const;
    // GloballyEnabled of com.apple.WindowManager in the simulated preferences; none when absent.
    std::optional<bool> stageManager() const;
    // Writes a value through the real store, as a user would have set it.
    bool setStageManager(bool enabled) const;
    // A hard link of the built program `name` beside the stand-ins, so that it runs them.
    QString linkProgram(const QString& name) const;

    friend void PrintTo(Write write, std::ostream* out)
    {
        *out << (write == Write::fast ? "fast" : write == Write::slow ? "slow" : "hung");
    }

private:
    QString control(const QString& name) const;
    QTemporaryDir m_root;
    bool m_valid = false;
};

} // namespace varnulo::test
