// The configuration document: whatever reads, writes and reads back equal.
#include "Configuration/ConfigurationCoder.h"
#include "FuzzSupport.h"

#include <exception>

using namespace varnulo;

// Bytes the decoder rejects by throwing are skipped. Any accepted configuration must decode back
// equal after encoding, and encoding it again must give the same bytes, so encoding is stable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AppConfiguration configuration;
    try {
        configuration = ConfigurationCoder::decode(fuzzBytes(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    const QByteArray written = ConfigurationCoder::encode(configuration);
    const AppConfiguration readBack = ConfigurationCoder::decode(written);
    FUZZ_CHECK(readBack == configuration);
    FUZZ_CHECK(ConfigurationCoder::encode(readBack) == written);
    return 0;
}
