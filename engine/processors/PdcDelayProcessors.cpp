/*
 * Delays audio through a ring of samples and events through a ring of records. A delay arrives by
 * handleMessage, which may swap in the store the message carries, or by prepareDelay, which makes
 * one; both end in setDelay, which resets the store where needed and refreshes the callback.
 * getProcessCallback decides from that state whether process runs, and the proxy outport is
 * pointed at the delayed buffer, the input's source or, for audio, silence. Store, active flag and
 * delay must agree before a refresh, since the callback choice and the forwarding read them.
 */
#include "engine/processors/PdcDelayProcessors.h"

#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {

namespace {

// Shared by all the delay processors here. Relaxed order is enough because it is only a count and
// no other data is published through it.
std::atomic<uint64_t> gRefusedDelays{0};

void countRefusedDelay() noexcept VANTOR_NONBLOCKING { gRefusedDelays.fetch_add(1, std::memory_order_relaxed); }

// The 24.8 time of an output frame, 0 when it does not fit a positive int32.
int32_t outputTime(int64_t frame) noexcept VANTOR_NONBLOCKING
{
    // Multiplied in 64 bits so that the range test sees the true product: frame 8388607 gives
    // 2147483392 and fits, frame 8388608 gives 2^31 and becomes 0.
    const int64_t time = frame * 256;
    return time >= 0 && time <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(time) : 0;
}

constexpr uint32_t kDelayedEventCapacity = 32;

template <typename T>
constexpr uint32_t eventCode() noexcept
{
    if constexpr (std::is_same_v<T, NoteEvent>)
        return 12u;
    else if constexpr (std::is_same_v<T, IntEvent>)
        return 13u;
    else
        return 25u;
}

} // namespace

uint64_t refusedDelayCount() noexcept VANTOR_NONBLOCKING { return gRefusedDelays.load(std::memory_order_relaxed); }

DelayArguments::DelayArguments(int32_t delay, std::unique_ptr<DelayStore> delayStore) : store(std::move(delayStore))
{
    // Slot 0, which both handleMessage methods read back with getInt(0).
    addInt(delay);
}

DelayArguments::~DelayArguments() = default;

static_assert(sizeof(DelayArguments) <= Arguments::kBlockSize, "a delay pack fits one pool block");

// ---- FixedDelayProcessor

FixedDelayProcessor::FixedDelayProcessor(const ProcessorDescription& description)
    : mDelayed(workFrames(description), outportChannels(description, 0)),
      mSilence(silentOutport(outportChannels(description, 0)))
{
    mOutport.setForward(sourceOrSilence(mInport, *mSilence));
}

FixedDelayProcessor::~FixedDelayProcessor() = default;

std::unique_ptr<DelayArguments> FixedDelayProcessor::makeDelayArguments(int32_t delay, uint32_t channels)
{
    std::unique_ptr<DelayStore> store;
    if (delay > 0)
        store = std::make_unique<AudioDelayStore>(delay, channels);
    return std::make_unique<DelayArguments>(delay, std::move(store));
}

bool FixedDelayProcessor::setDelay(int32_t delay) noexcept VANTOR_NONBLOCKING
{
    // A repeated delay returns before the line is cleared, so the audio already in it plays on.
    if (delay == mDelay)
        return true;
    if (delay > 0) {
        DelayLine* line = mStore ? &mStore->line : nullptr;
        if (line == nullptr || line->_cbufLen < delay || line->_channels != mDelayed.buffer()->channels) {
            countRefusedDelay();
            return false;
        }
        // A fresh line: silence, then the input `delay` frames late.
        std::fill_n(line->ring(), line->ringLength(), 0.0f);
        line->_writeIndex = 0;
        line->_settleCount = 0;
        line->_delay = static_cast<uint32_t>(delay);
        mStoreActive = true;
    } else {
        // The line stays allocated for a later delay; it is cleared when that delay is taken, so
        // the old samples in it are not heard.
        mStoreActive = false;
    }
    mDelay = delay;
    refreshAndNotifyParent();
    return true;
}

void FixedDelayProcessor::prepareDelay(int32_t delay)
{
    // Takes the channel count from the delayed outport, so the new line passes the test in
    // setDelay.
    if (delay > 0 && (!mStore || mStore->line._cbufLen < delay))
        mStore = std::make_unique<AudioDelayStore>(delay, mDelayed.buffer()->channels);
    setDelay(delay);
}

void FixedDelayProcessor::setInputActive(bool active) noexcept VANTOR_NONBLOCKING
{
    if (active == mInputActive)
        return;
    mInputActive = active;
    refreshAndNotifyParent();
}

