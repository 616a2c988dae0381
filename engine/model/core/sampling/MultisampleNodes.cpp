/*
 * Chooses which zones of a multisample sound for a note and how loud each one is. A query enters
 * through the data object, which forwards it to the resource node's selectZones; that asks each
 * zone node for its match, its cells and its gain, and hands the sounding ones to the visitor.
 * Zone nodes copy their settings once in initialize and then follow messages. Round-robin choices
 * rest on stamps taken from the note counter, which become effective only at the next note that
 * does not hold the choice.
 */
#include "engine/model/core/sampling/MultisampleNodes.h"

#include "engine/model/core/sampling/MultisampleResource.h"
#include "engine/model/core/sampling/MultisampleZone.h"
#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "engine/graph/Arguments.h"

#include "base/core/object/Assert.h"

#include <algorithm>

namespace zrv::core {

namespace {

// Two ends in each of three dimensions: 2 * 2 * 2 cells.
constexpr uint32_t kCells = 8;

// The factors of one dimension: rising inside the lower band, falling
// inside the upper one. Widths below 0 count as 0.
float rise(int32_t v, int32_t lo, int32_t width) noexcept VANTOR_NONBLOCKING
{
    width = std::max(width, 0);
    // With lo 60 and width 3, keys 60, 61 and 62 give 0.25, 0.5 and 0.75, and 63 gives 1. Dividing
    // by width + 1 keeps the outermost value above 0, so a zone is still heard at its very edge.
    return v < lo + width ? static_cast<float>(v + 1 - lo) / static_cast<float>(width + 1) : 1.0f;
}

float fall(int32_t v, int32_t hi, int32_t width) noexcept VANTOR_NONBLOCKING
{
    width = std::max(width, 0);
    // Mirrors rise: with hi 64 and width 3, keys 62, 63 and 64 give 0.75, 0.5 and 0.25. A
    // neighbour rising from 62 with the same width has 0.25, 0.5 and 0.75 there, so the two
    // weights add up to 1.
    return v > hi - width ? static_cast<float>(hi + 1 - v) / static_cast<float>(width + 1) : 1.0f;
}

// 0 outside [lo, hi], 1 in the lower band, 2 in the upper band, 3 in the
// core.
uint32_t cellCode(int32_t v, int32_t lo, int32_t hi, int32_t lowWidth, int32_t highWidth) noexcept VANTOR_NONBLOCKING
{
    if (v < lo || v > hi)
        return 0;
    // The code is a bit set, bit 0 for the lower end and bit 1 for the upper, so the core's 3
    // means both. The lower band is tested first and wins where the two bands overlap.
    if (v < lo + std::max(lowWidth, 0))
        return 1;
    return v <= hi - std::max(highWidth, 0) ? 3 : 2;
}

} // namespace

// ---------------------------------------------------------------- zone node

MultisampleZoneNode::MultisampleZoneNode(MultisampleZone* zone) noexcept : EngineObjectNode(zone), mZone(zone) {}

MultisampleZoneNode::~MultisampleZoneNode() { delete mSampleNode; }

void MultisampleZoneNode::initialize()
{
    EngineObjectNode::initialize();
    // Both arrays must follow the order of Bound, because handleMessage uses message ids as
    // indices into them.
    const int32_t bounds[BOUNDS] = {mZone->getLowKey(),       mZone->getHighKey(),   mZone->getLowVelocity(),
                                    mZone->getHighVelocity(), mZone->getLowSelect(), mZone->getHighSelect()};
    const int32_t widths[BOUNDS] = {mZone->getLowKeyCf(),       mZone->getHighKeyCf(),   mZone->getLowVelocityCf(),
                                    mZone->getHighVelocityCf(), mZone->getLowSelectCf(), mZone->getHighSelectCf()};
    std::copy(std::begin(bounds), std::end(bounds), mBounds);
    std::copy(std::begin(widths), std::end(widths), mWidths);
    mParameters[0] = mZone->getZoneParameter1();
    mParameters[1] = mZone->getZoneParameter2();
    mParameters[2] = mZone->getZoneParameter3();
    mZoneLogic = mZone->zoneLogicValue();
    SingleSampleResourceNode* sample = mZone->provideResourceNode();
    // The zone may provide the very node already held; deleting it then would leave a dangling
    // pointer.
    if (sample != mSampleNode) {
        delete mSampleNode;
        mSampleNode = sample;
    }
}

void MultisampleZoneNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (!arguments || arguments->getCount() < 1)
        return;
    // Ids 0-5 index the bounds directly and 6-11 the widths after subtracting BOUNDS, so id 8 sets
    // the width at LOW_VELOCITY.
    if (id >= 0 && id < BOUNDS)
        mBounds[id] = arguments->getInt(0);
    else if (id >= BOUNDS && id < 2 * BOUNDS)
        mWidths[id - BOUNDS] = arguments->getInt(0);
    else if (id == kZoneLogicMessage)
        mZoneLogic = arguments->getInt(0);
    else if (id >= kParameterMessage && id < kParameterMessage + 3)
        mParameters[id - kParameterMessage] = arguments->getDouble(0);
    else if (id == kResourceMessage)
        mSampleNode = static_cast<SingleSampleResourceNode*>(arguments->getPointer(0));
}

