// The engine class of event_timeline, the base of every timeline of events:
// it keeps row 0 of its node in step with the events list (an inserted
// event's node, made when it has none, joins the row after the list insert;
// a removed one's leaves it, and clearing the list clears the row, before
// the list changes) and hands the node of a new shared-memory helper to it
// (message 0, the helper's node or null). Without a node nothing is sent.
// The kinds' createNode are their own classes'. Model thread.
#pragma once

#include "zorva_core/EventTimelineBase.h"

namespace zrv::core {

class EngineSharedMemoryHelperNode;

class EventTimeline : public EventTimelineBase {
public:
    void insertEvent(::zrv::core::TemporalEvent* item, uint64_t index) override;
    void removeEvent(::zrv::core::TemporalEvent* item, uint64_t index, bool deleted) override;
    void removeAllEvents() override;
    void setEngineSharedMemoryHelper(::zrv::core::EngineSharedMemoryHelper* target) override;

    const ostrel::core::OneToManyRelationship& eventsRelationship() const { return mEvents; }

protected:
    // The helper's node, made when it has none; null without a helper.
    EngineSharedMemoryHelperNode* provideHelperNode() const;
};

} // namespace zrv::core
