/*
 * Carries changed parameter values from one thread to another through a pending set, a published
 * set and one atomic flag. push collects changes in the pending set, publish hands that set over
 * once the reader is done with the one before, and drain passes it to a callback and sets the flag
 * back to 0. While the flag is 1 the published set belongs to the reader, otherwise to the writer.
 * The sets themselves are not atomic, so push and publish must share one thread, drain must stay
 * on one, and resize or rebuild must not run beside any of them.
 */
#include "pluginhost/vst3/ProcessorToEditorParamUpdateQueue.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace pluginhost {

namespace {

// A slot can be written by push while drain reads it, so the double travels as one 64-bit atomic
// and is never seen half written. Relaxed order is enough because the flag orders the rest.
void storeValue(std::atomic<uint64_t>& slot, double value) VANTOR_NONBLOCKING
{
    slot.store(std::bit_cast<uint64_t>(value), std::memory_order_relaxed);
}

// The stored value as the controller gets it from Small and Medium: rounded
// to single precision.
double loadValue(const std::atomic<uint64_t>& slot)
{
    // 0.1 arrives as about 0.10000000149. The slow queue does not come through here and passes on
    // the full double.
    return static_cast<double>(static_cast<float>(std::bit_cast<double>(slot.load(std::memory_order_relaxed))));
}

// Calls visit(bit) for every set bit of mask, highest first.
template <typename Visit>
void forBitsHighestFirst(uint64_t mask, Visit&& visit)
{
    // The test for zero is needed: countl_zero of 0 is 64, which would give bit -1. A mask of
    // binary 101 visits 2, then 0.
    while (mask != 0) {
        const int bit = 63 - std::countl_zero(mask);
        visit(bit);
        mask &= ~(uint64_t{1} << bit);
    }
}

} // namespace

// Picks the smallest form that holds count, with each maximum included. Above the last one the
// result is null, which the caller has to handle.
std::unique_ptr<ProcessorToEditorParamUpdateQueue> ProcessorToEditorParamUpdateQueue::create(int32_t count)
{
    if (count < 0)
        count = 0;
    if (count <= SMALL_MAXIMUM)
        return std::make_unique<SmallProcessorToEditorParamUpdateQueue>(count);
    if (count <= MEDIUM_MAXIMUM)
        return std::make_unique<MediumProcessorToEditorParamUpdateQueue>(count);
    if (count <= SLOW_MAXIMUM)
        return std::make_unique<SlowProcessorToEditorParamUpdateQueue>(count);
    return nullptr;
}

// Reuses the queue where its capacity fits and replaces it otherwise. Both ways drop changes not
// yet drained, and a count too large for create leaves the pointer null.
void ProcessorToEditorParamUpdateQueue::rebuild(std::unique_ptr<ProcessorToEditorParamUpdateQueue>& queue,
                                                int32_t count)
{
    if (queue == nullptr) {
        queue = create(count);
        return;
    }
    const uint32_t wanted = static_cast<uint32_t>(count < 0 ? 0 : count);
    const uint32_t capacity = queue->capacity();
    // Shrinks only when the queue is far too big: with a capacity of 6400 the limit is 100, so 99
    // parameters get a new queue and 100 keep the old one.
    if (capacity < wanted || wanted < capacity / 64)
        queue = create(count);
    else
        queue->resize(count);
}

// Small.

SmallProcessorToEditorParamUpdateQueue::SmallProcessorToEditorParamUpdateQueue(int32_t count) { resize(count); }

void SmallProcessorToEditorParamUpdateQueue::resize(int32_t count)
{
    // push relies on this limit: no index below mParameterCount may lie outside the slots or the
    // 64-bit mask.
    mParameterCount = count < 0 ? 0 : (count > SLOTS ? SLOTS : count);
    mPendingMask = 0;
    mPublishedMask = 0;
    mPublished.store(0, std::memory_order_release);
}

void SmallProcessorToEditorParamUpdateQueue::push(int32_t index, double value)
{
    // As an unsigned number -1 becomes 4294967295, so one comparison refuses negative and too
    // large indices.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(mParameterCount))
        return;
    storeValue(mValues[index], value);
    // Pushing an index again replaces its value and sets the same bit, so the reader gets only the
    // latest value.
    mPendingMask |= uint64_t{1} << index;
}

void SmallProcessorToEditorParamUpdateQueue::publish()
{
    // If the reader is not done yet, the pending set stays as it is, gathers further changes and
    // goes out with a later call.
    if (mPublished.load(std::memory_order_acquire) != 0 || mPendingMask == 0)
        return;
    mPublishedMask = mPendingMask;
    mPendingMask = 0;
    // Must come after the mask is written: the release side makes mask and values visible to a
    // drain that sees the 1.
    mPublished.exchange(1, std::memory_order_acq_rel);
}

void SmallProcessorToEditorParamUpdateQueue::drain(void* context, Callback callback)
{
    if (mPublished.load(std::memory_order_acquire) != 1)
        return;
    // The slots are shared by both sets. A value pushed after publish may already be delivered
    // here, and it comes again with the next set.
    forBitsHighestFirst(mPublishedMask, [&](int bit) { callback(context, bit, loadValue(mValues[bit])); });
    // Only after the last callback, since from here on publish may overwrite the mask.
    mPublished.exchange(0, std::memory_order_acq_rel);
}

// Medium.

MediumProcessorToEditorParamUpdateQueue::MediumProcessorToEditorParamUpdateQueue(int32_t count) { resize(count); }

