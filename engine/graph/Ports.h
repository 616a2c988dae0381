// Ports carry a block's data from one processable to another.
//
// An outport owns a buffer (an AudioBuffer, an Audio64Buffer or an event
// buffer) or forwards to another outport; an inport records the outport that
// feeds it and reads that outport's buffer in place: nothing is copied at a
// connection. A valid outport has its own buffer and no forward, or no own
// buffer and a forward to a valid outport.
//
// Port type codes (uint32):
//   0-3    float audio, 1/2/4/8 channels   AudioInport / AudioOutport
//   4-7    double audio, 1/2/4/8 channels  Audio64Inport / Audio64Outport
//   8-23   events; the code is the event type code       EventInport / EventOutport
//   24-28  discrete parameters (24 integer, 25 boolean, 26 biquad
//          coefficients, 27 pointer, 28 time signature)
//                                          DiscreteParameterInport / DiscreteParameterOutport
//   29     no port
//   0x8000 | payload bytes            custom events (EventInport / EventOutport)
//   0x18000 | payload bytes           custom discrete parameters
// 30 is only an inport code of the outport converters (no converter).
// Event outports start with room for 64 events and grow by doubling.
//
// Threads: ports are made on the thread that builds the graph (they
// allocate) and connected there or on the audio thread between blocks. During
// a block a port has one writer, its owner, and readers that run after it.
// Nothing locks.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/EventBuffer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace engine {

inline constexpr uint32_t kNoPortType = 29;
inline constexpr uint32_t kNoConverterPortType = 30;
inline constexpr uint32_t kCustomEventPortFlag = 0x8000;
inline constexpr uint32_t kCustomDiscretePortFlag = 0x10000;
inline constexpr uint32_t kEventOutportCapacity = 64;

// The block of a double-precision audio outport: a 16-byte header, then
// interleaved doubles. 32-byte aligned.
struct Audio64Buffer {
    int32_t mode;     // 0 from creation (constant)
    int32_t channels; // 1, 2, 4 or 8
    int32_t frames;
    int32_t bytesPerSample; // 8

    double* samples() noexcept VANTOR_NONBLOCKING
    {
        return reinterpret_cast<double*>(reinterpret_cast<std::byte*>(this) + sizeof(*this));
    }
    const double* samples() const noexcept VANTOR_NONBLOCKING
    {
        return reinterpret_cast<const double*>(reinterpret_cast<const std::byte*>(this) + sizeof(*this));
    }
};

static_assert(sizeof(Audio64Buffer) == 16, "the samples start 16 bytes into the block");

class Outport {
public:
    Outport() noexcept = default;
    virtual ~Outport();
    Outport(const Outport&) = delete;
    Outport& operator=(const Outport&) = delete;

    virtual bool isValid() const noexcept VANTOR_NONBLOCKING;

    void* ownBuffer() const noexcept VANTOR_NONBLOCKING { return mBuffer; }
    Outport* forward() const noexcept VANTOR_NONBLOCKING { return mForward; }
    // The own buffer, else the own buffer of the last outport along the
    // forward chain (null when that has none).
    void* resolveBuffer() const noexcept VANTOR_NONBLOCKING;
    // The first own buffer along the forward chain; null when none.
    void* findBuffer() const noexcept VANTOR_NONBLOCKING;

protected:
    void* mBuffer = nullptr;
    Outport* mForward = nullptr;
};

class AudioOutport : public Outport {
public:
    // An AudioBuffer of (frames, channels); none for 0 frames.
    AudioOutport(uint32_t frames, uint32_t channels);
    ~AudioOutport() override;

    AudioBuffer* buffer() const noexcept VANTOR_NONBLOCKING { return static_cast<AudioBuffer*>(mBuffer); }

    // The process-wide silent outport of 16384 frames for 1, 2, 4 or 8
    // channels (constant zero; only read). Any other count ends the process
    // ("Unreachable"), as does a call before createSilentPorts.
    static AudioOutport* silentPort(uint32_t channels) noexcept VANTOR_NONBLOCKING;
    // Make and free all four: the engine's ordered initialisation, before
    // audio runs, and its teardown at exit. create answers false when they
    // were there already; throws std::bad_alloc.
    static bool createSilentPorts();
    static void destroySilentPorts() noexcept;
};

// An audio outport without a buffer of its own: its owner points it at
// another outport (a processor passing its input through forwards its output
// to the input's source) and clears it again. Readers need no reconnection.
class ProxyAudioOutport : public AudioOutport {
public:
    ProxyAudioOutport() : AudioOutport(0, 1) {}

    void setForward(Outport* target) noexcept VANTOR_NONBLOCKING { mForward = target; }
    void clearForward() noexcept VANTOR_NONBLOCKING { mForward = nullptr; }
};

class Audio64Outport : public Outport {
public:
    // 32 + 32 x ceil(frames x channels / 4) bytes, zeroed; none for 0 frames.
    Audio64Outport(uint32_t frames, uint32_t channels);
    ~Audio64Outport() override;

