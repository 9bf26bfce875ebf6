// The desktop numbers file: whatever the loader takes, the writer writes back within the read
// limit, and it reads back equal.
#include "FuzzSupport.h"
#include "Platform/X11/X11DesktopNumbering.h"

#include <QSet>

#include <exception>

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X11DesktopNumbering::Numbers numbers;
    try {
        numbers = X11DesktopNumbering::decode(fuzzBytes(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    // More names than are remembered may stand in the file: those the configuration holds stay.
    QSet<quint64> taken;
    for (auto it = numbers.numbers.cbegin(); it != numbers.numbers.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty() && it.key().size() <= X11DesktopNumbering::maximumNameLength);
        FUZZ_CHECK(it.value() >= 1 && it.value() < numbers.nextNumber);
        taken.insert(it.value());
    }
    for (auto it = numbers.positions.cbegin(); it != numbers.positions.cend(); ++it) {
        FUZZ_CHECK(it.key() < X11DesktopNumbering::maximumPositions);
        FUZZ_CHECK(it.value() >= 1 && it.value() < numbers.nextNumber);
        taken.insert(it.value());
    }
    FUZZ_CHECK(taken.size() == numbers.numbers.size() + numbers.positions.size());
    const QByteArray written = X11DesktopNumbering::encode(numbers);
    FUZZ_CHECK(written.size() <= X11DesktopNumbering::maximumStateFileSize);
    const X11DesktopNumbering::Numbers readBack = X11DesktopNumbering::decode(written);
    FUZZ_CHECK(readBack == numbers);
    FUZZ_CHECK(X11DesktopNumbering::encode(readBack) == written);
    return 0;
}
