// The window server's Space payload, given as a property list: the reader never crashes and
// numbers every Space of a display by its position.
#include "FuzzSupport.h"
#include "SpaceInventory/SkyLightClientError.h"
#include "SpaceInventory/SkyLightPayloadReader.h"
#include "SpaceInventory/SpacePlistReader.h"

using namespace varnulo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlistHolder root(SpacePlistReader::parsePropertyList(fuzzBytes(data, size)));
    try {
        const auto displays = SkyLightPayloadReader::readDisplays(static_cast<plist_t>(root.get()));
        for (const auto& display : displays) {
            for (qsizetype i = 0; i < display.spaces.size(); ++i) {
                FUZZ_CHECK(display.spaces.at(i).displayOrder == i + 1);
                FUZZ_CHECK(!display.spaces.at(i).uuid || !display.spaces.at(i).uuid->rawValue.isEmpty());
            }
        }
    } catch (const SkyLightClientError&) {
        FUZZ_CHECK(!root || !SkyLightPayloadReader::isArray(static_cast<plist_t>(root.get()))
                   || plist_array_get_size(static_cast<plist_t>(root.get())) > 0);
    }
    return 0;
}
