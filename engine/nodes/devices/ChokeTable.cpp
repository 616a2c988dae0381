/*
 * Turns chokes into byte pairs sorted for a front-to-back lookup; the overload for a pads
 * container copies the model's chokes into plain key pairs, skipping null ones, and hands them to
 * the first.
 */
#include "engine/nodes/devices/ChokeTable.h"

#include "zorva_core/DrumChoke.h"
#include "zorva_core/DrumPadsBase.h"

#include <algorithm>

namespace zrv::core {

namespace {

bool isNoteKey(int32_t key) { return key >= 0 && key < kNoteKeyCount; }

} // namespace

ChokeTable buildChokeTable(std::span<const ChokeKeys> chokes)
{
    ChokeTable table;
    table.reserve(chokes.size());
    for (const ChokeKeys& choke : chokes) {
        if (isNoteKey(choke.source) && isNoteKey(choke.destination))
            table.push_back({static_cast<uint8_t>(choke.source), static_cast<uint8_t>(choke.destination)});
    }
    // Equal pairs are kept: two chokes from 36 to 38 end up side by side.
    std::sort(table.begin(), table.end());
    return table;
}

ChokeTable buildChokeTable(const DrumPadsBase& pads)
{
    std::vector<ChokeKeys> keys;
    keys.reserve(pads.getChokeCount());
    for (uint64_t i = 0; i < pads.getChokeCount(); ++i) {
        if (const DrumChoke* choke = pads.getChoke(i))
            keys.push_back({choke->getSrcKey(), choke->getDstKey()});
    }
    return buildChokeTable(keys);
}

} // namespace zrv::core
