// The JACK device: one JACK port per channel of each user-defined bus, the
// engine run from JACK's process callback, and the engine's transport
// coupled with the JACK transport.
//
// Ports: a mono bus registers one port named as the bus on its first
// device channel; a stereo bus two, the name with "-L" and "-R", on its
// first and second. Each direction keeps a table of 256 port handles by
// device channel behind a spin lock; the model thread calls JACK outside
// the lock and takes it only to store or clear an entry, the audio thread
// holds it while it uses the ports. A channel that already has a port
// keeps it (the second bus on it gets none).
//
// Connections: a connection's remote port is client_name:port_name; a
// connected one (also "already connected") is connected_to_physical_port or
// connected_to_virtual_port by the remote port's flags, anything else
// not_connected. Physical connections raise the device's latency maxima to
// the own port's total latency, written to active_input_latency and
// active_output_latency. reconnectAll makes every connection again.
//
// Process cycle (JACK's thread, which gets the engine's floating-point mode
// on entry): the smoothed stamp, then under the engine lock: every
// registered output port zeroed, the JACK transport followed (Rolling after
// anything but Starting announces transport_starting; Rolling plays,
// Stopped stops the transport node, a frame moved while stopped locates
// it), Engine::processBlock. The sync
// callback holds a start from another client until the engine's transport
// has accepted it (playHostTransport); as timebase master the device tells
// JACK the bar, beat and tick of the engine's block.
//
// Test render: the document holds the engine off the device (attachEngine
// with null) and runs the device's blocks on its own thread; while the
// capture is set those blocks reach no port: inputs read zeros, outputs go
// into the capture, and the host-transport slots act at once on the
// engine's transport, as under a device that follows no host transport.
// The process callback meanwhile only zeroes the output ports. The
// engine's return afterwards keeps the transport state the cycles had seen
// (a rolling transport is no new start).
//
// Lock order: the engine lock, then a table lock.
#pragma once

#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/TestRenderCapture.h"
#include "engine/io/audio/jack/JackDynamicLibrary.h"

#include "base/core/object/Object.h"
#include "base/core/object/Utilities.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace zrv::preferences {

class AudioIoDeviceConnection;
class ConnectableAudioIoDevice;
class JackAudioHostApi;
class UserDefinedAudioBus;

class JackIoDevice final : public AudioHostApiIoDevice {
public:
    static constexpr int32_t kChannels = 256;
    static constexpr const char* kPortType = JACK_DEFAULT_AUDIO_TYPE;

    // Observes the model device from now on. Model thread.
    JackIoDevice(JackAudioHostApi& hostApi, ConnectableAudioIoDevice& model, bool transportMaster);
    // Stops observing; no longer the host interface's current device.
    ~JackIoDevice() override;

