// Test doubles of the two interfaces that the hardware-control mappings of
// the engine fill: the control-event sink and the live MIDI inputs.
//
// - RecordingSink keeps what arrives from the user interface in a list and
//   what arrives from a MIDI input in a fixed array (no allocation on that
//   side); with a configuration set, it also appends each MIDI event to
//   that configuration's report ring, as the engine's sink does.
// - FakeLiveInputs holds a processor list per input and plays an input's
//   thread: deliver calls every processor of the input as the MIDI layer
//   does. It logs every registration and, on each removal, whether the
//   mapping was still in its model list (it must be: the list is edited
//   after the input let go of it).
// Both install themselves on construction and uninstall on destruction.
#pragma once

#include "engine/model/engine_configuration/DirectMidiInputMapping.h"
#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/HardwareControlEvent.h"
#include "engine/model/engine_configuration/LiveMidiInputs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hwtest {

using zrv::engine_configuration::HardwareControlEvent;

class RecordingSink final : public zrv::engine_configuration::HardwareControlEventSink {
public:
    static constexpr size_t CAPACITY = 4096;

    RecordingSink() { zrv::engine_configuration::setHardwareControlEventSink(this); }
    ~RecordingSink() { zrv::engine_configuration::setHardwareControlEventSink(nullptr); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    void postFromApplication(const HardwareControlEvent& event) override
    {
        const std::lock_guard<std::mutex> guard(mLock);
        mFromApplication.push_back(event);
    }
    void postFromMidi(const HardwareControlEvent& event) noexcept VANTOR_NONBLOCKING override
    {
        const size_t slot = mMidiCount.load(std::memory_order_relaxed);
        if (slot < CAPACITY) {
            mFromMidi[slot] = event;
            mMidiCount.store(slot + 1, std::memory_order_release);
        }
        if (zrv::engine_configuration::EngineConfiguration* configuration = mReportTo.load(std::memory_order_acquire))
            configuration->reportHardwareControlEvent(event);
    }

    // The configuration whose report ring MIDI events also go to (null: none).
    void reportTo(zrv::engine_configuration::EngineConfiguration* configuration) { mReportTo.store(configuration); }

    std::vector<HardwareControlEvent> fromApplication()
    {
        const std::lock_guard<std::mutex> guard(mLock);
        return mFromApplication;
    }
    // Events from one MIDI input thread at a time (the thread that delivered).
    std::vector<HardwareControlEvent> fromMidi() const
    {
        return {mFromMidi.begin(), mFromMidi.begin() + static_cast<std::ptrdiff_t>(mMidiCount.load())};
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(mLock);
        mFromApplication.clear();
        mMidiCount.store(0);
    }

private:
    std::mutex mLock;
    std::vector<HardwareControlEvent> mFromApplication;
    std::array<HardwareControlEvent, CAPACITY> mFromMidi{};
    std::atomic<size_t> mMidiCount{0};
    std::atomic<zrv::engine_configuration::EngineConfiguration*> mReportTo{nullptr};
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
