/*
 * Once per block, merges the clip events and arrangement events of a track by time and turns them
 * into start, stop and locate commands for the automation chains of its lanes. The process method
 * fixes the order: beginLanes, then the merged events, then endLanes, and last the clip offsets
 * move on. Each event first updates the state shared by the lanes (current clips, offsets,
 * arrangement flag) and is then passed to the variant's hook, which calls the per-lane routing for
 * its lanes. A chain's playing flag per lane links the steps: it is raised with a Start and
 * lowered with a Stop, so later steps know which lanes still need either.
 */
#include "engine/nodes/values/AutomationLanesProcessor.h"

#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/values/AutomationLaneNode.h"

#include "engine/graph/TimeSignature.h"

#include <climits>

namespace zrv::core {

namespace {

using Kind = engine::ClipEventKind;

constexpr int32_t kindOf(Kind kind) noexcept { return static_cast<int32_t>(kind); }

// A command's buffer when it holds clip events, else none.
const engine::EventBufferBase* commandsOf(const engine::EventInport& inport) noexcept VANTOR_NONBLOCKING
{
    // A null result makes process treat the inport as having no events, so an unconnected inport
    // or one with records of another size is skipped.
    const engine::EventBufferBase* events = inport.buffer();
    return events != nullptr && events->getStride() == sizeof(engine::ClipEvent) ? events : nullptr;
}

// Builds the record sent to a chain's lane. Stop commands pass a null target, and playerIndex is
// not set here because the lane commands are told apart by lane, not by player.
engine::ClipEvent command(int32_t time, int64_t position, int64_t start, void* target,
                          const engine::TimeSignatureEntry& signature, Kind kind,
                          bool fromArrangement) noexcept VANTOR_NONBLOCKING
{
    engine::ClipEvent c;
    c.time = time;
    c.position = position;
    c.startPosition = start;
    c.target = target;
    c.timeSignature = signature;
    c.kind = kindOf(kind);
    c.fromArrangement = fromArrangement ? 1 : 0;
    return c;
}

} // namespace

// The pointer must have been an EngineNode pointer before it became void*, since the static_cast
// cannot check it. Null, a node that is not a note clip, and a clip whose content node is of
// another type all give null, so a Stop without a target may be passed in.
ClipContentTimelineNode* clipAutomationContainer(void* clipEventNode) noexcept VANTOR_NONBLOCKING
{
    auto* clip = dynamic_cast<NoteClipEventNode*>(static_cast<engine::EngineNode*>(clipEventNode));
    return clip != nullptr ? dynamic_cast<ClipContentTimelineNode*>(clip->contentNode()) : nullptr;
}

// ---- AutomationLanesProcessor

AutomationLanesProcessor::~AutomationLanesProcessor() = default;

engine::ProcessCallback AutomationLanesProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&AutomationLanesProcessor::process>(this);
}

engine::Inport* AutomationLanesProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Both inports are optional (canRunWithoutInport answers true), so process has to cope with
    // either of them having no buffer.
    switch (index) {
    case kClipEventsInport: return &mClipEvents;
    case kArrangementEventsInport: return &mArrangementEvents;
    default: return nullptr;
    }
}

void AutomationLanesProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Lanes are prepared before any event is routed, so a lane that joins late gets its Start at
    // time 0, ahead of the commands for this block's events.
    beginLanes(*time);
    const engine::EventBufferBase* clips = commandsOf(mClipEvents);
    const engine::EventBufferBase* arrangement = commandsOf(mArrangementEvents);
    uint16_t c = 0;
    uint16_t a = 0;
    for (;;) {
        const bool hasClip = clips != nullptr && c < clips->getCount();
        const bool hasArrangement = arrangement != nullptr && a < arrangement->getCount();
        if (!hasClip && !hasArrangement)
            break;
        // INT32_MAX only fills the gap when one side has run out; the choice below tests hasClip
        // and hasArrangement first, so it never decides the order.
        const int32_t tc = hasClip ? clips->timeAt(c) : INT32_MAX;
        const int32_t ta = hasArrangement ? arrangement->timeAt(a) : INT32_MAX;
        // The tie rule protects lane 0. With both events at 64, a launcher clip's Stop routed
        // after an ArrangementStart would stop the lane the arrangement had just taken. In the
        // same way, a LaunchPoint at 64 must follow an ArrangementStop at 64, or that stop would
        // silence the clip's automation.
        const bool clipFirst =
            hasClip && (!hasArrangement || tc < ta ||
                        (tc == ta && static_cast<const engine::ClipEvent*>(clips->at(c))->kind == kindOf(Kind::Stop)));
        if (clipFirst)
            handleClipEvent(*static_cast<const engine::ClipEvent*>(clips->at(c++)), *time);
        else
            handleArrangementEvent(*static_cast<const engine::ClipEvent*>(arrangement->at(a++)));
    }
    endLanes(*time);
    // The offsets move only after the lanes have run, because during the block getClipOffset must
    // still answer for the block's start.
    for (int32_t player = 0; player < 2; ++player)
        if (mClip[player] != nullptr)
            mClipOffset[player] += time->beatsAdvanced;
}

