// What the track node tests share: a fake automation chain (the MIDI
// parameter atom nodes send only with one), controller messages, and a
// child of the MIDI parameter container that pushes messages at times of
// the test's choosing.
#pragma once

#include "engine/nodes/tracks/MidiParameterContainerNode.h"

#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/graph/ProcessCallback.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace track_nodes_test {

using zrv::core::MidiParameterContainerNode;

class Chain final : public zrv::core::ValueAutomationChain {
public:
    void setTimeAlignmentDelay(int32_t) noexcept override {}
    bool isLanePlaying(uint32_t) const noexcept override { return false; }
    bool isAnyLanePlaying() const noexcept override { return false; }
};

inline uint32_t controller(int32_t channel, int32_t number, int32_t value)
{
    return (0xB0u | static_cast<uint32_t>(channel)) | static_cast<uint32_t>(number) << 8 |
           static_cast<uint32_t>(value) << 16;
}

// A child that pushes the messages it is given at their times, once.
class TimedChild final : public engine::EngineNode {
public:
    static constexpr int32_t kRoom = 4096;

    explicit TimedChild(MidiParameterContainerNode& container) : mContainer(container) {}
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&TimedChild::process>(this);
    }
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
    {
        for (int32_t i = 0; i < mCount; ++i)
            mContainer.pushMidiEvent(mTimes[static_cast<size_t>(i)], mMessages[static_cast<size_t>(i)]);
        mCount = 0;
    }
    void add(int32_t time, uint32_t message)
    {
        ASSERT_LT(mCount, kRoom);
        mTimes[static_cast<size_t>(mCount)] = time;
        mMessages[static_cast<size_t>(mCount++)] = message;
    }

private:
    MidiParameterContainerNode& mContainer;
    std::array<int32_t, kRoom> mTimes{};
    std::array<uint32_t, kRoom> mMessages{};
    int32_t mCount = 0;
};

// A timed child at the end of container 0, owned by the node, with callback
// room made for it as the model class makes it for its parameters.
inline TimedChild& addTimedChild(MidiParameterContainerNode& node)
{
    MidiParameterContainerNode::CallbackRoomArguments room(node.getChildCount() + 8);
    node.handleMessage(zrv::core::midi_parameter_container_messages::kCallbackRoomMessage, &room);
    auto* child = new TimedChild(node);
    // Room planned as the node manager plans it for a queued edit.
    if (zrv::core::NodeChildContainerBase* container =
            node.getChildContainer(zrv::core::midi_parameter_container_messages::kParameterContainer)) {
        zrv::core::NodeChildContainerBase::Room childRoom = container->planInsert();
        container->adoptRoom(childRoom);
        zrv::core::NodeChildContainerBase::freeRoom(childRoom);
    }
    node.addChild(zrv::core::midi_parameter_container_messages::kParameterContainer, child, node.getChildCount());
    return *child;
}

} // namespace track_nodes_test
