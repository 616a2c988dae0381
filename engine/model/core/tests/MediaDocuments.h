// testing/data/media-model.json, the document of the sample, file and
// sampler-resource tests: a test holder of a synth document (with its media
// manager and document state), a container and a simple file reference
// with their sample references, a sample handle, a checksum, file
// locations, a direct and a device item reference, and a multisample of one
// zone over one sample. Defaults are left out of the data.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace zrv::core_test::media {

inline std::string mediaModel()
{
    std::ifstream in(VANTOR_DOCUMENTS_DIR "/media-model.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The holder's objects by their index.
enum Held : uint64_t {
    kSynth,
    kContainer,
    kSimple,
    kHandle,
    kChecksum,
    kLocations,
    kDirect,
    kDeviceItem,
    kMultisample,
    kHeldCount
};

// Object ids of the link.
namespace ids {
constexpr int32_t kAudioFile = 30, kPrime = 31, kState = 32, kKick = 35, kSimple = 36, kSnare = 37;
constexpr int32_t kEmptyLocation = 42, kDirect = 43, kItem = 44, kMultisample = 45, kZone = 46, kSample = 47;
} // namespace ids

} // namespace zrv::core_test::media
