/*
 * Holds the parts of event sequencing that need no template: cursor search, timeline
 * notifications, target and loop lookup, and conversion of events to output values. A start
 * command's target is resolved to a timeline and loop source, a listener slot is taken, and the
 * cursor seeks the loop-wrapped position. The header's template then hands events to pushValue,
 * which appends a record only for a node of the expected type. Notifications pass through thin
 * forwarders into the template's state, which the next block start acts on.
 */
#include "engine/nodes/sequencing/EventSequencer.h"

#include "engine/graph/IllegalState.h"

#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/processors/ProcessorReports.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

namespace zrv::core {

// ---- EventCursor

void EventCursor::seek(int64_t p) noexcept VANTOR_NONBLOCKING
{
    // The first event after p, by halving [0, size); the one before it is
    // the walk's last event at or before p.
    int32_t lo = 0;
    int32_t hi = size();
    // Halving relies on the events being ordered by sortPosition.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (sortPosition(*at(mid)) <= p)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Gives -1 when every event lies after p. With events at 0, 4, 4, 8 and p = 4, lo ends at 3
    // and the index is 2, the later of the two ties.
    mIndex = lo - 1;
}

void EventCursor::seekByWalking(int64_t p) noexcept VANTOR_NONBLOCKING
{
    // Restarting before the first event keeps the result independent of where the cursor stood.
    mIndex = -1;
    while (hasNext() && sortPosition(*peekNext()) <= p)
        advance();
}

// ---- EventSequencerProcessor

void EventSequencerProcessor::timelineDisposed(EventTimelineNode& timeline) noexcept VANTOR_NONBLOCKING
{
    // The template only sets a flag here; at the next block start that flag also keeps setSource
    // from calling removeListener on the disposed timeline.
    if (&timeline == listenedTimeline())
        onSourceDisposed();
}

void EventSequencerProcessor::eventAdded(uint32_t index, engine::EngineNode* event) noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked, so the timeline must report nothing but EventNodes.
    onEventAdded(index, static_cast<EventNode*>(event));
}

void EventSequencerProcessor::eventRemoved(uint32_t index, engine::EngineNode* event) noexcept VANTOR_NONBLOCKING
{
    onEventRemoved(index, static_cast<EventNode*>(event));
}

void EventSequencerProcessor::eventChanged(EventNode& event, int32_t kind) noexcept VANTOR_NONBLOCKING
{
    // Other kinds still refresh a playing event's end position, but do not restart it.
    onEventChanged(&event, kind == kEventValueChanged);
}

void EventSequencerProcessor::useCueMarkers(CueMarkerTimelineNode* cueMarkers) noexcept VANTOR_NONBLOCKING
{
    setLoopSource(cueMarkers);
}

SequencerSource SequencerSource::ofTarget(void* target) noexcept VANTOR_NONBLOCKING
{
    auto* node = static_cast<engine::EngineNode*>(target);
    if (node == nullptr)
        return {};
    // Tested first, because a node matching both casts would otherwise lose its loop source and
    // clip mode.
    if (auto* clip = dynamic_cast<ClipAutomationTimelineNode*>(node))
        return {clip->getAutomationEventTimelineNode(), clip->getFollowedCueMarkers(), true};
    if (auto* automation = dynamic_cast<AutomationTimelineNode*>(node))
        return {automation->getAutomationEventTimelineNode(), nullptr, false};
    return {dynamic_cast<EventTimelineNode*>(node), nullptr, false};
}

// ---- sequencer_support

namespace sequencer_support {

LoopRegion loopRegionOf(const CueMarkerTimelineNode* loopSource) noexcept VANTOR_NONBLOCKING
{
    if (loopSource == nullptr)
        return {};
    // A missing region and one of another node type both come out null.
    const auto* region = dynamic_cast<const EventNode*>(loopSource->getLoopRegionNode());
    if (region == nullptr)
        return {};
    const int64_t length = region->duration();
    // The bounds are filled in even when the loop is off, so callers must test enabled first.
    return {loopSource->isLoopEnabled() && length > 0, region->start(), region->start() + length};
}

void writePlayPosition(const EventTimelineNode& timeline, float beats) noexcept VANTOR_NONBLOCKING
{
    const EngineSharedMemoryHelperNode* helper = timeline.getSharedMemoryHelperNode();
    if (helper == nullptr)
        return;
    if (std::byte* data = helper->dataFor(sizeof(float)))
        records::storeFloat(data, 0, beats);
}

bool registerOn(EventTimelineNode& timeline, TimelineListener& listener, bool& reported) noexcept VANTOR_NONBLOCKING
{
    if (timeline.addListener(&listener))
        return true;
    // The flag belongs to the sequencer and is never reset, so a refusal by a second timeline
    // stays silent.
    if (!reported) {
        reported = true;
        engine::processorReports().enqueue(
            "Event sequencer: the timeline's four listener slots are taken; this sequencer plays nothing from it");
    }
    return false;
}

void illegalState(const char* text, std::source_location where) noexcept VANTOR_NONBLOCKING
{
    engine::illegalState(text, where);
}

int64_t wrapIntoLoop(int64_t position, const LoopRegion& loop) noexcept VANTOR_NONBLOCKING
{
    const int64_t length = loop.end - loop.start;
    // The length test also guards the division below; a position before the loop start is left
    // alone.
    if (!loop.enabled || length <= 0 || position <= loop.end)
        return position;
    // Whole lengths until at or before the end (at the end stays there).
    const int64_t lengths = (position - loop.end + length - 1) / length;
    // For a loop from 4 to 8, position 17 gives (17 - 8 + 3) / 4 = 3 lengths and lands on 5, while
    // 16 gives 2 and stays on 8.
    return position - lengths * length;
}

} // namespace sequencer_support

// ---- the plain automation members

void BoolAutomationEventSequencerProcessor::pushValue(int32_t t, const EventNode& event,
                                                      bool active) noexcept VANTOR_NONBLOCKING
{
    if (const auto* value = dynamic_cast<const BoolValueEventNode*>(&event))
        push({t, value->value(), active});
}

void EnumAutomationEventSequencerProcessor::pushValue(int32_t t, const EventNode& event,
                                                      bool active) noexcept VANTOR_NONBLOCKING
{
    if (const auto* integer = dynamic_cast<const IntegerValueEventNode*>(&event))
        push({t, integer->value(), active});
    else if (const auto* indexed = dynamic_cast<const IndexedValueEventNode*>(&event))
        push({t, indexed->itemPosition(), active});
}

void TimeSignatureAutomationEventSequencerProcessor::pushValue(int32_t t, const EventNode& event,
                                                               bool active) noexcept VANTOR_NONBLOCKING
{
    const auto* signature = dynamic_cast<const TimeSignatureEventNode*>(&event);
    if (signature == nullptr)
        return;
    // The entry carries the event's own timeline position, which t, a time within the block,
    // cannot convey when a start resends an earlier value.
    const engine::TimeSignatureEntry entry{signature->position(), static_cast<uint32_t>(signature->word()),
                                           signature->measure(), signature->ticks(), false};
    push({t, entry, active});
}

} // namespace zrv::core
