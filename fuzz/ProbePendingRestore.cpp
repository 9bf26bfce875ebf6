// The discovery probe's pending-restore record: only the probe's own toggles with a Boolean are
// ever taken from it, and what is written back reads back the same.
#include "DiscoveryProbe/PendingRestoreRecord.h"
#include "DiscoveryProbe/ProbeToggle.h"
#include "FuzzSupport.h"

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto contents = PendingRestoreRecord::decode(fuzzBytes(data, size));
    if (!contents) {
        return 0;
    }
    for (const PendingRestoreRecord::Entry& entry : contents->entries) {
        FUZZ_CHECK(ProbeToggle::named(entry.name) != nullptr);
    }
    const QByteArray written = PendingRestoreRecord::encode(contents->entries);
    FUZZ_CHECK(written.size() <= PendingRestoreRecord::maximumSize);
    const auto readBack = PendingRestoreRecord::decode(written);
    FUZZ_CHECK(readBack && readBack->entries == contents->entries && readBack->unreadable.isEmpty());
    return 0;
}