    Audio64Buffer* buffer() const noexcept VANTOR_NONBLOCKING { return static_cast<Audio64Buffer*>(mBuffer); }
};

class EventOutport : public Outport {
public:
    // Owns EventBufferBase::createForType(code, capacity).
    EventOutport(uint32_t code, uint32_t capacity);
    ~EventOutport() override;

    EventBufferBase* buffer() const noexcept VANTOR_NONBLOCKING { return static_cast<EventBufferBase*>(mBuffer); }
    // 0 when not valid, else the count of the resolved buffer.
    uint16_t getEventCount() const noexcept VANTOR_NONBLOCKING;
    // Append {int32 time, uint8 value} / {int32 time, int32 value} to the own
    // buffer (growing it when full); false when the event was dropped.
    bool pushBoolEvent(int32_t time, bool value) noexcept VANTOR_NONBLOCKING;
    bool pushIntEvent(int32_t time, int32_t value) noexcept VANTOR_NONBLOCKING;
    // At the start of a block, before new events: keeps only the last event
    // of the own buffer, at element 0 and marked carried over (kCarriedOver).
    void keepLastEventOnly() noexcept VANTOR_NONBLOCKING;

    // The process-wide empty event outport (a note buffer of capacity 0;
    // only read). Made by the first call, thread-safe (it allocates): the
    // engine's start-up makes it before audio runs.
    static EventOutport* emptyPort() noexcept VANTOR_NONBLOCKING;

    // The process-wide static event outport: a note-trigger buffer (type 14)
    // with room for 32 events. Null before createStaticPort. Made and freed
    // by the engine's ordered initialisation and its teardown; create
    // answers false when it was there already.
    static EventOutport* staticPort() noexcept VANTOR_NONBLOCKING;
    static bool createStaticPort();
    static void destroyStaticPort() noexcept;
};

class DiscreteParameterOutport : public EventOutport {
public:
    using EventOutport::EventOutport;
};

class Inport {
public:
    Inport() noexcept = default;
    virtual ~Inport();
    Inport(const Inport&) = delete;
    Inport& operator=(const Inport&) = delete;

    // Connects to source and answers whether anything changed: a different
    // source is stored with its own buffer (true); the source already
    // connected re-reads its own buffer (true when that changed). A null
    // source disconnects (true when the inport was connected).
    virtual bool connect(Outport* source) noexcept VANTOR_NONBLOCKING;
    virtual void disconnect() noexcept VANTOR_NONBLOCKING;
    virtual bool isConnected() const noexcept VANTOR_NONBLOCKING;
    // Whether a node may run its processors while this inport is unconnected.
    virtual bool isOptional() const noexcept VANTOR_NONBLOCKING = 0;

    Outport* source() const noexcept VANTOR_NONBLOCKING { return mSource; }
    // The source's own buffer as it was at connection time (null when the
    // source forwards).
    void* cachedBuffer() const noexcept VANTOR_NONBLOCKING { return mCachedBuffer; }

protected:
    // The cached buffer, else the source's resolved buffer (null when
    // unconnected).
    void* visibleBuffer() const noexcept VANTOR_NONBLOCKING;

    Outport* mSource = nullptr;
    void* mCachedBuffer = nullptr;
};

class AudioInport : public Inport {
public:
    bool isOptional() const noexcept VANTOR_NONBLOCKING override { return true; }
    // The buffer it reads (null when unconnected).
    AudioBuffer* buffer() const noexcept VANTOR_NONBLOCKING { return static_cast<AudioBuffer*>(visibleBuffer()); }
};

class Audio64Inport : public Inport {
public:
    bool isOptional() const noexcept VANTOR_NONBLOCKING override { return true; }
    Audio64Buffer* buffer() const noexcept VANTOR_NONBLOCKING { return static_cast<Audio64Buffer*>(visibleBuffer()); }
};

class EventInport : public Inport {
public:
    bool isOptional() const noexcept VANTOR_NONBLOCKING override { return false; }

    // The buffer it reads: null when unconnected or the source is not valid.
    const EventBufferBase* buffer() const noexcept VANTOR_NONBLOCKING;
    uint16_t getEventCount() const noexcept VANTOR_NONBLOCKING;
    // Event index (below the count).
    const void* eventAt(uint16_t index) const noexcept VANTOR_NONBLOCKING;
    // The last event; at least one must be there.
    const void* lastEvent() const noexcept VANTOR_NONBLOCKING;
    // Two or more events, or one that was not carried over.
    bool hasNewEvents() const noexcept VANTOR_NONBLOCKING;
};

class DiscreteParameterInport : public EventInport {
public:
    bool isOptional() const noexcept VANTOR_NONBLOCKING override { return true; }
};

// The inport for a port type code, or null for a code without one.
std::unique_ptr<Inport> createInportForType(uint32_t code);
// The outport for a code (frames matters for audio codes only), or null.
std::unique_ptr<Outport> createOutportForType(uint32_t code, uint32_t frames);

} // namespace engine
