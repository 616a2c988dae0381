/*
 * Publishes the process's plug-in audio memory and lets each context point its channels, events
 * and time info into one block of it. A context allocates private buffers for surplus channels
 * when it is built; beginProcessing later fills in the shared pointers, and only when the
 * processor index changes. LocalPluginAudioContext then forwards start, process and stop to its
 * instance, provided the context is bound and the instance still exists.
 */
#include "pluginhost/core/PluginAudioContext.h"

#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstance.h"

#include <algorithm>

namespace pluginhost {

namespace audio_layout {

std::string memoryName(int64_t engineProcessId) { return MEMORY_NAME_PREFIX + std::to_string(engineProcessId); }

} // namespace audio_layout

namespace {

std::atomic<uint8_t*> gMemoryView{nullptr};
std::atomic<int32_t> gMemoryBlocks{0};

size_t channelCount(const PluginAudioBuses& buses)
{
    size_t count = 0;
    for (const auto& bus : buses)
        count += bus->mChannels.size();
    return count;
}

template <typename T>
T* at(uint8_t* block, size_t offset) VANTOR_NONBLOCKING
{
    return static_cast<T*>(static_cast<void*>(block + offset));
}

// Rounds up to a multiple of 4: 441 gives 444 and 512 stays 512. An unknown block size (0 or less)
// takes the shared buffer length. The 64-bit type keeps the addition from overflowing for a very
// large block size.
int64_t channelCapacity(int32_t maxFrames)
{
    const int64_t frames = maxFrames > 0 ? maxFrames : audio_layout::FRAMES_PER_BUFFER;
    return (frames + 3) / 4 * 4;
}

} // namespace

void setPluginAudioMemory(void* view, int32_t blockCount) noexcept
{
    // The view is withdrawn first and published last, so a reader that sees the new view also sees
    // its block count.
    gMemoryView.store(nullptr, std::memory_order_release);
    gMemoryBlocks.store(view != nullptr ? blockCount : 0, std::memory_order_release);
    gMemoryView.store(static_cast<uint8_t*>(view), std::memory_order_release);
}

PluginAudioMemory getPluginAudioMemory() noexcept
{
    PluginAudioMemory memory;
    memory.view = gMemoryView.load(std::memory_order_acquire);
    // Read after the view, mirroring the store order in setPluginAudioMemory; without a view the
    // count is reported as 0.
    memory.blockCount = memory.view != nullptr ? gMemoryBlocks.load(std::memory_order_acquire) : 0;
    return memory;
}

PluginAudioContext::PluginAudioContext(int32_t maxFrames, const PluginIOState& state)
    : mMaxFrames(maxFrames),
      mChannelCapacity(channelCapacity(maxFrames)),
      mInputs(channelCount(state.mInputBuses), nullptr),
      mOutputs(channelCount(state.mOutputBuses), nullptr),
      mInputEventCapacity(audio_layout::EVENT_CAPACITY),
      mOutputEventCapacity(state.mHasNoteOutput ? audio_layout::EVENT_CAPACITY : 0),
      mParameterChangeCapacity(audio_layout::PARAMETER_CHANGE_CAPACITY),
      mMaxProcessFrames(static_cast<int32_t>(std::min<int64_t>(audio_layout::FRAMES_PER_BUFFER, mChannelCapacity)))
{
    // Subtracting the minimum keeps the unsigned result from wrapping: with 4 shared inputs, 6
    // channels give 2 private ones and 2 channels give 0.
    const size_t privateInputs = mInputs.size() - std::min<size_t>(mInputs.size(), audio_layout::SHARED_INPUTS);
    const size_t privateOutputs = mOutputs.size() - std::min<size_t>(mOutputs.size(), audio_layout::SHARED_OUTPUTS);
    const size_t privateChannels = privateInputs + privateOutputs;
    if (privateChannels == 0)
        return;
    const auto capacity = static_cast<size_t>(mChannelCapacity);
    // One zeroed allocation serves all private channels, inputs first. With 6 inputs, 130 outputs
    // and a capacity of 512 it holds 4 * 512 floats: inputs 4 and 5 start at 0 and 512, outputs
    // 128 and 129 at 1024 and 1536. The shared channels stay null until the first binding.
    mPrivateBuffers = std::make_unique<float[]>(privateChannels * capacity);
    float* next = mPrivateBuffers.get();
    for (size_t i = audio_layout::SHARED_INPUTS; i < mInputs.size(); ++i, next += capacity)
        mInputs[i] = next;
    for (size_t i = audio_layout::SHARED_OUTPUTS; i < mOutputs.size(); ++i, next += capacity)
        mOutputs[i] = next;
}

PluginAudioContext::~PluginAudioContext() = default;

bool PluginAudioContext::beginProcessing(int32_t processorIndex)
{
    // The fast path reuses the pointers of the last binding without looking at the memory again,
    // so the view must not be replaced while contexts are in use. The test for 0 or more keeps the
    // initial -1 from matching an index of -1.
    if (processorIndex == mBoundProcessorIndex && processorIndex >= 0) {
        mProcessorIndex = processorIndex;
        return beginOwn();
    }
    const PluginAudioMemory memory = getPluginAudioMemory();
    if (memory.view == nullptr || processorIndex < 0 || processorIndex >= memory.blockCount) {
        // Only the current call is refused; the earlier binding and its pointers stay valid for
        // the thread that made them.
        mProcessorIndex = -1;
        return false;
    }
    using namespace audio_layout;
    mProcessorIndex = processorIndex;
    mBoundProcessorIndex = processorIndex;
    // Each processing thread has its own block, so index 3 starts 3 * BLOCK_BYTES into the view.
    uint8_t* const block = memory.view + static_cast<size_t>(processorIndex) * BLOCK_BYTES;
    const size_t inputs = std::min<size_t>(mInputs.size(), SHARED_INPUTS);
    for (size_t i = 0; i < inputs; ++i)
        mInputs[i] = at<float>(block, INPUT_BUFFERS + BUFFER_BYTES * i);
    const size_t outputs = std::min<size_t>(mOutputs.size(), SHARED_OUTPUTS);
    for (size_t i = 0; i < outputs; ++i)
        mOutputs[i] = at<float>(block, OUTPUT_BUFFERS + BUFFER_BYTES * i);
    if (mInputEventCapacity > 0) {
        mInputEventCount = at<int32_t>(block, INPUT_EVENT_COUNT);
        mInputEvents = at<PluginEvent>(block, INPUT_EVENTS);
    }
    // Without note output the capacity is 0 and both pointers stay null, so check the capacity
    // before using them.
    if (mOutputEventCapacity > 0) {
        mOutputEventCount = at<int32_t>(block, OUTPUT_EVENT_COUNT);
        mOutputEvents = at<PluginEvent>(block, OUTPUT_EVENTS);
    }
    mParameterChangeCount = at<int32_t>(block, PARAMETER_CHANGE_COUNT);
    mParameterChanges = at<PluginParameterChange>(block, PARAMETER_CHANGES);
    mTimeInfo = at<PluginTimeInfo>(block, TIME_INFO);
    // Told last, once every pointer refers to the new block, because the native context may copy
    // them.
    if (mNativeContext)
        mNativeContext->contextRebound(*this);
    return beginOwn();
}

bool PluginAudioContext::beginOwn()
{
    if (onBeginProcessing())
        return true;
    // Unbinding makes isBound false, so endProcessing won't call onEndProcessing for a call that
    // never began.
    mProcessorIndex = -1;
    return false;
}

// ---- in process

LocalPluginAudioContext::LocalPluginAudioContext(PluginInstance& instance, int32_t maxFrames,
                                                 const PluginIOState& state)
    : PluginAudioContext(maxFrames, state), mInstance(instance.getLink())
{
}

PluginInstance* LocalPluginAudioContext::getInstance() const
{
    // Two ways to be gone: the link is null once the instance no longer exists, and an instance
    // that still exists may already be destroyed.
    PluginInstance* instance = mInstance->get();
    if (instance == nullptr || instance->getProcessingState() == PluginInstance::STATE_DESTROYED)
        return nullptr;
    return instance;
}

// Gate for start, process and stop: null means do nothing. The unbound case is tested first, so
// the instance isn't touched outside a begun call.
PluginInstance* LocalPluginAudioContext::callable()
{
    PluginInstance* instance = isBound() ? getInstance() : nullptr;
    if (instance != nullptr && instance->takeSimulatedAudioCrash()) [[unlikely]]
        instance->getHost().reportFromAudioThread(
            "PluginHost: Ignoring the debug action simulate-audio-crash in the engine process");
    return instance;
}

void LocalPluginAudioContext::startProcessing()
{
    if (PluginInstance* instance = callable())
        instance->callStartProcessing();
}

int32_t LocalPluginAudioContext::process(int32_t frames, bool inputActive, bool realtime)
{
    PluginInstance* instance = callable();
    // The upper limit protects the channel buffers: with a block size of 256, a call for 300
    // frames returns 0 without reaching the plug-in.
    if (instance == nullptr || frames < 0 || frames > getMaxProcessFrames())
        return 0;
    return instance->callProcess(frames, inputActive, realtime);
}

void LocalPluginAudioContext::stopProcessing()
{
    if (PluginInstance* instance = callable())
        instance->callStopProcessing();
}

} // namespace pluginhost
