// The sequencers' place in a timeline: an event timeline node and an index
// into its row 0, whose event nodes are ordered by their sort position.
// Index -1 stands before the first event.
//
// A row holds event nodes only (the timeline model adds the nodes of its
// events there): the cursor reads them as EventNode. The sort position of an
// event is its effective start (the start, except for audio clips with a
// negative fade-in); its position is its start.
//
// Audio thread; nothing allocates. A cursor without a timeline sees an
// empty row.
#pragma once

#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "base/core/system/Realtime.h"

#include <cassert>
#include <cstdint>

namespace zrv::core {

class EventCursor {
public:
    static int64_t sortPosition(const EventNode& event) noexcept VANTOR_NONBLOCKING { return event.effectiveStart(); }

    void reset(EventTimelineNode* timeline, int32_t index) noexcept VANTOR_NONBLOCKING
    {
        mTimeline = timeline;
        mIndex = index;
    }

    EventTimelineNode* timeline() const noexcept VANTOR_NONBLOCKING { return mTimeline; }
    int32_t index() const noexcept VANTOR_NONBLOCKING { return mIndex; }
    int32_t size() const noexcept VANTOR_NONBLOCKING
    {
        return mTimeline != nullptr ? static_cast<int32_t>(mTimeline->getRowSize(0)) : 0;
    }

    // The index of the last event whose sort position is at or before p, or
    // -1: the forward walk's result (ties: the last of equal positions) by
    // a binary search of the sorted row.
    void seek(int64_t p) noexcept VANTOR_NONBLOCKING;
    // The same by walking from the first event (the reference of the search,
    // and the measure of the benchmark).
    void seekByWalking(int64_t p) noexcept VANTOR_NONBLOCKING;

    bool hasNext() const noexcept VANTOR_NONBLOCKING { return mIndex + 1 < size(); }
    bool isValid() const noexcept VANTOR_NONBLOCKING { return mIndex >= 0 && mIndex < size(); }
    // index >= size - 1, both unsigned: at the last event and beyond, and
    // always for -1; with an empty row only for -1.
    bool isAtOrPastLast() const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<uint32_t>(mIndex) >= static_cast<uint32_t>(size() - 1);
    }
    void advance() noexcept VANTOR_NONBLOCKING { ++mIndex; }

    // The event at the index; the index must be valid (checked in debug
    // builds, null otherwise).
    EventNode* current() const noexcept VANTOR_NONBLOCKING { return at(mIndex); }
    // The event after the index; hasNext must hold (as above).
    EventNode* peekNext() const noexcept VANTOR_NONBLOCKING { return at(mIndex + 1); }
    // The event at i of row 0 (as above).
    EventNode* at(int32_t i) const noexcept VANTOR_NONBLOCKING
    {
        assert(i >= 0 && i < size() && "an index inside row 0");
        if (mTimeline == nullptr || i < 0)
            return nullptr;
        return static_cast<EventNode*>(mTimeline->getChild(0, static_cast<uint32_t>(i)));
    }

private:
    EventTimelineNode* mTimeline = nullptr;
    int32_t mIndex = -1;
};

} // namespace zrv::core
