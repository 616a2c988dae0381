// An atom for the tests that runs processors of a test class through the
// atom node: the processors note their voice, the time records they run
// with and the thread they are deleted on; the atom counts its updates and
// descriptions and can be told to run one processor for all voices, none at
// all, or to have its creator fail.
#pragma once

#include "engine/model/core/Atom.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core_test/TestProcessorAtomBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace zrv::core_test {

class alignas(64) TestAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    // One deleted processor: its serial number, voice and thread.
    struct Deletion {
        int32_t serial;
        int32_t voice;
        std::thread::id thread;
    };

    // Set: the next construction throws std::bad_alloc (and clears it).
    static inline std::atomic<bool> failNext{false};

    TestAtomProcessor(const engine::ProcessorDescription& description, const engine::VoiceInfo& info)
        : voice(info.voiceIndex), voices(info.voiceCount), shift(description.oversamplingShift)
    {
        if (failNext.exchange(false))
            throw std::bad_alloc();
        setup(description);
    }
    ~TestAtomProcessor() override
    {
        const std::lock_guard<std::mutex> lock(sMutex);
        sDeletions.push_back({serial, voice, std::this_thread::get_id()});
    }

    engine::ProcessCallback getProcessCallback() noexcept override
    {
        return engine::ProcessCallback::make<&TestAtomProcessor::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept
    {
        ++runs;
        lastTime = time;
    }
    void handleMessage(int32_t id, engine::Arguments*) noexcept override { lastMessage = id; }

    // The deletions since the last call.
    static std::vector<Deletion> takeDeletions()
    {
        const std::lock_guard<std::mutex> lock(sMutex);
        return std::exchange(sDeletions, {});
    }
    static int32_t constructed() { return sSerials.load(); }

    const int32_t serial = sSerials.fetch_add(1);
    const int32_t voice;
    const int32_t voices;
    const int32_t shift;
    int32_t runs = 0;
    int32_t lastMessage = -1;
    engine::BlockTimeInfo* lastTime = nullptr;

private:
    static inline std::mutex sMutex;
    static inline std::vector<Deletion> sDeletions;
    static inline std::atomic<int32_t> sSerials{0};
};

class TestProcessorAtom : public TestProcessorAtomBase {
public:
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override
    {
        return &engine::ProcessorCreatorSingleton<TestAtomProcessor>::instance();
    }
    bool wantsProcessor() const override { return mWantsProcessor && Atom::wantsProcessor(); }
    bool isPolyphonic() const override { return mVoicePerProcessor; }

    void setPolyphonic(bool polyphonic) { mPolyphonic = polyphonic; }
    void setWantsProcessor(bool wants) { mWantsProcessor = wants; }
    void setVoicePerProcessor(bool perVoice) { mVoicePerProcessor = perVoice; }
    int updates() const { return mUpdates; }
    int descriptions() const { return mDescriptions; }

    zrv::core::AtomNode* atomNode() const { return static_cast<zrv::core::AtomNode*>(getNode()); }
    TestAtomProcessor& processor(uint32_t voice) const
    {
        return *static_cast<TestAtomProcessor*>(atomNode()->getProcessor(voice));
    }

protected:
    bool isEffectivelyPolyphonic() const override { return mPolyphonic; }
    void processorUpdated() override { ++mUpdates; }
    void addArguments(engine::ProcessorDescription&) override { ++mDescriptions; }

private:
    bool mPolyphonic = false;
    bool mWantsProcessor = true;
    bool mVoicePerProcessor = true;
    int mUpdates = 0;
    int mDescriptions = 0;
};

} // namespace zrv::core_test
