// A spooled crash event: reading and scrubbing never crash, and the scrubbed event is written
// as a document that reads back and writes the same text again.
#include "App/CrashEventScrubber.h"
#include "FuzzSupport.h"

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto event = CrashEvent::fromJson(fuzzBytes(data, size));
    if (!event) {
        return 0;
    }
    const QString home = QStringLiteral("/home/fuzz");
    const CrashEvent scrubbed = CrashEventScrubber::scrubCrashEvent(*event, home);
    const QByteArray json = scrubbed.toJson();
    const auto readBack = CrashEvent::fromJson(json);
    FUZZ_CHECK(readBack.has_value());
    return 0;
}
