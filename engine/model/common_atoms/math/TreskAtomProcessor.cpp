/*
 * Runs one compiled instance per voice inside the engine's block processing. The constructor
 * records the kind of each port, takeComponent swaps an instance in and binds the descriptor's
 * port indices, and only a bound processor hands out a callback to process. On each block, process
 * wraps the engine's buffers in pointers, bit masks and event views, calls the compiled code, and
 * carries constant flags, event counts and the activity status back. Unconnected audio inputs read
 * a process-wide block of zeros, which the model thread enlarges before instances that need more
 * are made.
 */
#include "engine/model/common_atoms/math/TreskAtomProcessor.h"

#include "engine/model/common_atoms/math/TreskAtomNode.h"

#include "tresk/lang/AssertionHook.h"

#include "engine/processors/ProcessorReports.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/Ports.h"

#include "base/core/text/String.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zrv::common_atoms {

using tresk::lang::ComponentInterface;
using tresk::lang::EventBufferView;

namespace {

enum PortKind : uint8_t { kNoPort, kAudioPort, kEventPort, kOtherPort };

// The dynamic casts are done once, at construction. bindPorts then compares the stored kinds and
// can use static casts on the audio thread.
template <typename Port>
PortKind kindOf(Port* port)
{
    if (port == nullptr)
        return kNoPort;
    if constexpr (std::is_same_v<Port, engine::Inport>) {
        if (dynamic_cast<engine::AudioInport*>(port) != nullptr)
            return kAudioPort;
        if (dynamic_cast<engine::EventInport*>(port) != nullptr)
            return kEventPort;
    } else {
        if (dynamic_cast<engine::AudioOutport*>(port) != nullptr)
            return kAudioPort;
        if (dynamic_cast<engine::EventOutport*>(port) != nullptr)
            return kEventPort;
    }
    return kOtherPort;
}

// The zero blocks made so far, the newest published: an audio thread may
// still read an older one, so none is freed before the process ends.
struct ZeroBlocks {
    // Guards the list and the decision to grow. Readers on the audio thread do not take it; they
    // use the two atomics below.
    std::mutex mutex;
    std::vector<std::unique_ptr<float[]>> blocks;
};
ZeroBlocks& zeroBlocks()
{
    // Allocated and not destroyed, so that no static destructor frees a block at exit while an
    // audio thread still reads it.
    static ZeroBlocks* made = new ZeroBlocks(); // lives to the end of the process
    return *made;
}
// Gives the atomics below a valid block from the start, so zeroBlock() is not null even before the
// first ensureZeroBlock.
alignas(32) const float kInitialZeros[8] = {};
constexpr float kSilentFrame[8] = {};

// The sample rate in whole Hz, rounded (rates are positive); lround's
// inline form, which the effect analysis sees through.
inline int32_t roundedRate(double rate) noexcept VANTOR_NONBLOCKING { return static_cast<int32_t>(rate + 0.5); }
std::atomic<const float*> gZeroBlock{kInitialZeros};
std::atomic<size_t> gZeroBlockFloats{8};

// Ends the process after the assertion line; it reports (allocates and
// locks), which only this last branch does.
[[noreturn]] void assertionEndsEngine(const tresk::TreskAssertionFailedException& e) noexcept
{
    base::core::report(base::core::String("TreskAtom: ") + base::core::String(", ") + e.getMessage());
    std::abort();
}

// Not marked non-blocking: it catches. Compiled code throws only through the
// assertion hook, and that ends the process here.
int32_t callProcess(const ComponentInterface::Descriptor& d, void* instance, void* const* in, uint64_t inMask,
                    void* const* out, uint64_t* outMask, EventBufferView* eventsIn, EventBufferView* eventsOut) noexcept
{
    try {
        return d.process(instance, in, inMask, out, outMask, eventsIn, eventsOut);
    } catch (const tresk::TreskAssertionFailedException& e) {
        // Reporting allocates and locks, so the realtime checks are off for the rest of this
        // branch, which does not return.
        const base::core::RealtimeChecksOff ending;
        assertionEndsEngine(e);
    }
}

} // namespace

