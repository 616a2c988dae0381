// The engine classes of the chain selectors, the note-effect layer and the
// drum pads: node creation, the effect selector's chain input buffers and
// the choke table.
#include "engine/model/core/devices/DrumPads.h"
#include "engine/model/core/devices/EffectSelector.h"
#include "engine/model/core/devices/InstrumentSelector.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NoteEffectLayer.h"
#include "engine/model/core/devices/NoteEffectSelector.h"

#include "engine/nodes/devices/ChainSelectorNodes.h"
#include "engine/nodes/devices/DrumPadsNode.h"

#include "zorva_core/DrumChoke.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <memory>

namespace zrv::core {

// ---- the selectors and the layer

engine::EngineNodePtr EffectSelector::createNode() { return std::make_unique<EffectSelectorNode>(*this); }

void EffectSelector::insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index)
{
    // Goes through the helper shared for container inputs instead of calling the base insertion
    // directly.
    insertWithContainerInput(item, index);
}

engine::EngineNodePtr InstrumentSelector::createNode() { return std::make_unique<InstrumentSelectorNode>(*this); }

engine::EngineNodePtr NoteEffectSelector::createNode() { return std::make_unique<NoteEffectSelectorNode>(*this); }

engine::EngineNodePtr NoteEffectLayer::createNode() { return std::make_unique<NoteEffectLayerNode>(*this); }

// ---- DrumPads

engine::EngineNodePtr DrumPads::createNode() { return std::make_unique<DrumPadsNode>(*this); }

// Builds the table afresh from the current chokes and compares its size with the number of chokes
// present. For example, 3 chokes of which one has key 130 give a table of 2, and 2 < 3 triggers
// the report.
ChokeTable DrumPads::chokeTable()
{
    ChokeTable table = buildChokeTable(*this);
    uint64_t chokes = 0;
    // Null entries are not counted, so an empty slot alone does not trigger the report.
    for (uint64_t i = 0; i < getChokeCount(); ++i)
        chokes += getChoke(i) != nullptr ? 1u : 0u;
    if (table.size() < chokes && !mSkippedChokeReported) {
        // Set before reporting, so that later rebuilds, which happen at each choke edit, do not
        // repeat the message.
        mSkippedChokeReported = true;
        base::core::report(base::core::String("DrumPads: chokes with a key outside 0-127 are ignored"));
    }
    return table;
}

void DrumPads::sendChokeTable()
{
    // Without a node no table is built, so skipped chokes are not reported from here either.
    if (getNode() == nullptr)
        return;
    // The message owns a complete new table, not a difference from the last one, so the node needs
    // no knowledge of which choke changed.
    sendMessageToNode(
        drum_pads_messages::kChokeTableMessage,
        engine::ArgumentsPtr(new DrumPadsNode::ChokeTableArguments(std::make_unique<ChokeTable>(chokeTable()))));
}

void DrumPads::insertChoke(::zrv::core::DrumChoke* item, uint64_t index)
{
    // The base must update the list first, because sendChokeTable reads the chokes back from it;
    // the other order would post a table without the new item.
    DrumPadsBase::insertChoke(item, index);
    sendChokeTable();
}

void DrumPads::removeChoke(::zrv::core::DrumChoke* item, uint64_t index, bool deleted)
{
    // Removed before the table is rebuilt, or the removed choke would still be in it.
    DrumPadsBase::removeChoke(item, index, deleted);
    sendChokeTable();
}

void DrumPads::removeAllChokes()
{
    DrumPadsBase::removeAllChokes();
    sendChokeTable(); // an empty table: nothing chokes any more
}

void DrumPads::insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index)
{
    DrumPadsBase::insertNestedDeviceChain(item, index);
    // The pad is inserted whatever its key; the test only decides on the report. Keys -1 and 128
    // are reported, 0 and 127 pass, and a null item is skipped.
    if (item != nullptr && (item->getPlayNote() < 0 || item->getPlayNote() >= kNoteKeyCount) &&
        !mUnplayablePadReported) {
        mUnplayablePadReported = true;
        base::core::report(base::core::String("DrumPads: a pad whose play_note lies outside 0-127 is never played"));
    }
}

} // namespace zrv::core
