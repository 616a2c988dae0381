/*
 * Reads what an observed node's outport produced in the block just run, reduces it to a few
 * numbers and stores them in a shared-memory record. Each observe fetches the record first and the
 * port second, and returns without writing if either is missing. What must survive between blocks
 * is split: the audio observer keeps its history countdown in the node but its ring position in
 * the record, and the event observer's decaying count lives in the record alone.
 */
#include "engine/nodes/analysis/PortObserverNodes.h"

#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/model/core/EngineObject.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/ports/PortObserver.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include <algorithm>
#include <cmath>

namespace zrv::core {

namespace {

using AudioObserverLayout = records::AudioPortObserver;

// Model thread: the observed object's node, without making one.
engine::EngineNode* observedNodeOf(PortObserver& observer)
{
    // Runs once, from the constructor, and the node found is kept. An observed object without a
    // node gives null, and then observedOutport returns null on every call.
    EngineObject* observed = observer.getEngineObject();
    return observed != nullptr ? observed->getNode() : nullptr;
}

// x 127, truncated toward zero, held to the int8 range; NaN gives 0.
int8_t observerHistorySample(float sample) noexcept VANTOR_NONBLOCKING
{
    // For example 0.5 gives 63.5 and so 63, and -1.0 gives -127; -128 needs a sample of about
    // -1.008 or lower.
    const float scaled = sample * 127.0f;
    // Only NaN differs from itself. It has to leave here because it passes both range tests below,
    // and converting NaN to an integer is undefined.
    if (!(scaled == scaled))
        return 0;
    if (scaled <= -128.0f)
        return -128;
    if (scaled >= 127.0f)
        return 127;
    return static_cast<int8_t>(static_cast<int32_t>(scaled));
}

// One frame and one hundred frames with 32 fractional bits; integer steps keep the spacing exact
// however long the node runs.
constexpr int64_t kObserverFrame = int64_t{1} << 32;
constexpr int64_t kObserverHistoryStep = int64_t{100} << 32;

} // namespace

PortObserverNode::PortObserverNode(PortObserver& observer)
    : EngineObjectNode(&observer),
      mHelper(observer.getEngineSharedMemoryHelper(), *this),
      mObserved(observedNodeOf(observer)),
      mPortIndex(observer.getPortIndex())
{
}

PortObserverNode::~PortObserverNode() = default;

engine::Outport* PortObserverNode::observedOutport() const noexcept VANTOR_NONBLOCKING
{
    // The outport count is asked for on every call, so an index that no longer fits yields null
    // instead of reaching getOutport.
    if (mObserved == nullptr || mPortIndex < 0 || static_cast<uint32_t>(mPortIndex) >= mObserved->getNodeOutportCount())
        return nullptr;
    return mObserved->getOutport(static_cast<uint32_t>(mPortIndex));
}

// ---- audio

void AudioPortObserverNode::observe(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    std::byte* record = recordFor(AudioObserverLayout::bytes);
    if (record == nullptr)
        return;
    // The port's class says what its block is; a port of another class (an
    // event or parameter outport) is not read.
    const engine::Outport* outport = observedOutport();
    // A null outport needs no test of its own: dynamic_cast of null is null, so it fails here and
    // again at the AudioOutport test, which returns.
    if (dynamic_cast<const engine::Audio64Outport*>(outport) != nullptr) {
        const auto* buffer = static_cast<const engine::Audio64Buffer*>(outport->resolveBuffer());
        if (buffer == nullptr)
            return;
        const double* samples = buffer->samples();
        // Takes only the first sample of each channel, with no averaging over the block; a mono
        // buffer fills both values from the same sample. The history ring and its countdown stay
        // as they were.
        const auto value1 = static_cast<float>(samples[0]);
        const auto value2 = static_cast<float>(buffer->channels > 1 ? samples[1] : samples[0]);
        records::storeFloat(record, AudioObserverLayout::value1, value1);
        records::storeFloat(record, AudioObserverLayout::value2, value2);
        records::storeFloat(record, AudioObserverLayout::peak1, value1);
        records::storeFloat(record, AudioObserverLayout::peak2, value2);
        records::storeByte(record, AudioObserverLayout::constantFlag, buffer->mode == 0 ? 1 : 0);
        return;
    }
    if (dynamic_cast<const engine::AudioOutport*>(outport) == nullptr)
        return;
    const void* block = outport->resolveBuffer();
    if (block == nullptr)
        return;
    const auto* buffer = static_cast<const engine::AudioBuffer*>(block);
    // Without a time the frame count is 0: means and peaks are still written from the first eight
    // samples, but the history does not advance.
    observe32(*buffer, time != nullptr ? time->frames : 0, record);
    records::storeByte(record, AudioObserverLayout::constantFlag, buffer->mode == 0 ? 1 : 0);
}

void AudioPortObserverNode::observe32(const engine::AudioBuffer& buffer, int32_t frames,
                                      std::byte* record) noexcept VANTOR_NONBLOCKING
{
    const float* samples = buffer.samples();
    const bool constant = buffer.mode == 0;
    // Never more frames than the buffer holds.
    const int32_t blockFrames = std::clamp(frames, 0, buffer.frameCapacity);
    // Counts interleaved samples, not frames: 2 channels of 64 frames give 128. A constant stereo
    // buffer has 2 x 1, raised to 8, so the buffer must hold at least eight readable samples even
    // when constant. The floor also keeps the divisions below away from zero.
    const size_t count =
        std::max<size_t>(size_t{buffer.channels} * (constant ? 1u : static_cast<size_t>(blockFrames)), size_t{8});
    if (buffer.channels <= 1) {
        float sum = 0.0f;
        float peak = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            sum += samples[i];
            peak = std::max(peak, std::fabs(samples[i]));
        }
        const float value = sum / static_cast<float>(count);
        records::storeFloat(record, AudioObserverLayout::value1, value);
        records::storeFloat(record, AudioObserverLayout::value2, value);
        records::storeFloat(record, AudioObserverLayout::peak1, peak);
        records::storeFloat(record, AudioObserverLayout::peak2, peak);
    } else {
        // Lanes 0 and 2 of every group of four are channel 0 (the even
        // channels of four or eight), lanes 1 and 3 channel 1.
        float sums[4] = {};
        float peaks[4] = {};
        for (size_t i = 0; i < count; ++i) {
            sums[i & 3] += samples[i];
            peaks[i & 3] = std::max(peaks[i & 3], std::fabs(samples[i]));
        }
        // Each channel owns half of the samples, so its mean is its sum times 2 / count: with 128
        // samples, 64 per channel, the scale is 1/64.
        const float scale = 2.0f / static_cast<float>(count);
        records::storeFloat(record, AudioObserverLayout::value1, (sums[0] + sums[2]) * scale);
        records::storeFloat(record, AudioObserverLayout::value2, (sums[1] + sums[3]) * scale);
        records::storeFloat(record, AudioObserverLayout::peak1, std::max(peaks[0], peaks[2]));
        records::storeFloat(record, AudioObserverLayout::peak2, std::max(peaks[1], peaks[3]));
    }

