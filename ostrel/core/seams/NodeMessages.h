// The seam between generated model classes and the engine's node manager: a
// forwarded apply posts the new value to the object's engine node as a node
// message holding one argument. With no sink installed, or for an object
// without a node (the sink's business), nothing is posted.
//
// The sink is process-wide, installed once before any model runs; posting
// allocates nothing here.
#pragma once

#include <cstdint>

namespace ostrel::core {

class ModelObject;

// The id of the message that forwards the member's new value.
constexpr int32_t forwardedValueMessageId(int32_t memberId)
{
    return static_cast<int32_t>(0x40000000u + static_cast<uint32_t>(memberId));
}

// One argument of a node message: a bool, an id (integers and enumeration
// value ids, widened to 64 bits) or a double.
struct NodeMessageArgument {
    enum class Kind : uint8_t { Bool, Id, Double };

    static NodeMessageArgument makeBool(bool value) { return {Kind::Bool, value, 0, 0.0}; }
    static NodeMessageArgument makeId(int64_t value) { return {Kind::Id, false, value, 0.0}; }
    static NodeMessageArgument makeDouble(double value) { return {Kind::Double, false, 0, value}; }

    Kind mKind;
    bool mBool;
    int64_t mId;
    double mDouble;
};

class NodeMessageSink {
public:
    virtual ~NodeMessageSink();
    // Posts the message to the object's node; the sink drops it when the
    // object has none.
    virtual void postToNode(ModelObject* object, int32_t messageId, const NodeMessageArgument& argument) = 0;
};

// Installs the sink (null: nothing is posted). Not owning.
void setNodeMessageSink(NodeMessageSink* sink);
void postNodeMessage(ModelObject* object, int32_t messageId, const NodeMessageArgument& argument);

} // namespace ostrel::core
