/*
 * Holds the installed sink as a bare pointer it does not own, so the sink must outlive its use
 * here; without one, a posted message is dropped.
 */
#include "ostrel/core/seams/NodeMessages.h"

#include <atomic>

namespace ostrel::core {

namespace {
std::atomic<NodeMessageSink*> gSink{nullptr};
}

NodeMessageSink::~NodeMessageSink() = default;

void setNodeMessageSink(NodeMessageSink* sink) { gSink.store(sink, std::memory_order_release); }

void postNodeMessage(ModelObject* object, int32_t messageId, const NodeMessageArgument& argument)
{
    if (NodeMessageSink* sink = gSink.load(std::memory_order_acquire))
        sink->postToNode(object, messageId, argument);
}

} // namespace ostrel::core
