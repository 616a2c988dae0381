// The audio device contract: the one interface through which the engine
// reaches an audio back-end.
//
// A device is made by its host interface (createDevice), opened, started
// and later given the engine (attachEngine). From then on the device's own
// audio thread calls Engine::processBlock once per host buffer, holding the
// device's engine lock (EngineSlot) for the whole call; so attachEngine with
// null returns only after the block in progress, and no block starts with a
// stale engine. Inside processBlock the engine and the root node call
// beginBlock, readInputs, writeOutputs, the latency queries and the
// host-transport slots, all on the audio thread with the lock held.
//
// Threads: open, start, attachEngine, stop, close and the bus and
// connection operations (AudioDeviceObserver) come from the model thread;
// the operations marked VANTOR_NONBLOCKING from the audio thread; the plain
// queries from either.
//
// Buffers: readInputs and writeOutputs exchange `frames` frames between
// buffer frames 0 .. frames - 1 and host frames offset .. offset + frames - 1;
// entry i of the channel list names the host channel of buffer channel i. A
// device reads a source with the frame stride of its mode, so a constant
// source (mode 0) repeats its one frame on every host frame.
#pragma once

#include "engine/io/audio/AudioDeviceObserver.h"

#include "base/core/system/Realtime.h"

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"
#include "base/core/text/String.h"
#include "base/core/threads/Thread.h"

#include <atomic>
#include <cstdint>

namespace engine {

class AudioBuffer;
class Engine;
class SampleData;
class SampleFileWriter;
struct BlockTimeInfo;

class HostTransportNode;

// The transport model object as a device starts it: the model operation
// transport_starting. Audio thread.
class HostTransportModel {
public:
    virtual void transportStarting() noexcept VANTOR_NONBLOCKING = 0;
    // The transport node of this object, or null while it has none. Audio
    // thread.
    virtual HostTransportNode* findTransportNode() noexcept VANTOR_NONBLOCKING { return nullptr; }

protected:
    ~HostTransportModel() = default;
};

// The transport node's own stop and play steps, and the host's locate.
// Audio thread.
class HostTransportNode {
public:
    virtual void stop() noexcept VANTOR_NONBLOCKING = 0;
    virtual void play() noexcept VANTOR_NONBLOCKING = 0;
    // The host moved its stopped transport to `seconds` from its start: the
    // position jumps there at the current tempo and becomes the playback
    // start. A playing transport ignores it.
    virtual void locate(double seconds) noexcept VANTOR_NONBLOCKING = 0;

protected:
    ~HostTransportNode() = default;
};

// Device kind codes (getKind).
enum IoDeviceKind : int32_t {
    kIoDeviceDummy = 1,
    kIoDeviceWasapi = 3,
    kIoDeviceAsio = 4,
    kIoDeviceJack = 8,
};

// The engine pointer of a device and the spin lock beside it (16 spins at
// most between tries). attach stores under the lock; the audio thread runs
// each engine call under it.
class EngineSlot {
public:
    // Stores the engine (null detaches); waits for a call in progress. Model
    // thread.
    void attach(Engine* engine) noexcept
    {
        base::core::SpinLockGuard guard(mLock);
        mEngine = engine;
    }
    // Runs call(engine) under the lock when an engine is attached; answers
    // whether one was. Audio thread.
    template <typename Call>
    bool withEngine(Call&& call) noexcept VANTOR_NONBLOCKING
    {
        base::core::SpinLockGuard guard(mLock);
        if (mEngine == nullptr)
            return false;
        call(*mEngine);
        return true;
    }

private:
    Engine* mEngine = nullptr;
    base::core::SpinLock mLock{16};
};

class IoDevice : public base::core::Object, public zrv::preferences::AudioDeviceObserver {
public:
    // Keeps the record of the block (JACK's transport master); default
    // nothing. Audio thread.
    virtual void beginBlock(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    // Failures raise base::core::IOException with the device's message.
    virtual void open() = 0;
    virtual void start() = 0;
    virtual void attachEngine(Engine* engine) = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isRealTime() const = 0;
    // How the device's audio thread is scheduled, which the engine's "audio"
    // pool follows. Default: as the calling thread, whose scheduling a
    // device thread started from the model thread inherits. Model thread,
    // after start.
    virtual base::core::ThreadScheduling getCallbackScheduling() const;
    virtual int32_t getKind() const = 0;
    virtual base::core::String getIdentifier() const = 0;
    virtual base::core::String getName() const = 0;
    virtual double getSampleRate() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING = 0;
    virtual bool includesOutputLatency(int32_t inputChannel) const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getInputLatency(int32_t inputChannel) const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING = 0;
    virtual void readInputs(AudioBuffer& destination, const int32_t* deviceChannels, int32_t count, int32_t frames,
                            int32_t offset) noexcept VANTOR_NONBLOCKING = 0;
    virtual void writeOutputs(const AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                              int32_t offset) noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING = 0;
    virtual int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING = 0;
    // Asked by the stall watchdog once no block came for more than 5 s:
    // true lets the engine wait on, false stops it. Model thread.
    virtual bool isStallTolerated() const = 0;
    // Local start: the model object's transport_starting. Audio thread.
    virtual void startHostTransport(HostTransportModel& transport) noexcept VANTOR_NONBLOCKING;
    // Local stop and play: the transport node's own steps. Audio thread.
    virtual void stopHostTransport(HostTransportNode& transport) noexcept VANTOR_NONBLOCKING;
    virtual void playHostTransport(HostTransportNode& transport) noexcept VANTOR_NONBLOCKING;
    // The test render's writer and the frames it writes: a device that
    // supports it copies what writeOutputs gets into the capture (device
    // channel c into channel c, from the block offset) while one is set.
    // Default: no writer, no capture. Model thread, while the device's
    // blocks do not run.
    virtual SampleFileWriter* getTestRenderWriter() { return nullptr; }
    virtual void setTestRenderCapture(SampleData* /*capture*/) {}
    // The ten bus and connection operations are the observer's (empty
    // bodies; the JACK device fills them).
};

// The host clock's smoothing state of one device.
struct HostClockState {
    int64_t predicted = 0; // nanoseconds: last stamp plus one buffer
    bool firstCall = true;
};

// The smoothed stamp of a callback at wall-clock time `now` (nanoseconds):
// the first call takes now; a reading within 50 ms of the prediction pulls
// the stamp 1/256 of the way towards it; a farther one resynchronises. The
// result, also stored as the prediction, is that time plus one buffer of
// `frames` at `rate` (truncated to whole Hz); a rate below 1 adds nothing.
int64_t smoothHostTime(HostClockState& state, uint64_t frames, uint64_t rate, int64_t now) noexcept VANTOR_NONBLOCKING;
// The same at the wall clock's present reading. Audio thread.
int64_t smoothHostTime(HostClockState& state, uint64_t frames, uint64_t rate) noexcept VANTOR_NONBLOCKING;
// The stamp step shared by smoothHostTime and the dummy device: t pulled
// towards now (or now after a jump of more than 50 ms).
int64_t pullTowardsClock(int64_t predicted, int64_t now) noexcept VANTOR_NONBLOCKING;
// What a device without inputs reads: constant silence (mode 0, the eight
// lanes zero). Audio thread.
void readConstantSilence(AudioBuffer& destination) noexcept VANTOR_NONBLOCKING;

} // namespace engine

namespace zrv::preferences {

// The layer between the contract and the host interfaces' devices; nothing
// of its own.
class AudioHostApiIoDevice : public engine::IoDevice {};

} // namespace zrv::preferences
