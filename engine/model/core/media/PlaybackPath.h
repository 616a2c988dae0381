// A playback path names an audio file for the engine and may end in a
// question mark and a decimal number, the place in the file that the media
// manager reads it from ("take.wav?4096"). The number is handed on as it
// stands; what it means is the media manager's.
//
// Linux file names may contain question marks, so the text is split only
// where the text after its last question mark is an optional minus and
// digits; any other text is a path alone, at 0 ("take?1.wav", "a.wav?",
// "a.wav? 7"). A number that is negative or does not fit a signed 64-bit
// value names no place in a file: the split is refused, and the caller
// acquires nothing for it. Any thread; allocates the path.
#pragma once

#include "base/core/text/String.h"

#include <cstdint>
#include <optional>

namespace engine {
class MediaItemReferrer;
} // namespace engine

namespace zrv::core {

struct PlaybackPath {
    ::base::core::String path;
    int64_t offset = 0;
};

// The file path and the number of a playback path, or nothing when its
// number is negative or too large.
std::optional<PlaybackPath> splitPlaybackPath(const ::base::core::String& text);

// A new reference to the process media manager's item of the split path;
// null for an empty text and for a refused split, which is reported with
// who (the class asking) in front, as is a last question mark followed by
// no number. Model thread.
engine::MediaItemReferrer* acquirePlaybackPath(const ::base::core::String& text, const char* who);
// Keeps acquired in held, giving back the reference held before when it is
// another one. Model thread.
void replaceReferrer(engine::MediaItemReferrer*& held, engine::MediaItemReferrer* acquired);

} // namespace zrv::core
