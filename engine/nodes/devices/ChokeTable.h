// The choke table of a drum-pads container: which pads a struck key chokes.
//
// Each choke names a source key and a destination key; when the source key
// is struck, the pad of the destination key receives a choke event. The
// table holds one pair per choke, both keys as note keys (bytes), sorted
// ascending by source, then by destination, so that the node finds a struck
// key's pairs by walking from the start and stops at the first larger
// source. The table is built whole on the model thread and handed over
// whole; the audio thread only reads it.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <vector>

namespace zrv::core {

class DrumPadsBase;

// One choke: striking source chokes the pad of destination.
struct ChokePair {
    uint8_t source;
    uint8_t destination;

    friend auto operator<=>(const ChokePair&, const ChokePair&) = default;
};

using ChokeTable = std::vector<ChokePair>;

// A choke's keys as the model holds them.
struct ChokeKeys {
    int32_t source;
    int32_t destination;
};

// Note keys run from 0 to kNoteKeyCount - 1.
inline constexpr int32_t kNoteKeyCount = 128;

// The table of the chokes: every choke whose keys are both note keys, sorted.
// A choke with a key outside 0-127 is left out rather than cut to its low 8
// bits, where it would alias another key (256 as 0, 300 as 44). Pure.
ChokeTable buildChokeTable(std::span<const ChokeKeys> chokes);
// The same over the container's chokes. Model thread.
ChokeTable buildChokeTable(const DrumPadsBase& pads);

} // namespace zrv::core