engine::EngineNode* AutomationLanesProcessor::getCurrentClip() const noexcept VANTOR_NONBLOCKING
{
    return mClip[mLatestPlayer] != nullptr ? mClip[mLatestPlayer] : mClip[1 - mLatestPlayer];
}

int64_t AutomationLanesProcessor::getClipOffset() const noexcept VANTOR_NONBLOCKING
{
    // Picks the player by the same rule as getCurrentClip, so the clip and the offset that
    // prepareLane combines belong together.
    const int32_t player = mClip[mLatestPlayer] != nullptr ? mLatestPlayer : 1 - mLatestPlayer;
    return mClip[player] != nullptr ? mClipOffset[player] : 0;
}

// Updates the per-player clip state, then hands the event to the lanes. Only Start and Stop change
// that state; other kinds, such as LaunchPoint, are just passed on. A playerIndex other than 1
// counts as player 0.
void AutomationLanesProcessor::handleClipEvent(const engine::ClipEvent& event,
                                               const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    const int32_t player = event.playerIndex == 1 ? 1 : 0;
    if (event.kind == kindOf(Kind::Start)) {
        ++mStarts[player];
        mClip[player] = static_cast<engine::EngineNode*>(event.target);
        // For example, a clip starting at position 0, 100 units into a block that advances 480,
        // gets offset -100; process then adds 480, and the next block begins at clip position 380.
        mLatestPlayer = player;
        // The clip position at the start, less the beats from the block's
        // start to it: with every block's advance added at its end, the
        // clip position at the start of each later block.
        mClipOffset[player] = event.startPosition - time.beatsBetween(0, event.time);
    } else if (event.kind == kindOf(Kind::Stop)) {
        // Starts are counted because clips of one player can overlap: after Start A, Start B, Stop
        // A the count is 1 and the target is not B, so B stays the player's clip.
        --mStarts[player];
        // A stop of an earlier clip of the player leaves the later one.
        if (mStarts[player] <= 0 || event.target == nullptr || event.target == mClip[player]) {
            mClip[player] = nullptr;
            mClipOffset[player] = 0;
        }
        // Once neither player has an open start, the other player's clip is dropped too, so
        // getCurrentClip answers null and prepareLane no longer joins lanes to it.
        if (mStarts[0] <= 0 && mStarts[1] <= 0) {
            mClip[1 - player] = nullptr;
            mClipOffset[1 - player] = 0;
        }
    }
    onClipEvent(event.time, event.position, clipAutomationContainer(event.target), event.startPosition, event.kind,
                event.fromArrangement != 0);
}

void AutomationLanesProcessor::handleArrangementEvent(const engine::ClipEvent& event) noexcept VANTOR_NONBLOCKING
{
    // A Locate leaves the flag as it is. The flag outlives the block: prepareLane reads it in
    // later blocks to decide whether lane 0 belongs to the arrangement.
    if (event.kind == kindOf(Kind::ArrangementStart))
        mArrangementActive = true;
    else if (event.kind == kindOf(Kind::ArrangementStop))
        mArrangementActive = false;
    onArrangementEvent(event.time, event.position, event.startPosition, event.kind);
}

