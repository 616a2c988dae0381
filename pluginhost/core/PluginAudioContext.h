// What an instance processes through: channel buffers, event and
// parameter-change lists and the time info of one block of the plug-in audio
// memory (PluginAudioLayout.h), re-pointed lazily to the block of the engine
// thread that makes the call.
//
// The caller is the engine's plug-in device node on one audio thread at a
// time: beginProcessing(P), then start / process / stop, then
// endProcessing. P is the engine processing thread's index, so two calls at
// the same time use two blocks. The binding stays after endProcessing: the
// next call from the same thread binds nothing. Input channels from 4 and
// output channels from 128 point at private buffers made here (never
// exchanged between processes). No allocation, lock or system call on the
// processing path.
//
// The memory itself is the process's: the engine creates it at start-up and
// publishes its view here (setPluginAudioMemory) before any audio runs.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "pluginhost/core/PluginAudioLayout.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pluginhost {

class PluginAudioContext;
class PluginInstance;
class PluginIOState;

// The view of the process's plug-in audio memory and its block count.
struct PluginAudioMemory {
    uint8_t* view = nullptr;
    int32_t blockCount = 0;
};

// Start-up and teardown, before and after any audio thread runs; null
// clears. Any thread reads.
void setPluginAudioMemory(void* view, int32_t blockCount) noexcept;
PluginAudioMemory getPluginAudioMemory() noexcept VANTOR_NONBLOCKING;

// A plug-in standard's own view of a context, told after every re-binding.
class PluginNativeAudioContext : public base::core::Object {
public:
    // Audio thread, inside beginProcessing.
    virtual void contextRebound(PluginAudioContext& context) VANTOR_NONBLOCKING = 0;
};

class PluginAudioContext : public base::core::Object {
public:
    // What process answers when the call failed (hasFailed() then true).
    static constexpr int32_t PROCESS_FAILED = -1;

    // The channel vectors are sized from the state's buses (inputs bus after
    // bus, then the outputs); the private buffers hold maxFrames rounded up
    // to 4 samples (1024 while the block size is not known yet).
    PluginAudioContext(int32_t maxFrames, const PluginIOState& state);
    ~PluginAudioContext() override;

    // Audio thread. Binds the lists to block P; false, with nothing bound,
    // when the process has no plug-in audio memory, P is not one of its
    // blocks or the context's own begin refuses (the caller must not
    // process then).
    bool beginProcessing(int32_t processorIndex) VANTOR_NONBLOCKING;
    // Audio thread. The call is over; the binding stays.
    void endProcessing() VANTOR_NONBLOCKING
    {
        if (mProcessorIndex >= 0)
            onEndProcessing();
        mProcessorIndex = -1;
    }
    // Audio thread, between begin and end.
    virtual void startProcessing() = 0;
    // The instance's processing status.
    virtual int32_t process(int32_t frames, bool inputActive, bool realtime) = 0;
    virtual void stopProcessing() = 0;

    // The most frames one call may ask for: the shared buffers' 1024, or
    // less when the private buffers are smaller.
    int32_t getMaxProcessFrames() const VANTOR_NONBLOCKING { return mMaxProcessFrames; }
    bool isBound() const VANTOR_NONBLOCKING { return mProcessorIndex >= 0; }
    // Whether a call failed because the instance's host is gone: no call
    // of this context does anything any more. Audio thread.
    bool hasFailed() const VANTOR_NONBLOCKING { return mFailed; }

    // Host main thread; the native context then follows every re-binding.
    void setNativeContext(base::core::SmartPtr<PluginNativeAudioContext> native) { mNativeContext = std::move(native); }
    PluginNativeAudioContext* getNativeContext() const { return mNativeContext.get(); }

    // Set by a host process's audio worker between its start and stop
    // commands.
    bool mIsProcessing = false;
    const int32_t mMaxFrames;
    const int64_t mChannelCapacity;
    std::vector<float*> mInputs;
    std::vector<float*> mOutputs;
    int32_t* mInputEventCount = nullptr;
    PluginEvent* mInputEvents = nullptr;
    const int32_t mInputEventCapacity;
    int32_t* mOutputEventCount = nullptr;
    PluginEvent* mOutputEvents = nullptr;
    const int32_t mOutputEventCapacity;
    int32_t* mParameterChangeCount = nullptr;
    PluginParameterChange* mParameterChanges = nullptr;
    const int32_t mParameterChangeCapacity;
    PluginTimeInfo* mTimeInfo = nullptr;
    int32_t mProcessorIndex = -1;
    int32_t mBoundProcessorIndex = -1;

protected:
    // Audio thread: a context's own begin once block P is bound (false
    // refuses the call) and its own end of a begun call.
    virtual bool onBeginProcessing() VANTOR_NONBLOCKING { return true; }
    virtual void onEndProcessing() VANTOR_NONBLOCKING {}
    void markFailed() noexcept VANTOR_NONBLOCKING { mFailed = true; }

private:
    bool beginOwn() VANTOR_NONBLOCKING;

    base::core::SmartPtr<PluginNativeAudioContext> mNativeContext;
    std::unique_ptr<float[]> mPrivateBuffers;
    int32_t mMaxProcessFrames;
    bool mFailed = false;
};

// The instance as its contexts know it: set while the instance lives, null
// once it is gone, so a context that outlives its instance calls nothing.
class PluginInstanceLink final : public base::core::Object {
public:
    explicit PluginInstanceLink(PluginInstance* instance) : mInstance(instance) {}
    PluginInstance* get() const noexcept VANTOR_NONBLOCKING { return mInstance.load(std::memory_order_acquire); }
    void clear() noexcept { mInstance.store(nullptr, std::memory_order_release); }

private:
    std::atomic<PluginInstance*> mInstance;
};

// The context of an instance in this process: the calls go straight to the
// instance on the calling audio thread. A call while unbound, with more
// frames than the buffers hold, or after the instance was destroyed does
// nothing (process answers 0). The debug action that simulates an audio
// crash is reported (through the host's audio report ring) and ignored: the
// engine never crashes on purpose.
//
// Audio thread: process is marked non-blocking; start and stop are not,
// since a plug-in may prepare its processing there.
class LocalPluginAudioContext final : public PluginAudioContext {
public:
    // Host main thread, from the in-process handler.
    LocalPluginAudioContext(PluginInstance& instance, int32_t maxFrames, const PluginIOState& state);

    void startProcessing() override;
    int32_t process(int32_t frames, bool inputActive, bool realtime) VANTOR_NONBLOCKING override;
    void stopProcessing() override;

    // The instance while it can be called, else null.
    PluginInstance* getInstance() const VANTOR_NONBLOCKING;

private:
    PluginInstance* callable() VANTOR_NONBLOCKING;

    base::core::SmartPtr<PluginInstanceLink> mInstance;
};

} // namespace pluginhost
