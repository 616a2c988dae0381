// Parameter values on their way from an instance's audio thread to its main
// thread, where they are applied to the plug-in's edit controller.
//
// One producer (the instance's audio thread: push, then publish once per
// block) and one consumer (the main thread: drain). What is pending belongs
// to the producer; publish hands it over as the published set by setting the
// published flag (release), and drain hands the set back by clearing it.
// While the flag is set the producer keeps collecting; pushing an index again
// keeps only its latest value. The values of Small and Medium are not handed
// over with the sets: each is one atomic 64-bit slot, so the consumer may
// read a value pushed after the publish, never a torn one.
//
// Three variants by parameter count (create): Small for 0 to 63 (one 64-bit
// mask), Medium for 64 to 4095 (a word per 64 parameters and a summary word
// over the words: draining costs the changed parameters plus the non-empty
// words), Slow beyond (arrays of index and value in the order of the pushes,
// with each pending index's place, so a push costs the same at any count).
#pragma once

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace pluginhost {

class ProcessorToEditorParamUpdateQueue {
public:
    using Callback = void (*)(void* context, int32_t index, double value);

    static constexpr int32_t SMALL_MAXIMUM = 63;
    static constexpr int32_t MEDIUM_MAXIMUM = 4095;
    static constexpr int32_t SLOW_MAXIMUM = 262143;

    virtual ~ProcessorToEditorParamUpdateQueue() = default;

    // The most parameters the queue can carry without being replaced.
    virtual uint32_t capacity() const = 0;
    // Main thread, while the audio thread does not use the queue: the
    // parameter count; clears everything pending and published.
    virtual void resize(int32_t count) = 0;
    // Audio thread. An index outside 0 .. count - 1 is ignored.
    virtual void push(int32_t index, double value) VANTOR_NONBLOCKING = 0;
    // Audio thread, once per block: hands the pending values over unless the
    // main thread has not drained the last ones yet.
    virtual void publish() VANTOR_NONBLOCKING = 0;
    // Main thread: callback(context, index, value) for each published value,
    // then the set goes back to the audio thread. Nothing when none is
    // published.
    virtual void drain(void* context, Callback callback) = 0;

    // Main thread: whether a published set waits.
    bool isPublished() const { return mPublished.load(std::memory_order_acquire) == 1; }
    int32_t getParameterCount() const { return mParameterCount; }

    // The variant for count parameters; null above SLOW_MAXIMUM.
    static std::unique_ptr<ProcessorToEditorParamUpdateQueue> create(int32_t count);
    // After the parameter list is rebuilt with count parameters: a new queue
    // when there is none, when the queue's capacity is below count or when
    // count is below a 64th of it; otherwise the queue is resized.
    static void rebuild(std::unique_ptr<ProcessorToEditorParamUpdateQueue>& queue, int32_t count);

protected:
    ProcessorToEditorParamUpdateQueue() = default;
    ProcessorToEditorParamUpdateQueue(const ProcessorToEditorParamUpdateQueue&) = delete;
    ProcessorToEditorParamUpdateQueue& operator=(const ProcessorToEditorParamUpdateQueue&) = delete;

    std::atomic<int32_t> mPublished{0};
    int32_t mParameterCount = 0;
};

class SmallProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue {
public:
    static constexpr int32_t SLOTS = 64;

    explicit SmallProcessorToEditorParamUpdateQueue(int32_t count);

    uint32_t capacity() const override { return SLOTS; }
    void resize(int32_t count) override;
    void push(int32_t index, double value) VANTOR_NONBLOCKING override;
    void publish() VANTOR_NONBLOCKING override;
    void drain(void* context, Callback callback) override;

private:
    std::atomic<uint64_t> mValues[SLOTS] = {};
    uint64_t mPendingMask = 0;
    uint64_t mPublishedMask = 0;
};

class MediumProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue {
public:
    static constexpr int32_t SLOTS = 4096;

    // Throws std::bad_alloc when the arrays cannot be had.
    explicit MediumProcessorToEditorParamUpdateQueue(int32_t count);

    uint32_t capacity() const override { return SLOTS; }
    // Counts above SLOTS are cut to SLOTS. Throws std::bad_alloc.
    void resize(int32_t count) override;
    void push(int32_t index, double value) VANTOR_NONBLOCKING override;
    void publish() VANTOR_NONBLOCKING override;
    void drain(void* context, Callback callback) override;

private:
    std::unique_ptr<std::atomic<uint64_t>[]> mValues;
    std::unique_ptr<uint64_t[]> mWordsA;
    std::unique_ptr<uint64_t[]> mWordsB;
    uint64_t* mPendingWords = nullptr;
    uint64_t* mPublishedWords = nullptr;
    uint64_t mPendingSummary = 0;
    uint64_t mPublishedSummary = 0;
    uint16_t mWordCount = 0;
};

class SlowProcessorToEditorParamUpdateQueue final : public ProcessorToEditorParamUpdateQueue {
public:
    struct Entry {
        int32_t index;
        double value;
    };

    // Both arrays hold count entries, so push never allocates. Throws
    // std::bad_alloc when they cannot be had.
    explicit SlowProcessorToEditorParamUpdateQueue(int32_t count);

    uint32_t capacity() const override { return 0xFFFFFFFF; }
    // Throws std::bad_alloc.
    void resize(int32_t count) override;
    void push(int32_t index, double value) VANTOR_NONBLOCKING override;
    void publish() VANTOR_NONBLOCKING override;
    void drain(void* context, Callback callback) override;

private:
    std::unique_ptr<int32_t[]> mPendingPlace; // per index: its entry in the pending array, -1 when none
    std::unique_ptr<Entry[]> mEntriesA;
    std::unique_ptr<Entry[]> mEntriesB;
    Entry* mPendingEntries = nullptr;
    Entry* mPublishedEntries = nullptr;
    int32_t mPendingCount = 0;
    int32_t mPublishedCount = 0;
};

} // namespace pluginhost