    void open() override;
    void start() override;
    void attachEngine(engine::Engine* engine) override;
    void stop() override;
    void close() override;
    bool isOpen() const override { return mClient.load(std::memory_order_relaxed) != nullptr; }
    bool isRealTime() const override { return true; }
    // SCHED_FIFO at jack_client_real_time_priority when the server runs in
    // real time, else the default (libjack's thread is then an ordinary
    // one, made by the thread that activated the client).
    base::core::ThreadScheduling getCallbackScheduling() const override;
    int32_t getKind() const override { return engine::kIoDeviceJack; }
    base::core::String getIdentifier() const override { return base::core::String("jack"); }
    base::core::String getName() const override { return base::core::String("jack"); }
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return mSampleRate; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return mBlockSize; }
    bool includesOutputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    int32_t getInputLatency(int32_t) const noexcept VANTOR_NONBLOCKING override
    {
        return mInputLatency.load(std::memory_order_relaxed);
    }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override
    {
        return mOutputLatency.load(std::memory_order_relaxed);
    }
    // Up to 8 channels, min(count, the buffer's channels); buffer channels
    // past count, and device channels without a port, read zeros (all of
    // them during a test render). The buffer's mode is left as the caller
    // set it.
    void readInputs(engine::AudioBuffer& destination, const int32_t* deviceChannels, int32_t count, int32_t frames,
                    int32_t offset) noexcept VANTOR_NONBLOCKING override;
    // Up to 8 channels, min(count, the buffer's channels), the source read
    // with its mode as the frame stride; a channel without a port is lost.
    // During a test render they go into its capture instead.
    void writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count, int32_t frames,
                      int32_t offset) noexcept VANTOR_NONBLOCKING override;
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return kChannels; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return kChannels; }
    bool isStallTolerated() const override { return true; }
    void beginBlock(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;
    // Ask the JACK transport to start and stop.
    void startHostTransport(engine::HostTransportModel& transport) noexcept VANTOR_NONBLOCKING override;
    void stopHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING override;
    // The engine's transport is ready to roll: the sync callback answers so.
    void playHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING override;
    // The test render writes WAV/RF64 files. Asked while the engine is held
    // off (detached): the same engine's return afterwards keeps the JACK
    // transport's state as it was at the detach.
    engine::SampleFileWriter* getTestRenderWriter() override;
    void setTestRenderCapture(engine::SampleData* capture) override;

    void addInputBus(UserDefinedAudioBus* bus) override;
    void removeInputBus(UserDefinedAudioBus* bus) override;
    void addOutputBus(UserDefinedAudioBus* bus) override;
    void removeOutputBus(UserDefinedAudioBus* bus) override;
    void renameInputBus(UserDefinedAudioBus* bus) override;
    void renameOutputBus(UserDefinedAudioBus* bus) override;
    void connectInput(AudioIoDeviceConnection* connection) override;
    void disconnectInput(AudioIoDeviceConnection* connection) override;
    void connectOutput(AudioIoDeviceConnection* connection) override;
    void disconnectOutput(AudioIoDeviceConnection* connection) override;

    // Every input connection, then every output connection, in list order;
    // only while active.
    void reconnectAll();
    bool isActive() const { return mActive; }
    bool isTransportMaster() const { return mTransportMaster; }
    // Becomes or stops being the timebase master while active. Model thread.
    void setTransportMaster(bool master);
    // The server has gone: no client, not active. Model thread.
    void forgetClient();

    // The port of a device channel, or null. Model thread.
    jack_port_t* getInputPort(int32_t channel) const;
    jack_port_t* getOutputPort(int32_t channel) const;

private:
    // The process-callback benchmark times the callback as libjack calls it.
    friend class JackIoDeviceBenchAccess;

    // A table of port handles by device channel and its lock.
    struct PortTable {
        jack_port_t* ports[kChannels] = {};
        base::core::SpinLock lock{16};
    };
    // What the timebase callback needs of the engine's latest block.
    struct BlockSnapshot {
        bool valid = false;
        int64_t position = 0; // 32.32 quarter notes
        uint32_t timeSignature = 0;
        double tempo = 0.0;
    };
    // The attached engine and the transport state around it; all under the
    // engine lock.
    struct Binding {
        engine::Engine* engine = nullptr;
        engine::HostTransportModel* transportModel = nullptr;
        engine::HostTransportNode* transportNode = nullptr;
        bool nodeLookedUp = false;
        BlockSnapshot block;
        int32_t previousState = JackTransportStopped;
        jack_nframes_t stoppedFrame = 0; // the JACK transport's frame while stopped
        bool stoppedFrameKnown = false;
        bool startAnnounced = false;
        bool readyToRoll = false;
    };

    static int processThunk(jack_nframes_t frames, void* self) noexcept VANTOR_NONBLOCKING;
    static int syncThunk(jack_transport_state_t state, jack_position_t* position,
                         void* self) noexcept VANTOR_NONBLOCKING;
    static void timebaseThunk(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position,
                              int newPosition, void* self) noexcept VANTOR_NONBLOCKING;
    int process(jack_nframes_t frames) noexcept VANTOR_NONBLOCKING;
    int sync(jack_transport_state_t state) noexcept VANTOR_NONBLOCKING;
    void timebase(jack_position_t* position) noexcept VANTOR_NONBLOCKING;
    engine::HostTransportNode* transportNode() noexcept VANTOR_NONBLOCKING;

    const JackApi& jack() const noexcept VANTOR_NONBLOCKING;
    void registerBus(UserDefinedAudioBus* bus, bool input);
    void unregisterBus(UserDefinedAudioBus* bus, bool input);
    void unregisterChannel(int32_t channel, bool input);
    void renameBus(UserDefinedAudioBus* bus, bool input);
    void connect(AudioIoDeviceConnection* connection, bool input);
    void disconnect(AudioIoDeviceConnection* connection, bool input);
    void registerTimebase();
    // Applies call(bus) to every bus of the model's input or output list.
    template <typename Call>
    void forEachBus(bool input, Call call);

    base::core::SmartPtr<JackAudioHostApi> mHostApi;
    base::core::SmartPtr<ConnectableAudioIoDevice> mModel;
    std::atomic<jack_client_t*> mClient{nullptr};
    double mSampleRate = 0.0;
    int32_t mBlockSize = 0;
    std::atomic<int32_t> mInputLatency{0};
    std::atomic<int32_t> mOutputLatency{0};
    PortTable mInputs;
    PortTable mOutputs;
    // Registered output channels in registration order (each once), under
    // the output table's lock.
    int32_t mRegisteredOutputs[kChannels] = {};
    int32_t mRegisteredOutputCount = 0;
    // One buffer each: zeros for a channel without an input port, a sink for
    // one without an output port.
    std::vector<float> mSilence;
    std::vector<float> mSink;
    // Frames of the cycle in progress (audio thread).
    jack_nframes_t mCycleFrames = 0;
    engine::HostClockState mClock;
    Binding mBinding;
    // The binding as the last detach found it (a test render's play marks
    // the transport rolling), and whether a test render has asked for the
    // device since (model thread).
    Binding mHeld;
    bool mHeldForRender = false;
    engine::TestRenderCapture mTestRender;
    base::core::SpinLock mEngineLock{16};
    bool mActive = false;
    bool mTransportMaster;
};

} // namespace zrv::preferences