void FixedDelayProcessor::handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kDelayMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    const int32_t delay = arguments->getInt(0);
    const uint32_t channels = mDelayed.buffer()->channels;
    // A kept line that is long enough is used again: with one made for 512, a delay of 256 keeps
    // it and a delay of 1024 needs the pack's line.
    const bool keptFits = mStore && mStore->line._cbufLen >= delay;
    auto* pack = dynamic_cast<DelayArguments*>(arguments);
    if (pack != nullptr && delay > 0 && delay != mDelay && !keptFits) {
        auto* store = dynamic_cast<AudioDelayStore*>(pack->store.get());
        // The same tests as in setDelay, so once the line is swapped in, setDelay accepts it. The
        // swap alone does not set the line's delay or write index; setDelay below does.
        if (store != nullptr && store->line._channels == channels && store->line._cbufLen >= delay) {
            base::core::exchangeOwners(mStore, pack->store); // the old line, freed with the pack
        }
    }
    setDelay(delay);
}

ProcessCallback FixedDelayProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mInputActive || (mDrain > 0 && mDelay > 0))
        return ProcessCallback::make<&FixedDelayProcessor::process>(this);
    // With no callback nothing refills the delayed buffer, so the outport must leave it, or
    // readers would get its last block again.
    mOutport.setForward(mSilence);
    return {};
}

void FixedDelayProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = time->frames;
    if (mDelay >= 1 && mStoreActive) {
        mOutport.setForward(&mDelayed);
        mStore->line.process(audioOrSilence(mInport, *mSilence), *mDelayed.buffer(), frames);
    } else {
        mOutport.setForward(sourceOrSilence(mInport, *mSilence));
    }
    // While the input is active the drain is held at the full delay; after that it counts down the
    // samples still in the line. With a delay of 1000 and blocks of 256 it goes 744, 488, 232,
    // -24, and the callback ends after the fourth block.
    mDrain = mInputActive ? mDelay : mDrain - frames;
    if (mDrain <= 0)
        refreshAndNotifyParent();
}

// ---- GenericPdcDelayProcessor

template <typename T, typename O>
GenericPdcDelayProcessor<T, O>::GenericPdcDelayProcessor(const ProcessorDescription&)
    : mDelayed(eventCode<T>(), kDelayedEventCapacity)
{
    refreshForward();
}

template <typename T, typename O>
GenericPdcDelayProcessor<T, O>::~GenericPdcDelayProcessor() = default;

template <typename T, typename O>
std::unique_ptr<DelayArguments> GenericPdcDelayProcessor<T, O>::makeDelayArguments(int32_t delay)
{
    // Queues of one event type have one size whatever the delay, so a kept queue serves later
    // delays too, and handleMessage takes one only when it has none.
    std::unique_ptr<DelayStore> store;
    if (delay >= 1)
        store = std::make_unique<Queue>();
    return std::make_unique<DelayArguments>(delay, std::move(store));
}

