// The stand-ins' parsers: osascript's script forms and defaults' arguments, over a private
// simulated preferences store. Input: first byte picks the tool, the rest are arguments
// separated by line feeds. An integer that defaults accepts reads back as the same integer.
#include "FuzzSupport.h"
#include "Platform/Tools/DefaultsStandIn.h"
#include "Platform/Tools/OsascriptStandIn.h"
#include "Platform/Tools/SimulatedPreferencesStore.h"

#include <QTemporaryDir>

using namespace varnulo;

namespace {

// The result of one DefaultsStandIn run: its exit status and the text written to each of its two
// streams.
struct Output {
    int status = 0;
    QString out;
    QString err;
};

// Runs DefaultsStandIn::run with streams backed by the QStrings in Output. The streams are flushed
// before returning because QTextStream buffers, and the strings would otherwise miss the tail of
// the output.
Output runDefaults(const QStringList& arguments, SimulatedPreferencesStore& store)
{
    Output output;
    QTextStream out(&output.out);
    QTextStream err(&output.err);
    output.status = DefaultsStandIn::run(arguments, store, out, err);
    out.flush();
    err.flush();
    return output;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    if (size == 0 || !folder.isValid()) {
        return 0;
    }
    SimulatedPreferencesStore store(folder.filePath(QStringLiteral("prefs.json")));
    // Removes any prefs.json left by an earlier input, so no input sees values written by the one
    // before it.
    QFile::remove(store.path());
    // Only the low bit of the first byte picks the tool: odd runs OsascriptStandIn and even runs
    // DefaultsStandIn. For example, 0x03 runs osascript and 0x02 runs defaults.
    const bool osascript = data[0] & 1;
    const QStringList arguments = QString::fromUtf8(fuzzBytes(data + 1, size - 1)).split(QLatin1Char('\n'));
    if (osascript) {
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        // Lets the osascript parser run defaults commands against the same store, converting each
        // Output into its CommandOutcome.
        auto defaults = [&store](const QStringList& defaultsArguments) {
            const Output result = runDefaults(defaultsArguments, store);
            return OsascriptStandIn::CommandOutcome{result.status, result.out, result.err};
        };
        // For osascript only the absence of a crash is checked; its output is discarded.
        OsascriptStandIn::run(arguments, store, defaults, out, err);
        return 0;
    }
    const Output written = runDefaults(arguments, store);
    // Round trip: after a successful "write domain key -int N" with exactly five arguments, "read
    // domain key" must succeed and print N in canonical form. For example, if "007" is accepted,
    // it must read back as "7" followed by a line feed.
    if (written.status == 0 && arguments.size() == 5 && arguments.at(0) == QLatin1String("write")
        && (arguments.at(3) == QLatin1String("-int") || arguments.at(3) == QLatin1String("-integer"))) {
        bool ok = false;
        const qint64 number = arguments.at(4).toLongLong(&ok);
        // Whatever defaults accepted as an integer must also parse as a 64-bit integer here.
        FUZZ_CHECK(ok);
        const Output read = runDefaults({QStringLiteral("read"), arguments.at(1), arguments.at(2)}, store);
        FUZZ_CHECK(read.status == 0);
        FUZZ_CHECK(read.out == QString::number(number) + QLatin1Char('\n'));
    }
    return 0;
}