void MediumProcessorToEditorParamUpdateQueue::resize(int32_t count)
{
    const int32_t parameters = count < 0 ? 0 : (count > SLOTS ? SLOTS : count);
    // Rounds up: 64 parameters need one word, 65 need two.
    const auto words = static_cast<uint16_t>((parameters + 63) / 64);
    // The new arrays are built in locals first, so a failed allocation leaves the members as they
    // were. They start zeroed; with no parameters they stay null, and push then refuses every
    // index.
    std::unique_ptr<std::atomic<uint64_t>[]> values;
    std::unique_ptr<uint64_t[]> wordsA;
    std::unique_ptr<uint64_t[]> wordsB;
    if (parameters > 0) {
        values = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(parameters));
        wordsA = std::make_unique<uint64_t[]>(words);
        wordsB = std::make_unique<uint64_t[]>(words);
    }
    mValues = std::move(values);
    mWordsA = std::move(wordsA);
    mWordsB = std::move(wordsB);
    mPendingWords = mWordsA.get();
    mPublishedWords = mWordsB.get();
    mWordCount = words;
    mPendingSummary = 0;
    mPublishedSummary = 0;
    mParameterCount = parameters;
    mPublished.store(0, std::memory_order_release);
}

void MediumProcessorToEditorParamUpdateQueue::push(int32_t index, double value)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(mParameterCount))
        return;
    storeValue(mValues[index], value);
    mPendingWords[index / 64] |= uint64_t{1} << (index % 64);
    // One summary bit per word saves scanning empty words. Index 130 sets bit 2 of word 2 and bit
    // 2 of the summary.
    mPendingSummary |= uint64_t{1} << (index / 64);
}

void MediumProcessorToEditorParamUpdateQueue::publish()
{
    if (mPublished.load(std::memory_order_acquire) != 0 || mPendingSummary == 0)
        return;
    // The drained set becomes the next pending one: clear its words.
    forBitsHighestFirst(mPublishedSummary, [&](int word) { mPublishedWords[word] = 0; });
    std::swap(mPendingWords, mPublishedWords);
    // The old summary named the words to clear, so it may be replaced only after that step.
    mPublishedSummary = mPendingSummary;
    mPendingSummary = 0;
    mPublished.exchange(1, std::memory_order_acq_rel);
}

void MediumProcessorToEditorParamUpdateQueue::drain(void* context, Callback callback)
{
    if (mPublished.load(std::memory_order_acquire) != 1)
        return;
    forBitsHighestFirst(mPublishedSummary, [&](int word) {
        forBitsHighestFirst(mPublishedWords[word], [&](int bit) {
            // Undoes the split made in push: word 2, bit 2 gives 2 * 64 + 2 = 130. Higher indices
            // are reported first.
            const int32_t index = word * 64 + bit;
            callback(context, index, loadValue(mValues[index]));
        });
    });
    mPublished.exchange(0, std::memory_order_acq_rel);
}

// Slow.

SlowProcessorToEditorParamUpdateQueue::SlowProcessorToEditorParamUpdateQueue(int32_t count) { resize(count); }

void SlowProcessorToEditorParamUpdateQueue::resize(int32_t count)
{
    const int32_t parameters = count < 0 ? 0 : count;
    // Maps a parameter index to its position in the pending entries, with -1 for none, so that
    // push finds an earlier entry without searching.
    mPendingPlace = std::make_unique<int32_t[]>(static_cast<size_t>(parameters));
    std::fill_n(mPendingPlace.get(), parameters, -1);
    mEntriesA = std::make_unique<Entry[]>(static_cast<size_t>(parameters));
    mEntriesB = std::make_unique<Entry[]>(static_cast<size_t>(parameters));
    mPendingEntries = mEntriesA.get();
    mPublishedEntries = mEntriesB.get();
    mPendingCount = 0;
    mPublishedCount = 0;
    mParameterCount = parameters;
    mPublished.store(0, std::memory_order_release);
}

void SlowProcessorToEditorParamUpdateQueue::push(int32_t index, double value)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(mParameterCount))
        return;
    int32_t& place = mPendingPlace[index];
    if (place >= 0) {
        mPendingEntries[place].value = value;
        return;
    }
    // At most one entry per index: the array always has room.
    place = mPendingCount;
    mPendingEntries[mPendingCount++] = {index, value};
}

void SlowProcessorToEditorParamUpdateQueue::publish()
{
    if (mPublished.load(std::memory_order_acquire) != 0 || mPendingCount == 0)
        return;
    // The places refer to the set that is about to leave. Left standing, they would send the next
    // push into entries of the other array. Only the indices in use are reset, which keeps the
    // cost at the number of changes.
    for (int32_t i = 0; i < mPendingCount; ++i)
        mPendingPlace[mPendingEntries[i].index] = -1;
    std::swap(mPendingEntries, mPublishedEntries);
    mPublishedCount = mPendingCount;
    mPendingCount = 0;
    mPublished.exchange(1, std::memory_order_acq_rel);
}

void SlowProcessorToEditorParamUpdateQueue::drain(void* context, Callback callback)
{
    if (mPublished.load(std::memory_order_acquire) != 1)
        return;
    // Entries come in the order in which their indices were first pushed, not by index as in the
    // other two queues.
    for (int32_t i = 0; i < mPublishedCount; ++i)
        callback(context, mPublishedEntries[i].index, mPublishedEntries[i].value);
    mPublished.exchange(0, std::memory_order_acq_rel);
}

} // namespace pluginhost
