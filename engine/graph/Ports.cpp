/*
 * Implements the ports through which nodes hand each other audio and event buffers. An outport
 * here frees its own buffer in its destructor, or leads to another port's through mForward. An
 * inport remembers its source and caches the source's own buffer, and follows the forwarding chain
 * when that cache is null. Two factories choose the port class from a type code. The silent ports
 * and the static port are shared by the whole process through atomic pointers, and must be created
 * before use and destroyed after the last use.
 */
#include "engine/graph/Ports.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"
#include "engine/dsp/AlignedFloatArray.h"

#include <atomic>
#include <cstring>

namespace engine {

namespace {

// The low two bits give the channel count, so codes 0 to 3 and codes 4 to 7 both yield 1, 2, 4 and
// 8.
uint32_t channelsOfAudioCode(uint32_t code) noexcept { return 1u << (code & 3u); }

// One port per supported channel count, published through a single pointer, so a reader finds
// either all four or none.
struct SilentPorts {
    AudioOutport mono{16384, 1};
    AudioOutport stereo{16384, 2};
    AudioOutport quad{16384, 4};
    AudioOutport octo{16384, 8};
};

std::atomic<SilentPorts*> gSilentPorts{nullptr};
std::atomic<EventOutport*> gStaticPort{nullptr};

constexpr uint32_t kNoteTriggerEvents = 14;
constexpr uint32_t kStaticPortCapacity = 32;

} // namespace

Outport::~Outport() = default;

// True when the first port on the chain that has a buffer forwards no further. The chain must not
// loop.
bool Outport::isValid() const noexcept VANTOR_NONBLOCKING
{
    const Outport* port = this;
    while (!port->mBuffer) {
        if (!port->mForward)
            return false;
        port = port->mForward;
    }
    return port->mForward == nullptr;
}

// The port's own buffer wins; otherwise the last port of the chain decides, even if one in between
// has a buffer. For A without a buffer, forwarding to B and then C, both with buffers, this
// returns C's on A, findBuffer returns B's and isValid is false.
void* Outport::resolveBuffer() const noexcept VANTOR_NONBLOCKING
{
    if (mBuffer)
        return mBuffer;
    const Outport* port = this;
    while (port->mForward)
        port = port->mForward;
    return port->mBuffer;
}

void* Outport::findBuffer() const noexcept VANTOR_NONBLOCKING
{
    for (const Outport* port = this; port; port = port->mForward)
        if (port->mBuffer)
            return port->mBuffer;
    return nullptr;
}

AudioOutport::AudioOutport(uint32_t frames, uint32_t channels)
{
    // With 0 frames nothing is allocated, which suits a port that only forwards.
    if (frames != 0)
        mBuffer = AudioBuffer::create(static_cast<int32_t>(frames), static_cast<int32_t>(channels)).release();
}

AudioOutport::~AudioOutport() { AudioBufferDeleter()(buffer()); }

// The port returned is shared and lives until destroySilentPorts. Channel counts other than 1, 2,
// 4 and 8 end the process, as does a call before createSilentPorts.
AudioOutport* AudioOutport::silentPort(uint32_t channels) noexcept VANTOR_NONBLOCKING
{
    SilentPorts* ports = gSilentPorts.load(std::memory_order_acquire);
    if (ports != nullptr) {
        switch (channels) {
        case 1: return &ports->mono;
        case 2: return &ports->stereo;
        case 4: return &ports->quad;
        case 8: return &ports->octo;
        default: break;
        }
    }
    VANTOR_REALTIME_ESCAPE(
        BROKEN_CONTRACT, // the process ends
        ::base::core::abortWithMessage(::base::core::String(ports ? "Unreachable" : "Illegal state: no silent ports"),
                                       __FILE__, __LINE__););
}

bool AudioOutport::createSilentPorts()
{
    if (gSilentPorts.load(std::memory_order_acquire) != nullptr)
        return false;
    // The release store pairs with the acquire load in silentPort, so a thread that sees the
    // pointer also sees the finished ports.
    gSilentPorts.store(new SilentPorts, std::memory_order_release);
    return true;
}

// Taking the pointer out first makes a second call delete null, which does nothing. Pointers
// handed out earlier dangle from here on.
void AudioOutport::destroySilentPorts() noexcept { delete gSilentPorts.exchange(nullptr, std::memory_order_acq_rel); }

Audio64Outport::Audio64Outport(uint32_t frames, uint32_t channels)
{
    if (frames == 0)
        return;
    const size_t samples = size_t{frames} * channels;
    // 32 bytes ahead of the samples, then 8 bytes per sample rounded up to whole groups of 32: 5
    // samples need two groups, 96 bytes in all.
    const size_t bytes = 32 + 32 * ((samples + 3) / 4);
    void* block = allocateAligned32(bytes);
    std::memset(block, 0, bytes);
    auto* header = static_cast<Audio64Buffer*>(block);
    header->mode = 0;
    header->channels = static_cast<int32_t>(channels);
    header->frames = static_cast<int32_t>(frames);
    header->bytesPerSample = 8;
    mBuffer = block;
}

Audio64Outport::~Audio64Outport()
{
    if (mBuffer)
        freeAligned32(mBuffer);
}

EventOutport::EventOutport(uint32_t code, uint32_t capacity)
{
    mBuffer = EventBufferBase::createForType(code, capacity).release();
}

EventOutport::~EventOutport() { delete buffer(); }

uint16_t EventOutport::getEventCount() const noexcept VANTOR_NONBLOCKING
{
    // A valid chain ends in a buffer, so resolveBuffer cannot return null below.
    if (!isValid())
        return 0;
    return static_cast<const EventBufferBase*>(resolveBuffer())->getCount();
}

// Writes to the port's own buffer, never to one it forwards to; false when there is none or it
// yields no slot. The port's events must have the BoolEvent layout, since the bytes are copied as
// they are.
bool EventOutport::pushBoolEvent(int32_t time, bool value) noexcept VANTOR_NONBLOCKING
{
    void* slot = buffer() ? buffer()->appendSlot() : nullptr;
    if (!slot)
        return false;
    const BoolEvent event{time, static_cast<uint8_t>(value ? 1 : 0)};
    std::memcpy(slot, &event, sizeof(event));
    return true;
}

bool EventOutport::pushIntEvent(int32_t time, int32_t value) noexcept VANTOR_NONBLOCKING
{
    void* slot = buffer() ? buffer()->appendSlot() : nullptr;
    if (!slot)
        return false;
    const IntEvent event{time, value};
    std::memcpy(slot, &event, sizeof(event));
    return true;
}

// Leaves the newest event as the sole one, marked as carried over, so that
// EventInport::hasNewEvents ignores it until another is appended. Of three events, the third moves
// to index 0 and the count becomes 1.
void EventOutport::keepLastEventOnly() noexcept VANTOR_NONBLOCKING
{
    EventBufferBase* events = buffer();
    if (!events)
        return;
    const uint16_t count = events->getCount();
    if (count == 1) {
        events->setTimeAt(0, EventTime::kCarriedOver);
        return;
    }
    if (count < 2)
        return;
    // The count is at least 2 here, so the two slots differ and memcpy's ban on overlap holds.
    std::memcpy(events->at(0), events->at(static_cast<uint16_t>(count - 1)), events->getStride());
    events->setTimeAt(0, EventTime::kCarriedOver);
    events->setCount(1);
}

namespace {

// The function-local static is built on the first call, so a caller running before gEmptyPort is
// set gets the same port.
EventOutport* makeEmptyPort()
{
    static EventOutport port(12, 0);
    return &port;
}

// Made at start-up (static initialisation), so that the audio thread never
// makes it.
std::atomic<EventOutport*> gEmptyPort{makeEmptyPort()};

} // namespace

EventOutport* EventOutport::emptyPort() noexcept VANTOR_NONBLOCKING
{
    if (EventOutport* port = gEmptyPort.load(std::memory_order_acquire))
        return port;
    // Only a static initialiser that runs before this file's, before main.
    VANTOR_REALTIME_ESCAPE(MODEL_THREAD, return makeEmptyPort(););
}

// Null before createStaticPort and after destroyStaticPort, unlike silentPort, which never returns
// null.
EventOutport* EventOutport::staticPort() noexcept VANTOR_NONBLOCKING
{
    return gStaticPort.load(std::memory_order_acquire);
}

bool EventOutport::createStaticPort()
{
    if (gStaticPort.load(std::memory_order_acquire) != nullptr)
        return false;
    gStaticPort.store(new EventOutport(kNoteTriggerEvents, kStaticPortCapacity), std::memory_order_release);
    return true;
}

void EventOutport::destroyStaticPort() noexcept { delete gStaticPort.exchange(nullptr, std::memory_order_acq_rel); }

Inport::~Inport() = default;

// Answers whether the source or its own buffer changed. The cache is a plain pointer: after a
// source replaces its buffer, connect it again to refresh the cache, which then answers true for
// the same source.
bool Inport::connect(Outport* source) noexcept VANTOR_NONBLOCKING
{
    if (!source) {
        const bool wasConnected = isConnected();
        disconnect();
        return wasConnected;
    }
    void* buffer = source->ownBuffer();
    if (source == mSource) {
        const bool changed = buffer != mCachedBuffer;
        mCachedBuffer = buffer;
        return changed;
    }
    mSource = source;
    mCachedBuffer = buffer;
    return true;
}

void Inport::disconnect() noexcept VANTOR_NONBLOCKING
{
    mSource = nullptr;
    mCachedBuffer = nullptr;
}

bool Inport::isConnected() const noexcept VANTOR_NONBLOCKING { return mSource != nullptr; }

void* Inport::visibleBuffer() const noexcept VANTOR_NONBLOCKING
{
    if (mCachedBuffer)
        return mCachedBuffer;
    return mSource ? mSource->resolveBuffer() : nullptr;
}

// Stricter than visibleBuffer: without a cached buffer, a chain that is not valid gives null.
const EventBufferBase* EventInport::buffer() const noexcept VANTOR_NONBLOCKING
{
    if (mCachedBuffer)
        return static_cast<const EventBufferBase*>(mCachedBuffer);
    if (!mSource || !mSource->isValid())
        return nullptr;
    return static_cast<const EventBufferBase*>(mSource->resolveBuffer());
}

uint16_t EventInport::getEventCount() const noexcept VANTOR_NONBLOCKING
{
    const EventBufferBase* events = buffer();
    return events ? events->getCount() : 0;
}

// Needs an index below getEventCount, which is 0 when there is no buffer.
const void* EventInport::eventAt(uint16_t index) const noexcept VANTOR_NONBLOCKING { return buffer()->at(index); }

// Needs at least one event; with a count of 0 the index would wrap to 65535.
const void* EventInport::lastEvent() const noexcept VANTOR_NONBLOCKING
{
    const EventBufferBase* events = buffer();
    return events->at(static_cast<uint16_t>(events->getCount() - 1));
}

bool EventInport::hasNewEvents() const noexcept VANTOR_NONBLOCKING
{
    const EventBufferBase* events = buffer();
    if (!events)
        return false;
    const uint16_t count = events->getCount();
    // A single carried-over event is old; with two or more, something was appended after it.
    return count >= 2 || (count == 1 && events->timeAt(0) != EventTime::kCarriedOver);
}

std::unique_ptr<Inport> createInportForType(uint32_t code)
{
    // Tested first, because a flagged code lies above the ranges below and would end in nullptr.
    if (code & kCustomEventPortFlag) {
        if (code & kCustomDiscretePortFlag)
            return std::make_unique<DiscreteParameterInport>();
        return std::make_unique<EventInport>();
    }
    if (code <= 3)
        return std::make_unique<AudioInport>();
    if (code <= 7)
        return std::make_unique<Audio64Inport>();
    if (code <= 23)
        return std::make_unique<EventInport>();
    if (code <= 28)
        return std::make_unique<DiscreteParameterInport>();
    // Codes above 28 without the custom flag have no port class, so callers must expect null.
    return nullptr;
}

// Uses the same code ranges as createInportForType, so change both together. The frame count sizes
// audio ports only; event and discrete ports get a fixed capacity. Code 6, for example, gives an
// Audio64Outport with 4 channels.
std::unique_ptr<Outport> createOutportForType(uint32_t code, uint32_t frames)
{
    if (code & kCustomEventPortFlag) {
        if (code & kCustomDiscretePortFlag)
            return std::make_unique<DiscreteParameterOutport>(code, kEventOutportCapacity);
        return std::make_unique<EventOutport>(code, kEventOutportCapacity);
    }
    if (code <= 3)
        return std::make_unique<AudioOutport>(frames, channelsOfAudioCode(code));
    if (code <= 7)
        return std::make_unique<Audio64Outport>(frames, channelsOfAudioCode(code));
    if (code <= 23)
        return std::make_unique<EventOutport>(code, kEventOutportCapacity);
    if (code <= 28)
        return std::make_unique<DiscreteParameterOutport>(code, kEventOutportCapacity);
    return nullptr;
}

} // namespace engine
