// The onboarding demo's state file: whatever is read writes back small enough to be read again,
// and reads back equal.
#include "FuzzSupport.h"
#include "Onboarding/OnboardingSpaceDemoStateFile.h"

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto state = OnboardingSpaceDemoStateFile::decode(fuzzBytes(data, size));
    if (!state) {
        return 0;
    }
    const QByteArray written = OnboardingSpaceDemoStateFile::encode(*state);
    FUZZ_CHECK(written.size() <= OnboardingSpaceDemoStateFile::maximumSize);
    const auto readBack = OnboardingSpaceDemoStateFile::decode(written);
    FUZZ_CHECK(readBack && *readBack == *state);
    FUZZ_CHECK(OnboardingSpaceDemoStateFile::encode(*readBack) == written);
    return 0;
}
