/*
 * Checks CommandResult's one-line log form. logDescription shows the label, executable, quoted
 * arguments, the exit code or "launch-failed", the timedOut flag, the duration to milliseconds and
 * both prepared outputs, with "empty" standing for a blank one. preparedOutput trims the text,
 * writes newlines as "\n", keeps replacement characters and clips anything past 1200 UTF-16 units
 * without splitting a surrogate pair. describeArguments quotes each argument and escapes
 * backslashes, quotes and control characters.
 */
#include "DiscoveryProbe/CommandResult.h"

#include <gtest/gtest.h>

using namespace varnulo;

namespace {

// A fixed result whose duration, 0.12345 s, is shown as "0.123s".
CommandResult result(const QString& output, const QString& error, std::optional<qint32> exitCode = 0)
{
    CommandResult entry;
    entry.label = QStringLiteral("probe");
    entry.executable = QStringLiteral("/bin/sh");
    entry.arguments = {QStringLiteral("-c"), QStringLiteral("x")};
    entry.exitCode = exitCode;
    entry.stdout = output;
    entry.stderr = error;
    entry.duration = 0.12345;
    return entry;
}

} // namespace

TEST(CommandResult, LineShowsEveryField)
{
    // "word\n" is trimmed to "word", and the empty stderr is written as "empty".
    EXPECT_EQ(result(QStringLiteral("word\n"), QString(), 3).logDescription(),
              QStringLiteral("Command[probe] executable=/bin/sh args=[\"-c\", \"x\"] exit=3 timedOut=false duration=0.123s "
                             "stdout=word stderr=empty"));
    // No exit code together with launched = false is shown as "exit=launch-failed".
    CommandResult failed = result(QString(), QStringLiteral("No such file"), std::nullopt);
    failed.launched = false;
    EXPECT_EQ(failed.logDescription(), QStringLiteral("Command[probe] executable=/bin/sh args=[\"-c\", \"x\"] exit=launch-failed "
                                                      "timedOut=false duration=0.123s stdout=empty stderr=No such file"));
    CommandResult timedOut = result(QStringLiteral("shell-start"), QString(), 15);
    timedOut.timedOut = true;
    // A timed-out run still reports its exit code, 15 here, beside timedOut=true.
    EXPECT_TRUE(timedOut.logDescription().contains(QStringLiteral(" exit=15 timedOut=true ")));
}

TEST(CommandResult, OutputIsTrimmedJoinedAndClipped)
{
    struct Case {
        const char* name;
        QString input;
        QString shown;
    };
    const QString exactly(1200, QLatin1Char('a'));
    // With 1200 'a' the text is kept whole. One more character clips it to the first 1200 and
    // appends "...<clipped>".
    const std::vector<Case> cases{
        {"empty", QString(), QString()},
        {"only white space", QStringLiteral(" \n\t\n"), QString()},
        {"two lines", QStringLiteral("one\ntwo\n"), QStringLiteral("one\\ntwo")},
        {"exactly 1200", exactly, exactly},
        {"1201", exactly + QLatin1Char('b'), exactly + QStringLiteral("...<clipped>")},
        {"replacement characters kept", QString::fromUtf8("ok \xff\xfe end"), QString::fromUtf8("ok \xff\xfe end")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandResult::preparedOutput(c.input), c.shown) << c.name;
    }
    // A surrogate pair at the cut is never split.
    const QString emoji = QString(1199, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QLatin1Char('z');
    // 1199 'a' are followed by an emoji that takes two UTF-16 units, 1199 and 1200. A cut after
    // 1200 units would split the pair, so the cut falls back to 1199 units and the emoji and 'z'
    // are dropped.
    EXPECT_EQ(CommandResult::preparedOutput(emoji), QString(1199, QLatin1Char('a')) + QStringLiteral("...<clipped>"));
}

TEST(CommandResult, ArgumentsAreQuotedAndEscaped)
{
    struct Case {
        QStringList arguments;
        QString shown;
    };
    const std::vector<Case> cases{
        {{}, QStringLiteral("[]")},
        {{QStringLiteral("-e"), QStringLiteral("delay 5\nreturn \"done\"")},
         QStringLiteral("[\"-e\", \"delay 5\\nreturn \\\"done\\\"\"]")},
        {{QStringLiteral("back\\slash"), QStringLiteral("tab\t") + QChar(0x1B)}, QStringLiteral("[\"back\\\\slash\", \"tab\\t\\u{1B}\"]")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandResult::describeArguments(c.arguments), c.shown) << c.shown.toStdString();
    }
}
