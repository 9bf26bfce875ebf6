// One line of a diagnostics day file: every entry read can be written and reads back equal.
#include "Diagnostics/DiagnosticEntry.h"
#include "FuzzSupport.h"

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto entry = decodeDiagnosticEntry(fuzzBytes(data, size));
    if (!entry) {
        return 0;
    }
    const QByteArray line = encodeDiagnosticEntry(*entry);
    FUZZ_CHECK(!line.contains('\n'));
    const auto readBack = decodeDiagnosticEntry(line);
    FUZZ_CHECK(readBack.has_value());
    FUZZ_CHECK(*readBack == *entry);
    FUZZ_CHECK(encodeDiagnosticEntry(*readBack) == line);
    return 0;
}
