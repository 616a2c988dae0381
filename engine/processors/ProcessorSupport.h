// What the built-in processors share: the fixed-ports base, a proxy event
// outport, and small readers of the ports they are connected to.
//
// Everything here except construction runs on the audio thread (or on the
// thread that builds the graph before it is attached): no allocation, no
// locks.
#pragma once

#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace engine {

// A processor whose ports are members of its own class X. X answers
//     std::array<Inport*, N> inports() noexcept;
//     std::array<Outport*, M> outports() noexcept;
// (N may be 0), and this base answers the port queries from them.
template <typename X>
class FixedPortsProcessor : public Processor {
public:
    Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        const auto ports = self().inports();
        return index < ports.size() ? ports[index] : nullptr;
    }
    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        const auto ports = self().outports();
        return index < ports.size() ? ports[index] : nullptr;
    }
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override
    {
        return static_cast<uint32_t>(std::tuple_size_v<decltype(std::declval<X&>().inports())>);
    }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override
    {
        return static_cast<uint32_t>(std::tuple_size_v<decltype(std::declval<X&>().outports())>);
    }

private:
    X& self() noexcept VANTOR_NONBLOCKING { return static_cast<X&>(*this); }
};

// An event outport without a buffer of its own: its owner points it at
// another outport and readers see that outport's events.
class ProxyEventOutport : public Outport {
public:
    void setForward(Outport* target) noexcept VANTOR_NONBLOCKING { mForward = target; }
    void clearForward() noexcept VANTOR_NONBLOCKING { mForward = nullptr; }
};

// The per-frame increment of a fade that lasts 1 / fadesPerSecond seconds at
// a block's sample rate (its integer part; the rate of an oversampled block
// includes the factor). Recomputed only when the rate changes.
class FadeStep {
public:
    explicit constexpr FadeStep(float fadesPerSecond) noexcept : mFadesPerSecond(fadesPerSecond) {}
    float at(double sampleRate) noexcept VANTOR_NONBLOCKING
    {
        if (sampleRate != mRate) {
            mRate = sampleRate;
            const auto rate = static_cast<int64_t>(sampleRate);
            mStep = rate > 0 ? mFadesPerSecond / static_cast<float>(rate) : 1.0f;
        }
        return mStep;
    }

private:
    float mFadesPerSecond;
    double mRate = 0.0;
    float mStep = 1.0f;
};

// A description of the given port codes for a creator (tests, benchmarks
// and owners that build processors outside atoms).
ProcessorDescription describeProcessor(ProcessorCreatorSingletonBase* creator,
                                       std::initializer_list<uint32_t> inportTypes,
                                       std::initializer_list<uint32_t> outportTypes, int32_t oversamplingShift = 0);

// Whether a description's port codes are exactly these, in order.
bool hasPortCodes(const PortTypeList& list, std::initializer_list<uint32_t> codes) noexcept;

// The frames of a processor's audio work buffer: the engine block size
// shifted left by the description's oversampling shift (0 while no engine is
// current).
uint32_t workFrames(const ProcessorDescription& description) noexcept VANTOR_NONBLOCKING;
// The processor's sample rate as an integer: the engine's rate truncated,
// shifted left by the description's oversampling shift (0 while no engine
// is current).
int32_t processorSampleRate(const ProcessorDescription& description) noexcept VANTOR_NONBLOCKING;
// The channels of outport type `index`'s audio code, 1 for a code that is
// not audio.
uint32_t outportChannels(const ProcessorDescription& description, uint64_t index) noexcept VANTOR_NONBLOCKING;

// The process-wide silent outport for a channel count (1, 2, 4 or 8; others
// get the mono one). Processors look it up when they are built: the first
// lookup makes the ports.
AudioOutport* silentOutport(uint32_t channels) noexcept VANTOR_NONBLOCKING;

// The buffer an audio inport reads, or the silent outport's buffer when the
// inport has none (unconnected).
inline const AudioBuffer& audioOrSilence(const AudioInport& inport,
                                         const AudioOutport& silence) noexcept VANTOR_NONBLOCKING
{
    const AudioBuffer* buffer = inport.buffer();
    return buffer != nullptr ? *buffer : *silence.buffer();
}
// The outport to forward to for an inport's signal: its source, or the
// silent outport when it has none.
inline Outport* sourceOrSilence(const AudioInport& inport, AudioOutport& silence) noexcept VANTOR_NONBLOCKING
{
    return inport.buffer() != nullptr ? inport.source() : &silence;
}