bool MultisampleZoneNode::matches(int32_t key, int32_t velocity, int32_t select) const noexcept VANTOR_NONBLOCKING
{
    return key >= mBounds[LOW_KEY] && key <= mBounds[HIGH_KEY] && velocity >= mBounds[LOW_VELOCITY] &&
           velocity <= mBounds[HIGH_VELOCITY] && select >= mBounds[LOW_SELECT] && select <= mBounds[HIGH_SELECT];
}

float MultisampleZoneNode::crossfadeGain(int32_t key, int32_t velocity,
                                         int32_t select) const noexcept VANTOR_NONBLOCKING
{
    if (!matches(key, velocity, select))
        return 0.0f;
    // The factors multiply, so a key factor of 0.5 and a velocity factor of 0.75 with the rest at
    // 1 give 0.375.
    return fall(velocity, mBounds[HIGH_VELOCITY], mWidths[HIGH_VELOCITY]) *
           rise(velocity, mBounds[LOW_VELOCITY], mWidths[LOW_VELOCITY]) *
           fall(key, mBounds[HIGH_KEY], mWidths[HIGH_KEY]) * rise(key, mBounds[LOW_KEY], mWidths[LOW_KEY]) *
           fall(select, mBounds[HIGH_SELECT], mWidths[HIGH_SELECT]) *
           rise(select, mBounds[LOW_SELECT], mWidths[LOW_SELECT]);
}

uint32_t MultisampleZoneNode::coveredCells(int32_t key, int32_t velocity,
                                           int32_t select) const noexcept VANTOR_NONBLOCKING
{
    const uint32_t keyCode = cellCode(key, mBounds[LOW_KEY], mBounds[HIGH_KEY], mWidths[LOW_KEY], mWidths[HIGH_KEY]);
    const uint32_t velocityCode = cellCode(velocity, mBounds[LOW_VELOCITY], mBounds[HIGH_VELOCITY],
                                           mWidths[LOW_VELOCITY], mWidths[HIGH_VELOCITY]);
    const uint32_t selectCode =
        cellCode(select, mBounds[LOW_SELECT], mBounds[HIGH_SELECT], mWidths[LOW_SELECT], mWidths[HIGH_SELECT]);
    uint32_t cells = 0;
    for (uint32_t i = 0; i < kCells; ++i) {
        // Bits 0, 1 and 2 of the cell number pick the lower or upper end for key, velocity and
        // select. A note in the lower key band and the core of the others has codes 1, 3, 3 and
        // covers cells 0, 2, 4 and 6 (0x55); in the upper key band it covers the odd ones (0xAA).
        // The two sets share no cell, so such zones do not compete.
        const bool covered = ((keyCode >> (i & 1)) & 1) && ((velocityCode >> ((i >> 1) & 1)) & 1) &&
                             ((selectCode >> ((i >> 2) & 1)) & 1);
        if (covered)
            cells |= 1u << i;
    }
    return cells;
}

// ---------------------------------------------------------------- data

void MultisampleResourceData::forEachSample(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                                            const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING
{
    if (mNode)
        mNode->selectZones(key, velocity, select, holdRoundRobin, visit);
}

// ---------------------------------------------------------------- resource node

MultiSampleResourceNode::MultiSampleResourceNode(MultisampleResource* resource) noexcept
    : SamplerResourceNode(resource), mResource(resource)
{
}

MultiSampleResourceNode::~MultiSampleResourceNode()
{
    // The data object is reference counted and may outlive this node, so its raw pointer back is
    // cleared.
    if (mData)
        mData->forgetNode();
}

void MultiSampleResourceNode::initialize()
{
    SamplerResourceNode::initialize();
    addChildrenFromRelationship(kZoneContainer, mResource->zonesRelationship());
    base::core::SmartPtr<MultisampleResourceData> data(new MultisampleResourceData(this));
    // A holder of the earlier data object would otherwise go on selecting through it.
    if (mData)
        mData->forgetNode();
    mData = std::move(data);
}

NodeChildContainerBase* MultiSampleResourceNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == kZoneContainer ? &mZones : nullptr;
}

MultisampleZoneNode* MultiSampleResourceNode::getZone(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<MultisampleZoneNode*>(mZones.at(index));
}