// Readies one lane for the block and lets a chain that missed the original start event catch up.
// The commands sent here carry time 0 and the beat position of the block's start.
void AutomationLanesProcessor::prepareLane(engine::BlockTimeInfo& time,
                                           AutomationLaneNode& lane) noexcept VANTOR_NONBLOCKING
{
    if (lane.isAttachPending())
        lane.attach();
    AutomationLaneSequencerChainBase* chain = lane.getChain();
    if (chain == nullptr)
        return;
    // The outports are emptied before the first sendToLane of the block, so clearing cannot drop a
    // command meant for this block.
    const uint32_t lanes = chain->getLaneCount();
    for (uint32_t i = 0; i < lanes; ++i)
        if (engine::EventBufferBase* buffer = chain->laneOutport(i).buffer())
            buffer->clear();
    const int64_t start = time.beatPositionAt(0);
    const engine::TimeSignatureEntry& defaults = engine::TimeSignatureEntry::defaultEntry();
    if (chain->isArrangementRestart() && mArrangementActive) {
        if (AutomationTimelineNode* source = chain->getArrangementSource()) {
            chain->sendToLane(0, command(0, start, start, source, defaults, Kind::Start, true));
            chain->setLaneCommandPlaying(0, true);
        } else if (chain->isLaneCommandPlaying(0)) {
            // The source went: lane 0 stops on its last value.
            chain->sendToLane(0, command(0, start, 0, nullptr, defaults, Kind::Stop, true));
            chain->setLaneCommandPlaying(0, false);
            chain->requestFinalRun();
        }
    }
    // The second way to join: a chain built while a clip plays never saw that clip's start, so the
    // clip's automation is looked up again here.
    const ClipContentTimelineNode* container = clipAutomationContainer(getCurrentClip());
    if (container == nullptr)
        return;
    for (uint32_t i = 0; i < lanes; ++i) {
        // Lane i reads row i + 1 of the clip's content: lane 0 uses row 1, lane 2 uses row 3.
        ClipAutomationTimelineNode* automation =
            findLanePort(*container, lane.getTargetNode(), static_cast<int32_t>(i) + 1);
        // A lane already playing is left alone, which keeps this from restarting it every block.
        // Lane 0 is also skipped while the arrangement is active, as the arrangement drives it.
        if (automation == nullptr || chain->isLaneCommandPlaying(i) || (i == 0 && mArrangementActive))
            continue;
        // The clip offset is the start position, so the automation joins at the clip's present
        // place and not at its beginning.
        chain->sendToLane(i, command(0, start, getClipOffset(), automation, defaults, Kind::Start, mArrangementActive));
        chain->setLaneCommandPlaying(i, true);
    }
}

// Turns one clip event into commands for the lanes of a chain. A launcher clip starts its
// automation at LaunchPoint and an arrangement clip at Start; a launcher Start or an arrangement
// LaunchPoint sends nothing. A lane without a chain is passed over, and prepareLane can join it
// once the chain exists.
void AutomationLanesProcessor::routeClipEvent(AutomationLaneNode& lane, int32_t time, int64_t position,
                                              ClipContentTimelineNode* container, int64_t startPosition, int32_t kind,
                                              bool fromArrangement) noexcept VANTOR_NONBLOCKING
{
    AutomationLaneSequencerChainBase* chain = lane.getChain();
    if (chain == nullptr)
        return;
    const uint32_t lanes = chain->getLaneCount();
    const engine::TimeSignatureEntry& defaults = engine::TimeSignatureEntry::defaultEntry();
    const bool startTrigger =
        (kind == kindOf(Kind::LaunchPoint) && !fromArrangement) || (kind == kindOf(Kind::Start) && fromArrangement);
    if (startTrigger) {
        if (container == nullptr)
            return;
        // A launcher clip plays its automation in its own time signature, while arrangement clips
        // use the default entry.
        const engine::TimeSignatureEntry& signature = fromArrangement ? defaults : container->getTimeSignature();
        for (uint32_t i = 0; i < lanes; ++i) {
            // Lane 0 is left to the arrangement's own automation, which routeArrangementEvent
            // starts.
            if (i == 0 && fromArrangement)
                continue;
            ClipAutomationTimelineNode* automation =
                findLanePort(*container, lane.getTargetNode(), static_cast<int32_t>(i) + 1);
            if (automation == nullptr)
                continue;
            chain->sendToLane(
                i, command(time, position, startPosition, automation, signature, Kind::Start, fromArrangement));
            chain->setLaneCommandPlaying(i, true);
        }
        return;
    }
    if (kind != kindOf(Kind::Stop))
        return;
    const engine::TimeSignatureEntry& signature =
        !fromArrangement && container != nullptr ? container->getTimeSignature() : defaults;
    for (uint32_t i = 0; i < lanes; ++i) {
        // Only lanes with a Start outstanding get a Stop. An arrangement clip that ends leaves
        // lane 0 running; a launcher clip's Stop ends lane 0 as well.
        if (!chain->isLaneCommandPlaying(i) || (i == 0 && fromArrangement))
            continue;
        chain->sendToLane(i, command(time, position, startPosition, nullptr, signature, Kind::Stop, fromArrangement));
        chain->setLaneCommandPlaying(i, false);
    }
}