template <typename T, typename O>
bool GenericPdcDelayProcessor<T, O>::setDelay(int32_t delay) noexcept VANTOR_NONBLOCKING
{
    if (delay == mDelay)
        return true;
    const bool wantsStore = delay >= 1;
    // Only switching between delaying and not delaying empties the queue. From 100 to 200 the
    // queued events stay and come out at the new delay, because process adds the delay on output
    // and not when it queues.
    if (wantsStore != mStoreActive) {
        if (wantsStore && !mStore) {
            countRefusedDelay();
            return false;
        }
        // A fresh, empty queue, or none: what was queued is dropped.
        if (mStore)
            mStore->clear();
        mStoreActive = wantsStore;
    }
    mDelay = delay;
    refreshForward();
    this->refreshAndNotifyParent();
    return true;
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::prepareDelay(int32_t delay)
{
    if (delay >= 1 && !mStore)
        mStore = std::make_unique<Queue>();
    setDelay(delay);
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::setInputActive(bool active) noexcept VANTOR_NONBLOCKING
{
    if (active == mInputActive)
        return;
    mInputActive = active;
    this->refreshAndNotifyParent();
}

template <typename T, typename O>
int32_t GenericPdcDelayProcessor<T, O>::queuedEventCount() const noexcept VANTOR_NONBLOCKING
{
    // The mask makes the difference right across the wrap: write 3 and read 16380 give -16377,
    // which masks to 7 pending events.
    return mStoreActive ? (mStore->write - mStore->read) & Queue::kMask : 0;
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kDelayMessage || arguments == nullptr || arguments->getCount() < 1)
        return;
    if (auto* pack = dynamic_cast<DelayArguments*>(arguments); pack != nullptr && !mStore) {
        if (dynamic_cast<Queue*>(pack->store.get()) != nullptr)
            base::core::exchangeOwners(mStore, pack->store); // mStore was empty: the pack goes back empty
    }
    setDelay(arguments->getInt(0));
}

template <typename T, typename O>
ProcessCallback GenericPdcDelayProcessor<T, O>::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // Without a source the outport forwards to mDelayed, so process has to run to clear it each
    // block, or in the parameter kind to cut it to its last event. With a source and no delay,
    // readers go straight to the source.
    if (delaying() || mInport.source() == nullptr)
        return ProcessCallback::make<&GenericPdcDelayProcessor::process>(this);
    return {};
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::inportConnected(uint32_t) noexcept VANTOR_NONBLOCKING
{
    // The forward target depends on the inport's source, so it is chosen again on connect and
    // disconnect.
    refreshForward();
    this->refreshAndNotifyParent();
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::inportDisconnected(uint32_t) noexcept VANTOR_NONBLOCKING
{
    refreshForward();
    this->refreshAndNotifyParent();
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::refreshForward() noexcept VANTOR_NONBLOCKING
{
    if (delaying())
        mOutport.setForward(&mDelayed);
    else if (mInport.source() != nullptr)
        mOutport.setForward(mInport.source());
    else
        mOutport.setForward(&mDelayed);
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::output(const T& event, int32_t time) noexcept VANTOR_NONBLOCKING
{
    if constexpr (kParameter) {
        mDelayed.pushBoolEvent(time, event.value != 0);
    } else {
        // Copied whole into the buffer, then retimed there: a retimed copy on
        // the stack would be read back before its narrow stores retire.
        void* slot = mDelayed.buffer()->appendSlot();
        if (slot == nullptr)
            return;
        std::memcpy(slot, &event, sizeof(T));
        // Overwrites the first four bytes of the copied record, so T must begin with its int32
        // time and be trivially copyable.
        std::memcpy(slot, &time, sizeof(time));
    }
}

template <typename T, typename O>
void GenericPdcDelayProcessor<T, O>::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = time->frames;
    if constexpr (kParameter)
        mDelayed.keepLastEventOnly();
    else
        mDelayed.buffer()->clear();

    // No queue (no delay, or no source): only the parameter kind's first
    // value can pass.
    if (const EventBufferBase* input = mInport.buffer()) {
        const uint16_t count = input->getCount();
        for (uint16_t i = 0; i < count; ++i) {
            const T& event = *static_cast<const T*>(input->at(i));
            if constexpr (kParameter) {
                if (mDelayed.buffer()->getCount() == 0) {
                    // A parameter stream holds a value from the start.
                    output(event, 0);
                    continue;
                }
            }
            if (event.time < 0 || !mStoreActive)
                continue;
            // Nothing queued before it and due in this block: out at once.
            const int32_t frame = event.time >> 8;
            // The empty test keeps order: an event may not overtake one already queued. With 256
            // frames and a delay of 100, an event at frame 100 is below 156 and goes out at frame
            // 200; one at frame 200 is queued.
            if (mStore->isEmpty() && frame < frames - mDelay)
                output(event, outputTime(int64_t{frame} + mDelay));
            else if (!mStore->push(event))
                ++mDropped;
        }
    }
    if (!mStoreActive)
        return;

    Queue& queue = *mStore;
    while (!queue.isEmpty()) {
        const T& event = queue.entries[queue.read];
        const int32_t frame = event.time >> 8;
        // Stops at the first event not yet due, so events must be queued in time order; a later
        // one that is due waits behind it.
        if (frame >= frames - mDelay)
            break;
        // Moving read on does not touch the entry, so the event reference stays valid for the
        // output call; nothing is pushed in between.
        queue.read = (queue.read + 1) & Queue::kMask;
        output(event, outputTime(int64_t{frame} + mDelay));
    }
    // Rebases what is left to the start of the next block, after the output loop, which needs this
    // block's times. The event queued at frame 200 becomes -56 and goes out in the next block at
    // -56 + 100 = 44.
    for (int32_t i = queue.read; i != queue.write; i = (i + 1) & Queue::kMask)
        queue.entries[i].time -= frames * 256;
    if (queue.isEmpty()) {
        queue.clear(); // the next events go to the start, which is still in cache
        if (!mInputActive)
            this->refreshAndNotifyParent();
    }
}

// The template's members are defined in this source file, so another pairing of event and outport
// needs a line here and its extern line in the header, or it will not link.
template class GenericPdcDelayProcessor<NoteEvent, EventOutport>;
template class GenericPdcDelayProcessor<BoolEvent, EventOutport>;
template class GenericPdcDelayProcessor<BoolEvent, DiscreteParameterOutport>;
template class GenericPdcDelayProcessor<IntEvent, EventOutport>;

} // namespace engine
