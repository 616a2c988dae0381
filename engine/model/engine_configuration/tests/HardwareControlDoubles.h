// Test doubles of what the hardware-control mappings of the engine meet:
// the document root's event ring and the live MIDI inputs.
//
// - TargetRing is a root node's ring, registered with a configuration.
// - FakeLiveInputs holds a processor list per input and plays an input's
//   thread: deliver calls every processor of the input as the MIDI layer
//   does. It logs every registration and, on each removal, whether the
//   mapping was still in its model list (it must be: the list is edited
//   after the input let go of it).
// FakeLiveInputs installs itself on construction and uninstalls on
// destruction.
#pragma once

#include "engine/model/engine_configuration/DirectMidiInputMapping.h"
#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/LiveMidiInputs.h"
#include "engine/nodes/hardware/HardwareControllerEvent.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hwtest {

using zrv::core::HardwareControllerEvent;

// The ring of a document root node, registered as a configuration's
// target while attached: every posted event lands here, in order. One
// reader (the test's thread).
class TargetRing {
public:
    TargetRing() = default;
    explicit TargetRing(zrv::engine_configuration::EngineConfiguration* configuration) { attach(configuration); }
    ~TargetRing() { detach(); }
    TargetRing(const TargetRing&) = delete;
    TargetRing& operator=(const TargetRing&) = delete;

    // Registers the ring with the configuration (held until detached).
    void attach(zrv::engine_configuration::EngineConfiguration* configuration)
    {
        detach();
        mConfiguration.reset(configuration);
        configuration->setHardwareEventTarget(&mRing);
    }
    void detach()
    {
        if (mConfiguration)
            mConfiguration->setHardwareEventTarget(nullptr);
        mConfiguration = nullptr;
    }

    // Every record waiting, oldest first.
    std::vector<HardwareControllerEvent> take()
    {
        std::vector<HardwareControllerEvent> out;
        HardwareControllerEvent event;
        while (mRing.take(event))
            out.push_back(event);
        return out;
    }
    // Every record taken so far (this call takes what waits).
    const std::vector<HardwareControllerEvent>& seen()
    {
        for (const HardwareControllerEvent& event : take())
            mSeen.push_back(event);
        return mSeen;
    }
    zrv::core::HardwareControllerEventRing& ring() { return mRing; }

private:
    zrv::core::HardwareControllerEventRing mRing;
    std::vector<HardwareControllerEvent> mSeen;
    base::core::SmartPtr<zrv::engine_configuration::EngineConfiguration> mConfiguration;
};

class FakeLiveInputs final : public zrv::engine_configuration::LiveMidiInputs {
public:
    FakeLiveInputs() { zrv::engine_configuration::setLiveMidiInputs(this); }
    ~FakeLiveInputs() { zrv::engine_configuration::setLiveMidiInputs(nullptr); }
    FakeLiveInputs(const FakeLiveInputs&) = delete;
    FakeLiveInputs& operator=(const FakeLiveInputs&) = delete;

    void addEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor) override
    {
        const std::lock_guard<std::mutex> guard(mLock);
        mInputs[inputId].push_back(processor);
        mLog.push_back("add " + std::to_string(inputId) + " " + nameOf(processor));
    }
    void removeEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor) override
    {
        const std::lock_guard<std::mutex> guard(mLock);
        std::vector<MidiSystem::MidiEventProcessor*>& list = mInputs[inputId];
        list.erase(std::remove(list.begin(), list.end(), processor), list.end());
        mLog.push_back("remove " + std::to_string(inputId) + " " + nameOf(processor));
        if (!stillInModel(processor))
            mRemovedAfterTheModel.push_back(nameOf(processor));
    }

    // Plays input `inputId`'s thread: every processor sees the message.
    // Answers whether one took it.
    bool deliver(int32_t inputId, uint32_t message, uint64_t time = 7)
    {
        const std::lock_guard<std::mutex> guard(mLock);
        bool taken = false;
        for (MidiSystem::MidiEventProcessor* processor : mInputs[inputId])
            taken = processor->processMidiEvent(engine::MidiEvent{0, message}, time) || taken;
        return taken;
    }
    size_t processorCount(int32_t inputId)
    {
        const std::lock_guard<std::mutex> guard(mLock);
        return mInputs[inputId].size();
    }
    size_t totalProcessorCount()
    {
        const std::lock_guard<std::mutex> guard(mLock);
        size_t count = 0;
        for (const auto& input : mInputs)
            count += input.second.size();
        return count;
    }
    std::vector<std::string> log()
    {
        const std::lock_guard<std::mutex> guard(mLock);
        return mLog;
    }
    // Mappings whose removal came after the model had let go of them.
    std::vector<std::string> removedAfterTheModel()
    {
        const std::lock_guard<std::mutex> guard(mLock);
        return mRemovedAfterTheModel;
    }

private:
    static zrv::engine_configuration::DirectMidiInputMapping* mappingOf(MidiSystem::MidiEventProcessor* processor)
    {
        return dynamic_cast<zrv::engine_configuration::DirectMidiInputMapping*>(processor);
    }
    static std::string nameOf(MidiSystem::MidiEventProcessor* processor)
    {
        auto* mapping = mappingOf(processor);
        return mapping == nullptr ? std::string("?") : std::to_string(mapping->getObjectId());
    }
    // The mapping still sits in the list of its mappings object.
    static bool stillInModel(MidiSystem::MidiEventProcessor* processor)
    {
        auto* mapping = mappingOf(processor);
        auto* owner = mapping == nullptr
                          ? nullptr
                          : dynamic_cast<zrv::engine_configuration::DirectMidiInputMappings*>(mapping->getParent());
        return owner != nullptr && owner->indexOfMapping(mapping) < owner->getMappingCount();
    }

    std::mutex mLock;
    std::map<int32_t, std::vector<MidiSystem::MidiEventProcessor*>> mInputs;
    std::vector<std::string> mLog;
    std::vector<std::string> mRemovedAfterTheModel;
};

} // namespace hwtest