// Drives lane 0 alone, from the chain's arrangement source. A start without a source sends nothing
// and leaves the playing flag alone.
void AutomationLanesProcessor::routeArrangementEvent(AutomationLaneNode& lane, int32_t time, int64_t position,
                                                     int64_t startPosition, int32_t kind) noexcept VANTOR_NONBLOCKING
{
    AutomationLaneSequencerChainBase* chain = lane.getChain();
    if (chain == nullptr)
        return;
    const engine::TimeSignatureEntry& defaults = engine::TimeSignatureEntry::defaultEntry();
    AutomationTimelineNode* source = chain->getArrangementSource();
    if (kind == kindOf(Kind::ArrangementStart)) {
        if (source == nullptr)
            return;
        chain->sendToLane(0, command(time, position, startPosition, source, defaults, Kind::Start, true));
        chain->setLaneCommandPlaying(0, true);
    } else if (kind == kindOf(Kind::ArrangementStop)) {
        if (!chain->isLaneCommandPlaying(0))
            return;
        chain->sendToLane(0, command(time, position, 0, nullptr, defaults, Kind::Stop, true));
        chain->setLaneCommandPlaying(0, false);
    } else if (kind == kindOf(Kind::Locate)) {
        // The playing flag is not raised here: a Locate does not count as a start, so it calls for
        // no later Stop.
        if (source != nullptr)
            chain->sendToLane(0, command(time, position, startPosition, source, defaults, Kind::Locate, true));
    }
}

void AutomationLanesProcessor::endLane(engine::BlockTimeInfo& time,
                                       AutomationLaneNode& lane) noexcept VANTOR_NONBLOCKING
{
    AutomationLaneSequencerChainBase* chain = lane.getChain();
    // The chain needs the value node it writes to, so a lane without a target does not run.
    if (chain != nullptr && lane.getTargetNode() != nullptr)
        AutomationLaneSequencerChainBase::processBlock(*chain, time, *lane.getTargetNode());
}

// ---- TrackAutomationLanesProcessor

TrackAutomationLanesProcessor::~TrackAutomationLanesProcessor() = default;

// An index past the end gives null, which removeLane relies on to ignore it.
AutomationLaneNode* TrackAutomationLanesProcessor::getLane(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index < mLanes.size() ? static_cast<AutomationLaneNode*>(mLanes.at(index)) : nullptr;
}

void TrackAutomationLanesProcessor::beginLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // The casts here and in the other walks are unchecked, so the container must hold nothing but
    // AutomationLaneNode objects, including when it is edited through lanes().
    for (engine::EngineNode* lane : mLanes)
        prepareLane(time, *static_cast<AutomationLaneNode*>(lane));
}

void TrackAutomationLanesProcessor::onClipEvent(int32_t time, int64_t position, ClipContentTimelineNode* container,
                                                int64_t startPosition, int32_t kind,
                                                bool fromArrangement) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* lane : mLanes)
        routeClipEvent(*static_cast<AutomationLaneNode*>(lane), time, position, container, startPosition, kind,
                       fromArrangement);
}

void TrackAutomationLanesProcessor::onArrangementEvent(int32_t time, int64_t position, int64_t startPosition,
                                                       int32_t kind) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* lane : mLanes)
        routeArrangementEvent(*static_cast<AutomationLaneNode*>(lane), time, position, startPosition, kind);
}

void TrackAutomationLanesProcessor::endLanes(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* lane : mLanes)
        endLane(time, *static_cast<AutomationLaneNode*>(lane));
}

void TrackAutomationLanesProcessor::insertLane(AutomationLaneNode* lane, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (lane == nullptr)
        return;
    mLanes.insertChild(lane, index);
    lane->attach();
}

void TrackAutomationLanesProcessor::removeLane(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    AutomationLaneNode* lane = getLane(index);
    if (lane == nullptr)
        return;
    // The value node lets go of the chain while the lane is still in the list; after the removal
    // no walk would reach the lane.
    lane->unbindTarget();
    mLanes.removeChild(lane, index);
}

void TrackAutomationLanesProcessor::clearLanes() noexcept VANTOR_NONBLOCKING
{
    // All lanes are unbound before the list is emptied, since the loop needs the list to find
    // them.
    for (engine::EngineNode* lane : mLanes)
        static_cast<AutomationLaneNode*>(lane)->unbindTarget();
    mLanes.clear();
}

} // namespace zrv::core