void MultiSampleResourceNode::unknownChildType(int line) noexcept
{
    const base::core::RealtimeChecksOff report; // the engine ends here
    base::core::abortWithMessage(base::core::String("Illegal state: Unknown child type"), "multisampleresource", line);
}

void MultiSampleResourceNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                                       uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kZoneContainer)
        unknownChildType(85);
    SamplerResourceNode::addChild(containerIndex, child, position);
    // Pending stamps name zones by list position. After an insert at 0, a stamp meant for zone 2
    // would land on the zone that was number 1.
    mPendingCount = 0;
}

void MultiSampleResourceNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                          uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kZoneContainer)
        unknownChildType(98);
    SamplerResourceNode::removeChild(containerIndex, child, position);
    mPendingCount = 0;
}

void MultiSampleResourceNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kZoneContainer)
        unknownChildType(98);
    SamplerResourceNode::clearChildren(containerIndex);
    mPendingCount = 0;
}

void MultiSampleResourceNode::play(MultisampleZoneNode& zone, uint32_t index, int32_t key, int32_t velocity,
                                   int32_t select, const SampleVisitor& visit) const noexcept VANTOR_NONBLOCKING
{
    // Relies on the caller having found the zone playable: the sample node is used here without a
    // null check.
    visit(SoundingSample{zone.getSampleNode()->getData(), zone.crossfadeGain(key, velocity, select),
                         zone.getParameter(0), zone.getParameter(1), zone.getParameter(2),
                         static_cast<int32_t>(index)});
}

void MultiSampleResourceNode::selectZones(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                                          const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING
{
    const uint32_t count = mZones.size();
    // A held choice leaves counter and stamps as they were, so the same round-robin zones win
    // again while the zones and the note's values stay the same.
    if (holdRoundRobin == 0) {
        ++mNoteCounter;
        for (uint32_t i = 0; i < mPendingCount; ++i) {
            const PendingStamp& pending = mPending[i];
            // Positions outside the current list are skipped.
            if (pending.zoneIndex >= 0 && pending.zoneIndex < count)
                getZone(static_cast<uint32_t>(pending.zoneIndex))->setStamp(pending.stamp);
        }
        mPendingCount = 0;
    }
    const int32_t now = mNoteCounter;
    int32_t minimum[kCells];
    bool taken[kCells] = {};
    // Stamps come from the counter and so do not exceed now, which makes it a fitting start for
    // the minimum.
    std::fill(std::begin(minimum), std::end(minimum), now);

    // A zone sounds only with a sample node that has data.
    const auto playable = [&](const MultisampleZoneNode& zone) noexcept VANTOR_NONBLOCKING {
        return zone.getSampleNode() && zone.getSampleNode()->getData() && zone.matches(key, velocity, select);
    };

    // The first pass plays the always_play zones and finds the oldest stamp in each cell. It must
    // see the whole list before any round_robin zone can be judged, hence the second pass.
    for (uint32_t i = 0; i < count; ++i) {
        MultisampleZoneNode& zone = *getZone(i);
        if (!playable(zone))
            continue;
        if (zone.getZoneLogic() == MultisampleZoneNode::kAlwaysPlay) {
            play(zone, i, key, velocity, select, visit);
            zone.setStamp(now);
        } else if (zone.getZoneLogic() == MultisampleZoneNode::kRoundRobin) {
            const uint32_t cells = zone.coveredCells(key, velocity, select);
            for (uint32_t c = 0; c < kCells; ++c)
                if (cells & (1u << c))
                    minimum[c] = std::min(minimum[c], zone.getStamp());
        }
    }

    for (uint32_t i = 0; i < count; ++i) {
        MultisampleZoneNode& zone = *getZone(i);
        if (zone.getZoneLogic() != MultisampleZoneNode::kRoundRobin || !playable(zone))
            continue;
        const uint32_t cells = zone.coveredCells(key, velocity, select);
        // A zone sounds only if it holds the oldest stamp in every cell it covers and no earlier
        // zone took one of them. Take zones A and B with equal ranges and stamps 0: note 1 plays
        // A, as B finds its cells taken; note 2 first stamps A with 1, so the minimum 0 picks B;
        // note 3 stamps B with 2 and returns to A.
        bool free = true;
        for (uint32_t c = 0; c < kCells && free; ++c)
            if (cells & (1u << c))
                free = !taken[c] && minimum[c] == zone.getStamp();
        if (!free)
            continue;
        for (uint32_t c = 0; c < kCells; ++c)
            if (cells & (1u << c))
                taken[c] = true;
        play(zone, i, key, velocity, select, visit);
        // The stamp waits here rather than going to the zone, so that a following held query still
        // sees the old stamps.
        if (mPendingCount < kMaxPendingStamps)
            mPending[mPendingCount++] = PendingStamp{i, now};
    }
}

} // namespace zrv::core
