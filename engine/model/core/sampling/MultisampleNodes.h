// The nodes of a multisample resource and its zones, the multisample's data
// object, and the zone selection for a note.
//
// A zone maps a closed range of keys, velocities and selects to one
// single-sample resource, with crossfade bands of given widths inside each
// end of each range. For a note, every matching always_play zone sounds;
// among matching round_robin zones the least recently played alternative
// sounds (ties to the first in list order). Alternatives are told apart by
// the crossfade cells they cover (coveredCells): two neighbouring zones that
// overlap only in their crossfade bands cover different cells and both
// sound, each with its weight (crossfadeGain).
//
// Zone messages (audio thread, between blocks):
//   0-5   int32 low/high key, low/high velocity, low/high select
//   6-11  int32 crossfade widths in the same order (negative ones count as 0)
//   12    int32 zone logic (0 always_play, 1 round_robin; others never play)
//   13-15 double zone parameters 1-3
//   16    object: the SingleSampleResourceNode of the zone's resource, or
//         null (the pointer is replaced, the old node is not deleted here)
// Other ids are ignored. The zone node owns the sample node it holds at its
// deletion.
//
// The resource node keeps its zones in child container 0 (owned) and the
// round-robin state: a note counter and the stamps chosen for the last note,
// written when the next note that does not hold the choice starts. Inserting
// or removing a zone forgets those pending stamps.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/model/core/sampling/SamplerResourceNode.h"

#include <cstdint>

namespace zrv::core {

class MultisampleResource;
class MultisampleZone;
class MultiSampleResourceNode;
class SingleSampleResourceNode;

class alignas(64) MultisampleZoneNode final : public EngineObjectNode {
public:
    static constexpr int32_t kZoneLogicMessage = 12;
    static constexpr int32_t kParameterMessage = 13; // 13-15
    static constexpr int32_t kResourceMessage = 16;

    // Zone logic values.
    static constexpr int32_t kAlwaysPlay = 0;
    static constexpr int32_t kRoundRobin = 1;

    // One bound per dimension and end, in message order.
    enum Bound : int32_t { LOW_KEY, HIGH_KEY, LOW_VELOCITY, HIGH_VELOCITY, LOW_SELECT, HIGH_SELECT, BOUNDS };

    explicit MultisampleZoneNode(MultisampleZone* zone) noexcept;
    // Deletes the sample node it holds. Model thread.
    ~MultisampleZoneNode() override;

    // Copies the zone's settings and takes its resource's node (made when
    // it has none). Model thread, before the node joins the graph.
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // Whether key, velocity and select lie in the three closed ranges.
    bool matches(int32_t key, int32_t velocity, int32_t select) const noexcept VANTOR_NONBLOCKING;
    // The crossfade weight for the note: 0 outside the ranges, else the
    // product of the rising and falling factors of the three dimensions.
    float crossfadeGain(int32_t key, int32_t velocity, int32_t select) const noexcept VANTOR_NONBLOCKING;
    // The crossfade cells (bits 0-7) the note falls into.
    uint32_t coveredCells(int32_t key, int32_t velocity, int32_t select) const noexcept VANTOR_NONBLOCKING;

    SingleSampleResourceNode* getSampleNode() const noexcept VANTOR_NONBLOCKING { return mSampleNode; }
    int32_t getBound(Bound bound) const noexcept VANTOR_NONBLOCKING { return mBounds[bound]; }
    // The crossfade width at the bound's end of its range.
    int32_t getWidth(Bound bound) const noexcept VANTOR_NONBLOCKING { return mWidths[bound]; }
    int32_t getZoneLogic() const noexcept VANTOR_NONBLOCKING { return mZoneLogic; }
    double getParameter(int32_t index) const noexcept VANTOR_NONBLOCKING { return mParameters[index]; }
    int32_t getStamp() const noexcept VANTOR_NONBLOCKING { return mStamp; }
    void setStamp(int32_t stamp) noexcept VANTOR_NONBLOCKING { mStamp = stamp; }

private:
    MultisampleZone* mZone;
    SingleSampleResourceNode* mSampleNode = nullptr;
    int32_t mBounds[BOUNDS] = {0, 127, 1, 127, 0, 127};
    int32_t mWidths[BOUNDS] = {};
    int32_t mStamp = 0;
    double mParameters[3] = {};
    int32_t mZoneLogic = kAlwaysPlay;
};

// Holds only its node; the selection is the node's.
class MultisampleResourceData final : public SamplerResourceData {
public:
    explicit MultisampleResourceData(MultiSampleResourceNode* node) noexcept : mNode(node) {}

    // The zone selection of the node (MultiSampleResourceNode::selectZones);
    // nothing once the node is gone.
    void forEachSample(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                       const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING override;
    using SamplerResourceData::forEachSample;

    MultiSampleResourceNode* getNode() const noexcept VANTOR_NONBLOCKING { return mNode; }
    void forgetNode() noexcept VANTOR_NONBLOCKING { mNode = nullptr; }

private:
    MultiSampleResourceNode* mNode;
};

class MultiSampleResourceNode final : public SamplerResourceNode {
public:
    static constexpr uint32_t kZoneContainer = 0;
    static constexpr uint32_t kMaxPendingStamps = 64;

    struct PendingStamp {
        int64_t zoneIndex;
        int32_t stamp;
    };

    explicit MultiSampleResourceNode(MultisampleResource* resource) noexcept;
    // Its zones go with it (owned container). Model thread.
    ~MultiSampleResourceNode() override;

    // Adds the nodes of the current zones, then makes the data object
    // (replacing an earlier one). Model thread, before the node joins the
    // graph.
    void initialize() override;

    SamplerResourceData* getResourceData() const noexcept VANTOR_NONBLOCKING override { return mData.get(); }
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    // Child edits of container 0; they forget the pending stamps. Any other
    // container is an internal error that ends the engine.
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    // Calls visit for every zone that sounds for the note (see above).
    // Audio thread.
    void selectZones(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                     const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING;

    uint32_t getZoneCount() const noexcept VANTOR_NONBLOCKING { return mZones.size(); }
    MultisampleZoneNode* getZone(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    int32_t getNoteCounter() const noexcept VANTOR_NONBLOCKING { return mNoteCounter; }
    uint32_t getPendingStampCount() const noexcept VANTOR_NONBLOCKING { return mPendingCount; }
    const PendingStamp& getPendingStamp(uint32_t index) const noexcept VANTOR_NONBLOCKING { return mPending[index]; }

private:
    [[noreturn]] static void unknownChildType(int line) noexcept;
    void play(MultisampleZoneNode& zone, uint32_t index, int32_t key, int32_t velocity, int32_t select,
              const SampleVisitor& visit) const noexcept VANTOR_NONBLOCKING;

    MultisampleResource* mResource;
    base::core::SmartPtr<MultisampleResourceData> mData;
    OwnedNodeChildContainerBase mZones;
    int32_t mNoteCounter = 0;
    PendingStamp mPending[kMaxPendingStamps] = {};
    uint32_t mPendingCount = 0;
};

} // namespace zrv::core