// The events of an inport that happened in this block, in order: those
// carried over from an earlier block (EventTime::kCarriedOver) are passed
// over. A null or unconnected inport has none.
class NewEvents {
public:
    explicit NewEvents(const Inport* inport) noexcept VANTOR_NONBLOCKING
        : mInport(inport != nullptr && inport->isConnected() ? static_cast<const EventInport*>(inport) : nullptr),
          mCount(mInport != nullptr ? mInport->getEventCount() : uint16_t{0})
    {
        skipCarried();
    }
    explicit NewEvents(const Inport& inport) noexcept VANTOR_NONBLOCKING : NewEvents(&inport) {}

    bool empty() const noexcept VANTOR_NONBLOCKING { return mNext >= mCount; }
    const void* front() const noexcept VANTOR_NONBLOCKING { return mInport->eventAt(mNext); }
    int32_t frontTime() const noexcept VANTOR_NONBLOCKING { return timeAt(mNext); }
    // The front event as a record of type T ({int32 time, value}).
    template <typename T>
    T frontAs() const noexcept VANTOR_NONBLOCKING
    {
        T record;
        std::memcpy(&record, front(), sizeof record);
        return record;
    }
    void pop() noexcept VANTOR_NONBLOCKING
    {
        ++mNext;
        skipCarried();
    }

private:
    int32_t timeAt(uint16_t index) const noexcept VANTOR_NONBLOCKING
    {
        int32_t time;
        std::memcpy(&time, mInport->eventAt(index), sizeof time);
        return time;
    }
    void skipCarried() noexcept VANTOR_NONBLOCKING
    {
        while (mNext < mCount && timeAt(mNext) == EventTime::kCarriedOver)
            ++mNext;
    }

    const EventInport* mInport;
    uint16_t mCount;
    uint16_t mNext = 0;
};

// Channel 0 of a buffer at a frame (held to the buffer's frames), or the
// constant of a constant buffer; 0 for no buffer or one without frames.
// Inline: the atoms read their controls with it for every frame.
inline float channelZeroAt(const AudioBuffer* buffer, int32_t frame) noexcept VANTOR_NONBLOCKING
{
    if (buffer == nullptr)
        return 0.0f;
    if (buffer->isConstant())
        return buffer->samples()[0];
    if (buffer->frameCapacity <= 0)
        return 0.0f;
    const int32_t f = std::clamp(frame, 0, buffer->frameCapacity - 1);
    return buffer->samples()[static_cast<ptrdiff_t>(f) * buffer->mode];
}

// A constant buffer whose first `channels` lanes all compare equal to 0.
bool isSilentConstant(const AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING;
// Makes the buffer a constant zero block (the 8 lanes zeroed).
void setConstantZero(AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING;
// Makes the buffer a constant block of value (every lane).
void setConstantValue(AudioBuffer& buffer, float value) noexcept VANTOR_NONBLOCKING;

// For the events visible at an inport: the index of the last event whose
// time is not above `time` (signed, so a carried-over event always
// qualifies); -1 when the inport shows no events.
int32_t indexOfEventAt(const EventInport& inport, int32_t time) noexcept VANTOR_NONBLOCKING;
// The value of a boolean event visible at an inport.
inline bool boolEventValue(const EventInport& inport, uint16_t index) noexcept VANTOR_NONBLOCKING
{
    return static_cast<const BoolEvent*>(inport.eventAt(index))->value != 0;
}

// The value of the last event an int or bool inport shows; `otherwise`
// while it shows none or is unconnected.
inline int32_t lastIntValue(const EventInport& inport, int32_t otherwise) noexcept VANTOR_NONBLOCKING
{
    if (!inport.isConnected() || inport.getEventCount() == 0)
        return otherwise;
    return static_cast<const IntEvent*>(inport.lastEvent())->value;
}

inline bool lastBoolValue(const EventInport& inport, bool otherwise = false) noexcept VANTOR_NONBLOCKING
{
    if (!inport.isConnected() || inport.getEventCount() == 0)
        return otherwise;
    return static_cast<const BoolEvent*>(inport.lastEvent())->value != 0;
}

} // namespace engine