TreskAtomProcessor::TreskAtomProcessor(const engine::ProcessorDescription& description)
    : mReports(engine::processorReports())
{
    // The ports come from the description, so setup must run before they are counted and
    // classified.
    setup(description);
    mInportKinds.resize(getInportCount());
    for (uint32_t i = 0; i < getInportCount(); ++i)
        mInportKinds[i] = kindOf<engine::Inport>(getInport(i));
    mOutportKinds.resize(getOutportCount());
    for (uint32_t i = 0; i < getOutportCount(); ++i)
        mOutportKinds[i] = kindOf<engine::Outport>(getOutport(i));
}

TreskAtomProcessor::~TreskAtomProcessor()
{
    // The processor owns the one reference that came with the swapped pointer and gives it up
    // here.
    if (mComponent != nullptr)
        mComponent->decrementRefCount();
}

void TreskAtomProcessor::ensureZeroBlock(const ComponentInterface::Descriptor& descriptor)
{
    int32_t channels = 1;
    for (int32_t c : descriptor.audioInputChannelCounts)
        channels = std::max(channels, c);
    // The size is that of the widest input for a whole block, at least 8 floats: a stereo input at
    // 512 frames needs 1024, a mono one at 4 frames gets 8. A negative block size counts as 0.
    const size_t floats =
        std::max<size_t>(8, static_cast<size_t>(channels) * static_cast<size_t>(std::max(descriptor.blockSize, 0)));
    ZeroBlocks& all = zeroBlocks();
    const std::lock_guard lock(all.mutex);
    // The block only grows. A smaller request keeps the current one, which already serves
    // instances with larger needs.
    if (floats <= gZeroBlockFloats.load(std::memory_order_acquire))
        return;
    all.blocks.push_back(std::make_unique<float[]>(floats)); // value-initialised: zeros
    // The pointer first: a reader that sees the larger length also sees it.
    gZeroBlock.store(all.blocks.back().get(), std::memory_order_release);
    // This release store pairs with the acquire load in zeroBlockFloats: whoever reads the length
    // first and the pointer second gets a block at least that long.
    gZeroBlockFloats.store(floats, std::memory_order_release);
}

const float* TreskAtomProcessor::zeroBlock() noexcept VANTOR_NONBLOCKING
{
    return gZeroBlock.load(std::memory_order_acquire);
}

size_t TreskAtomProcessor::zeroBlockFloats() noexcept VANTOR_NONBLOCKING
{
    return gZeroBlockFloats.load(std::memory_order_acquire);
}