    // The position is the reader's to see; a stray value written into it
    // wraps into the ring.
    uint32_t position = records::loadUint16(record, AudioObserverLayout::historyPosition) &
                        static_cast<uint32_t>(AudioObserverLayout::historyLength - 1);
    // The mode serves as the distance between frames. In a constant buffer it is 0, so every
    // history sample rereads the first sample.
    const size_t stride = static_cast<size_t>(buffer.mode);
    for (int32_t f = 0; f < blockFrames; ++f) {
        // The countdown starts at 0, so the first frame is sampled, then every hundredth. It
        // carries over between blocks: after a first block of 64 frames 36 remain, and the next
        // sample is frame 36 of the second block.
        if (mHistoryCountdown <= 0) {
            // Advances before writing, so the stored position names the newest sample, not the
            // next free slot. The mask works as a wrap only while historyLength is a power of two.
            position = (position + 1) & static_cast<uint32_t>(AudioObserverLayout::historyLength - 1);
            const int8_t sample = observerHistorySample(samples[stride * static_cast<size_t>(f)]);
            records::storeByte(record, AudioObserverLayout::history + position, static_cast<uint8_t>(sample));
            mHistoryCountdown += kObserverHistoryStep;
        }
        mHistoryCountdown -= kObserverFrame;
    }
    records::storeUint16(record, AudioObserverLayout::historyPosition, static_cast<uint16_t>(position));
}

// ---- discrete parameter

void DiscreteParameterPortObserverNode::observe(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    std::byte* record = recordFor(records::PortValueObserver::bytes);
    if (record == nullptr)
        return;
    const engine::Outport* port = observedOutport();
    // No port leaves the record's last value standing, whereas a port of an unsuitable kind, or
    // one without events, goes on to store 0.
    if (port == nullptr)
        return;
    int32_t value = 0;
    const auto* outport = dynamic_cast<const engine::EventOutport*>(port);
    if (outport != nullptr && outport->isValid()) {
        const auto* buffer = static_cast<const engine::EventBufferBase*>(outport->resolveBuffer());
        // Only the first event of the block counts. A null buffer fails both casts and leaves the
        // value at 0.
        if (const auto* ints = dynamic_cast<const engine::EventBuffer<engine::IntEvent>*>(buffer)) {
            value = ints->getCount() > 0 ? ints->eventAt(0)->value : 0;
        } else if (const auto* bools = dynamic_cast<const engine::EventBuffer<engine::BoolEvent>*>(buffer)) {
            value = bools->getCount() > 0 ? (bools->eventAt(0)->value != 0 ? 1 : 0) : 0;
        }
    }
    records::storeInt(record, records::PortValueObserver::value, value);
}

// ---- events

void EventPortObserverNode::observe(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    std::byte* record = recordFor(records::PortValueObserver::bytes);
    if (record == nullptr)
        return;
    const auto* outport = dynamic_cast<const engine::EventOutport*>(observedOutport());
    if (outport == nullptr)
        return;
    int32_t activity = 0;
    if (outport->getEventCount() >= 1) {
        activity = kActivityBlocks;
    } else {
        const int32_t previous = records::loadInt(record, records::PortValueObserver::value);
        // The record itself holds the count: after events it reads 10, then 9, 8 and so on to 1
        // and 0. The cap limits a foreign value written there, so 500 becomes 9, and a negative
        // one becomes 0.
        activity = previous >= 2 ? std::min(previous, kActivityBlocks) - 1 : 0;
    }
    records::storeInt(record, records::PortValueObserver::value, activity);
}

} // namespace zrv::core