// The indices come from compiled code, so each one is checked against the real ports before any
// cast. False leaves the processor unbound: it then gives out no callback, and process does not
// run.
bool TreskAtomProcessor::bindPorts() noexcept VANTOR_NONBLOCKING
{
    const ComponentInterface::Descriptor* d = mComponent != nullptr ? mComponent->getDescriptor() : nullptr;
    // These limits keep the member arrays here and the local arrays in process within their
    // bounds.
    if (d == nullptr || d->process == nullptr || d->audioInputIndices.size() > kMaximumInputs ||
        d->eventInputIndices.size() > kMaximumInputs || d->audioOutputIndices.size() > kMaximumOutputs ||
        d->eventOutputIndices.size() > kMaximumOutputs)
        return false;
    // An index fits when it is in range and names a port of the wanted kind. With one audio port
    // followed by one event port, index 1 fits as an event port only; -1 and 2 fit nothing.
    auto fits = [](const std::vector<uint8_t>& kinds, int32_t index, PortKind kind) noexcept VANTOR_NONBLOCKING {
        return index >= 0 && static_cast<size_t>(index) < kinds.size() && kinds[static_cast<size_t>(index)] == kind;
    };
    for (int32_t index : d->audioInputIndices)
        if (!fits(mInportKinds, index, kAudioPort))
            return false;
    for (int32_t index : d->eventInputIndices)
        if (!fits(mInportKinds, index, kEventPort))
            return false;
    for (int32_t index : d->audioOutputIndices)
        if (!fits(mOutportKinds, index, kAudioPort))
            return false;
    for (int32_t index : d->eventOutputIndices)
        if (!fits(mOutportKinds, index, kEventPort))
            return false;
    mAudioInputCount = d->audioInputIndices.size();
    mEventInputCount = d->eventInputIndices.size();
    mAudioOutputCount = d->audioOutputIndices.size();
    mEventOutputCount = d->eventOutputIndices.size();
    for (size_t i = 0; i < mAudioInputCount; ++i)
        mAudioInputs[i] = static_cast<engine::AudioInport*>(getInport(static_cast<uint32_t>(d->audioInputIndices[i])));
    for (size_t i = 0; i < mEventInputCount; ++i)
        mEventInputs[i] = static_cast<engine::EventInport*>(getInport(static_cast<uint32_t>(d->eventInputIndices[i])));
    for (size_t i = 0; i < mAudioOutputCount; ++i)
        mAudioOutputs[i] =
            static_cast<engine::AudioOutport*>(getOutport(static_cast<uint32_t>(d->audioOutputIndices[i])));
    for (size_t i = 0; i < mEventOutputCount; ++i)
        mEventOutputs[i] =
            static_cast<engine::EventOutport*>(getOutport(static_cast<uint32_t>(d->eventOutputIndices[i])));
    // process uses the output buffers without a null check, so an output lacking one refuses the
    // binding here. Inputs need no such check, as process substitutes silence for them.
    for (size_t i = 0; i < mAudioOutputCount; ++i)
        if (mAudioOutputs[i]->buffer() == nullptr)
            return false;
    for (size_t i = 0; i < mEventOutputCount; ++i)
        if (mEventOutputs[i]->buffer() == nullptr)
            return false;
    return true;
}

// Only pointers change hands: the previous instance leaves through the reference, so nothing is
// counted or destroyed on the audio thread. The caller's slot owns it from then on.
void TreskAtomProcessor::takeComponent(ComponentInterface*& instance) noexcept VANTOR_NONBLOCKING
{
    std::swap(mComponent, instance);
    mBound = bindPorts();
    // Each new instance may report its own mismatch once.
    mMismatchReported = false;
    const ComponentInterface::Descriptor* d = mBound ? mComponent->getDescriptor() : nullptr;
    if (d != nullptr && d->initValueOutports != nullptr) {
        // The compiled code may put initial events on its outputs. The views start with a count of
        // 0 and the full capacity, and the count it leaves is written back to the buffer.
        EventBufferView views[kMaximumOutputs] = {};
        for (size_t i = 0; i < mEventOutputCount; ++i) {
            engine::EventBufferBase* buffer = mEventOutputs[i]->buffer();
            views[i] = {buffer->at(0),
                        &TreskAtomProcessor::growEventOutput,
                        buffer,
                        0,
                        buffer->getCapacity(),
                        buffer->getStride(),
                        0};
        }
        d->initValueOutports(mComponent->getInstance(), views);
        // A negative count becomes 0, as the cast to unsigned would turn it into a huge one.
        for (size_t i = 0; i < mEventOutputCount; ++i)
            mEventOutputs[i]->buffer()->setCount(static_cast<uint32_t>(std::max(views[i].count, 0)));
    }
    // Binding may have succeeded or failed differently from before, which changes what
    // getProcessCallback answers.
    refreshAndNotifyParent();
}

// Messages that the node forwards have no effect here; instances arrive through takeComponent.
void TreskAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

void TreskAtomProcessor::activate() noexcept VANTOR_NONBLOCKING
{
    Processor::activate();
    // The start hook is optional, and so is the instance: a voice can be activated before it has
    // been given one.
    if (mComponent != nullptr && mComponent->getDescriptor()->start != nullptr)
        mComponent->getDescriptor()->start(mComponent->getInstance());
}

void TreskAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    Processor::deactivate();
    if (mComponent != nullptr && mComponent->getDescriptor()->stop != nullptr)
        mComponent->getDescriptor()->stop(mComponent->getInstance());
}

// process supplies zeros for a missing audio input and an empty view for a missing event input, so
// no connection is required.
bool TreskAtomProcessor::canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING { return true; }

engine::ProcessCallback TreskAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // This check is what lets process use mComponent and the bound ports without testing them
    // again.
    if (!mBound || !isReady())
        return {};
    return engine::ProcessCallback::make<&TreskAtomProcessor::process>(this);
}

// Compiled code receives this function through the output views, to ask for more room. On failure
// the view stays as it was, so the caller can tell from an unchanged capacity that there is no
// more space.
void TreskAtomProcessor::growEventOutput(EventBufferView* view) noexcept VANTOR_NONBLOCKING
{
    auto* buffer = static_cast<engine::EventBufferBase*>(view->growContext);
    if (buffer == nullptr || view->capacity <= 0)
        return;
    // Asks for double the room: a view of 64 events requests 128.
    if (!buffer->growFromReserve(static_cast<uint32_t>(view->capacity) * 2u))
        return;
    // Capacity and event pointer are both read again, since growing may have given the buffer
    // other storage and the old pointer would then be stale.
    view->capacity = buffer->getCapacity();
    view->events = buffer->at(0);
}

void TreskAtomProcessor::silenceOutputs() noexcept VANTOR_NONBLOCKING
{
    // Only bound outputs are reached here, and bindPorts has made sure that each has a buffer.
    for (size_t i = 0; i < mAudioOutputCount; ++i)
        engine::AudioBuffer::setConstantFrame(*mAudioOutputs[i]->buffer(), kSilentFrame);
    for (size_t i = 0; i < mEventOutputCount; ++i)
        mEventOutputs[i]->buffer()->clear();
}

void TreskAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const ComponentInterface::Descriptor& d = *mComponent->getDescriptor();
    // The length is loaded before the pointer further down. In the reverse order a concurrent
    // growth could pair an old, short block with the new length.
    const size_t zeroFloats = zeroBlockFloats();
    // The compiled code has its rate and block size built in, so a block of another shape must not
    // reach it. The rate is rounded first: 44099.7 matches a descriptor of 44100.
    bool fits = d.blockSize == time->frames && d.sampleRate == roundedRate(time->sampleRate);
    // The zeros may stand in for any input, so they must cover each one: a stereo input at 512
    // frames needs 1024 floats. A channel count below 1 is taken as 1.
    for (size_t i = 0; fits && i < mAudioInputCount; ++i)
        fits = static_cast<size_t>(std::max(d.audioInputChannelCounts[i], 1)) * static_cast<size_t>(d.blockSize) <=
               zeroFloats;
    if (!fits) {
        // The flag limits the report to one per instance; otherwise it would be repeated on every
        // block.
        if (!mMismatchReported) {
            mMismatchReported = true;
            engine::reportWithNumber(
                mReports, "TreskAtom: compiled for another sample rate or block size, silent: ", time->frames);
        }
        silenceOutputs();
        return;
    }

    void* inputs[kMaximumInputs];
    // Bit i tells the compiled code that input i is constant over the block: a mask of 5 marks
    // inputs 0 and 2.
    uint64_t inputMask = 0;
    const float* zeros = zeroBlock();
    for (size_t i = 0; i < mAudioInputCount; ++i) {
        engine::AudioBuffer* buffer = mAudioInputs[i]->isConnected() ? mAudioInputs[i]->buffer() : nullptr;
        if (buffer != nullptr) {
            inputs[i] = buffer->samples();
            if (buffer->isConstant())
                inputMask |= uint64_t{1} << i;
        } else {
            // The cast only satisfies the parameter type. The zeros are shared by all voices, so
            // the compiled code must treat its inputs as read-only.
            inputs[i] = const_cast<float*>(zeros);
            inputMask |= uint64_t{1} << i;
        }
    }
    void* outputs[kMaximumOutputs];
    for (size_t i = 0; i < mAudioOutputCount; ++i) {
        engine::AudioBuffer* buffer = mAudioOutputs[i]->buffer();
        // Set on every block, whatever the previous one left there, because the compiled code now
        // writes samples for each channel. Outputs it flags as constant are dealt with after the
        // call.
        buffer->mode = static_cast<int32_t>(buffer->channels);
        outputs[i] = buffer->samples();
    }
    EventBufferView eventInputs[kMaximumInputs];
    for (size_t i = 0; i < mEventInputCount; ++i) {
        const engine::EventBufferBase* buffer = mEventInputs[i]->isConnected() ? mEventInputs[i]->buffer() : nullptr;
        // Input views carry no grow function and no context, as their events are only read. An
        // unconnected input gets an all-zero view with a count of 0.
        eventInputs[i] = buffer != nullptr ? EventBufferView{const_cast<void*>(buffer->at(0)),
                                                             nullptr,
                                                             nullptr,
                                                             buffer->getCount(),
                                                             buffer->getCapacity(),
                                                             buffer->getStride(),
                                                             0}
                                           : EventBufferView{};
    }
    EventBufferView eventOutputs[kMaximumOutputs];
    for (size_t i = 0; i < mEventOutputCount; ++i) {
        engine::EventBufferBase* buffer = mEventOutputs[i]->buffer();
        // The count starts at 0, so this block's events replace those of the last one.
        eventOutputs[i] = {buffer->at(0),
                           &TreskAtomProcessor::growEventOutput,
                           buffer,
                           0,
                           buffer->getCapacity(),
                           buffer->getStride(),
                           0};
    }

    // Starts clear, so an output that the compiled code does not flag counts as varying.
    uint64_t outputMask = 0;
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wfunction-effects"
#endif
    // callProcess only adds the catch of the assertion hook's exception,
    // whose branch ends the process; the call itself is the compiled code's
    // non-blocking process.
    const int32_t status =
        callProcess(d, mComponent->getInstance(), inputs, inputMask, outputs, &outputMask, eventInputs, eventOutputs);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

    for (size_t i = 0; i < mAudioOutputCount; ++i) {
        // Bit i belongs to output i: with a mask of 2, output 0 keeps its samples as written and
        // output 1 goes on to the constant case.
        if ((outputMask & (uint64_t{1} << i)) == 0)
            continue;
        // The first frame written stands for the whole block. With more than two channels the flag
        // is ignored and the samples stay as the compiled code left them.
        engine::AudioBuffer& buffer = *mAudioOutputs[i]->buffer();
        // Only mono and stereo frames repeat exactly over 8 slots.
        if (buffer.channels == 1 || buffer.channels == 2)
            engine::AudioBuffer::setConstantFrame(buffer, buffer.samples());
    }
    for (size_t i = 0; i < mEventOutputCount; ++i)
        mEventOutputs[i]->buffer()->setCount(static_cast<uint32_t>(std::max(eventOutputs[i].count, 0)));

    switch (status) {
    case 0:
        // The node may still be null, in which case the status is dropped. Voices share the node's
        // one flag, so the last voice to store decides its value.
        if (mNode != nullptr)
            mNode->setActivityFlag(true);
        break;
    case 1:
        if (mNode != nullptr)
            mNode->setActivityFlag(false);
        break;
    // Status 2 is accepted and leaves the activity flag as it was.
    case 2: break;
    default:
        // The outputs are kept in this case, and the report is made on each block that gives such
        // a status.
        engine::reportWithNumber(mReports, "TreskAtom: compiled process answered an unknown status ", status);
        break;
    }
}

} // namespace zrv::common_atoms
