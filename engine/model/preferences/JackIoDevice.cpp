/*
 * Runs the engine inside JACK's process cycle and keeps the client's ports, connections and
 * transport in step with the model device. open registers the ports and the process callback,
 * start activates the client and then connects; stop and close undo this. On the audio thread,
 * process holds the engine lock for the whole cycle while the engine calls back into beginBlock,
 * readInputs, writeOutputs and the transport methods. Port tables have locks of their own, taken
 * inside the engine lock, so code holding a port lock must not ask for the engine lock. While a
 * test render captures, the engine's calls are kept off the ports.
 */
#include "engine/model/preferences/JackIoDevice.h"

#include "engine/io/audio/Engine.h"
#include "engine/model/preferences/ConnectableAudioIoDevice.h"
#include "engine/model/preferences/JackAudioHostApi.h"

#include "zorva_preferences/AudioIoDeviceConnection.h"
#include "zorva_preferences/AudioIoDeviceConnectionState.h"
#include "zorva_preferences/PreferencesAudioBusType.h"
#include "zorva_preferences/UserDefinedAudioBus.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zrv::preferences {

namespace {

// Bounds the array of source pointers that readInputs keeps on the stack; further channels of a
// buffer are not served.
constexpr int32_t kMaxBufferChannels = 8;
constexpr int kTicksPerBeat = 960;

// The engine's floating-point mode on the thread libjack made: flush to
// zero, denormals are zero, every exception masked, round to nearest.
void setAudioThreadFloatMode() noexcept VANTOR_NONBLOCKING
{
#if defined(__x86_64__) || defined(__i386__)
    // Clearing the rounding bits selects round to nearest; the other bits are added to whatever
    // the thread had set.
    const uint32_t mode = (_mm_getcsr() & ~engine::Engine::kFloatRoundingBits) | engine::Engine::kFloatExceptionMasks |
                          engine::Engine::kFloatModeBits;
    _mm_setcsr(mode);
#endif
}

// The bus's port names: the name for a mono bus, name-L and name-R for a
// stereo one; its device channels beside them (-1 where the mapping has
// none).
struct BusPorts {
    int32_t count = 0;
    std::string names[2];
    int32_t channels[2] = {-1, -1};
};

BusPorts portsOf(const UserDefinedAudioBus& bus)
{
    BusPorts ports;
    const std::string name = bus.getName().toStdString();
    const std::vector<int8_t>& mapping = bus.getChannelMapping();
    if (bus.getBusType() == PreferencesAudioBusType::stereo()) {
        ports.count = 2;
        ports.names[0] = name + "-L";
        ports.names[1] = name + "-R";
    } else {
        ports.count = 1;
        ports.names[0] = name;
    }
    // A mapping shorter than the port count leaves the rest at -1, which isChannel refuses: a
    // stereo bus with the mapping {4} gets channels 4 and -1, so just its left port is registered.
    for (int32_t i = 0; i < ports.count; ++i)
        if (static_cast<size_t>(i) < mapping.size())
            ports.channels[i] = static_cast<uint8_t>(mapping[static_cast<size_t>(i)]);
    return ports;
}

// Guards the port tables against channel numbers that come from the model or the engine, including
// the -1 for "none".
bool isChannel(int32_t channel) noexcept VANTOR_NONBLOCKING
{
    return channel >= 0 && channel < JackIoDevice::kChannels;
}

void logError(const char* line) { base::core::report(base::core::String(line)); }

} // namespace

// Touches no JACK function yet; being the model's observer is what brings later bus and connection
// edits here.
JackIoDevice::JackIoDevice(JackAudioHostApi& hostApi, ConnectableAudioIoDevice& model, bool transportMaster)
    : mHostApi(&hostApi), mModel(&model), mTransportMaster(transportMaster)
{
    mModel->setDeviceObserver(this);
}

JackIoDevice::~JackIoDevice()
{
    // Another device may have taken over as observer or current device by now, so each place is
    // cleared only if it is still this one's.
    if (mModel->getDeviceObserver() == this)
        mModel->setDeviceObserver(nullptr);
    if (mHostApi->getCurrentDevice() == this)
        mHostApi->setCurrentDevice(nullptr);
}

const JackApi& JackIoDevice::jack() const noexcept VANTOR_NONBLOCKING { return mHostApi->getLibrary().api(); }

jack_port_t* JackIoDevice::getInputPort(int32_t channel) const
{
    return isChannel(channel) ? mInputs.ports[channel] : nullptr;
}

jack_port_t* JackIoDevice::getOutputPort(int32_t channel) const
{
    return isChannel(channel) ? mOutputs.ports[channel] : nullptr;
}

// Calls back for the model's input or output buses in index order, skipping null entries.
template <typename Call>
void JackIoDevice::forEachBus(bool input, Call call)
{
    const uint64_t count =
        input ? mModel->getUserDefinedAudioInputBusCount() : mModel->getUserDefinedAudioOutputBusCount();
    for (uint64_t i = 0; i < count; ++i)
        if (UserDefinedAudioBus* bus =
                input ? mModel->getUserDefinedAudioInputBus(i) : mModel->getUserDefinedAudioOutputBus(i))
            call(bus);
}

// ---- lifecycle ----------------------------------------------------------------

void JackIoDevice::open()
{
    mClock.firstCall = true;
    // May throw; at that point no port is registered and the device is not yet the current one.
    jack_client_t* client = mHostApi->ensureClient();
    mClient.store(client, std::memory_order_relaxed);
    mHostApi->setCurrentDevice(this);
    mSampleRate = static_cast<double>(jack().jack_get_sample_rate(client));
    mBlockSize = static_cast<int32_t>(jack().jack_get_buffer_size(client));
    // One block of zeros and one block of scratch stand in for channels without a port. Their size
    // is also the limit readInputs and writeOutputs check against, so both must match the block
    // size.
    mSilence.assign(static_cast<size_t>(mBlockSize), 0.0f);
    mSink.assign(static_cast<size_t>(mBlockSize), 0.0f);
    forEachBus(true, [&](UserDefinedAudioBus* bus) { registerBus(bus, true); });
    forEachBus(false, [&](UserDefinedAudioBus* bus) { registerBus(bus, false); });
    // Set last, when buffers and port tables are ready, and before start, since JACK takes a
    // process callback only while the client is inactive.
    jack().jack_set_process_callback(client, &JackIoDevice::processThunk, this);
}

void JackIoDevice::start()
{
    mClock.firstCall = true;
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    if (client == nullptr)
        throw base::core::IOException(base::core::String("jack_activate returned: no client"));
    const int result = jack().jack_activate(client);
    if (result != 0)
        throw base::core::IOException(
            base::core::String(("jack_activate returned: " + std::to_string(result)).c_str()));
    // Must be set before reconnectAll, which returns at once on an inactive device. Connecting
    // waits until here because JACK refuses connections to ports of a client that is not
    // activated.
    mActive = true;
    if (mTransportMaster)
        registerTimebase();
    // A failure costs the start handshake, not the audio, so it is logged and the device runs on.
    if (jack().jack_set_sync_callback(client, &JackIoDevice::syncThunk, this) != 0)
        logError("Could not set JACK sync callback");
    reconnectAll();
}

base::core::ThreadScheduling JackIoDevice::getCallbackScheduling() const
{
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    // JACK answers -1 when it does not run in real time; this and a missing client both fall
    // through to the base class's answer.
    const int priority = client != nullptr ? jack().jack_client_real_time_priority(client) : -1;
    if (priority > 0)
        return {true, priority};
    return AudioHostApiIoDevice::getCallbackScheduling();
}

void JackIoDevice::stop()
{
    // Without a client, as after a server shutdown, just the flag below changes. Deactivating also
    // cuts the ports' connections, which is why start connects them anew.
    if (jack_client_t* client = mClient.load(std::memory_order_relaxed)) {
        jack().jack_set_sync_callback(client, nullptr, nullptr);
        if (mTransportMaster)
            jack().jack_release_timebase(client);
        jack().jack_deactivate(client);
    }
    mActive = false;
}

void JackIoDevice::close()
{
    if (mClient.load(std::memory_order_relaxed) != nullptr) {
        // Every port the device holds, also one whose bus changed its
        // mapping since it was registered.
        for (int32_t channel = 0; channel < kChannels; ++channel) {
            unregisterChannel(channel, true);
            unregisterChannel(channel, false);
        }
    }
    // Cleared after the loop, because unregisterChannel needs the client to give the ports back to
    // the server.
    mClient.store(nullptr, std::memory_order_relaxed);
    // connect merely raises these maxima, so closing is where they start over.
    mInputLatency.store(0, std::memory_order_relaxed);
    mOutputLatency.store(0, std::memory_order_relaxed);
    if (mHostApi->getCurrentDevice() == this)
        mHostApi->setCurrentDevice(nullptr);
}

void JackIoDevice::forgetClient()
{
    mClient.store(nullptr, std::memory_order_relaxed);
    mActive = false;
}

// Binds the device to an engine or, with null, detaches it. Taking the engine lock waits for a
// running cycle to end, so once a detach returns no process callback works with the old engine. A
// detach saves the binding in mHeld; attaching the same engine with the same transport model after
// a test render takes it back, while another attach starts from an empty binding.
void JackIoDevice::attachEngine(engine::Engine* engine)
{
    // The model object is asked outside the lock; the binding is replaced
    // under it.
    engine::HostTransportModel* transport = engine != nullptr ? engine->getHostTransportModel() : nullptr;
    const bool returning =
        engine != nullptr && mHeldForRender && engine == mHeld.engine && transport == mHeld.transportModel;
    base::core::SpinLockGuard guard(mEngineLock);
    if (engine == nullptr)
        mHeld = mBinding;
    // The mark is good for one attach or detach: a later attach without a new render starts fresh.
    mHeldForRender = false;
    if (returning) {
        // Back from a test render: the JACK transport's state as the cycles
        // last saw it goes on, so that a rolling transport is no new start.
        // A start handshake the detach cut short is over: JACK rolled
        // meanwhile, and the next start is announced afresh.
        mBinding = mHeld;
        // The node is looked up afresh in the next cycle, as the one from before the render may no
        // longer be the transport's node.
        mBinding.transportNode = nullptr;
        mBinding.nodeLookedUp = false;
        mBinding.startAnnounced = false;
        mBinding.readyToRoll = false;
    } else {
        // The empty binding also forgets the stopped frame, so the first cycle notes where JACK
        // stands and does not take it for a locate.
        mBinding = Binding();
    }
    mBinding.engine = engine;
    mBinding.transportModel = transport;
}

engine::SampleFileWriter* JackIoDevice::getTestRenderWriter()
{
    // The render's first call, before anything of it can fail: a render of
    // the engine held off last, whose return keeps the binding.
    mHeldForRender = mHeld.engine != nullptr && mBinding.engine == nullptr;
    return mTestRender.writer();
}

void JackIoDevice::setTestRenderCapture(engine::SampleData* capture) { mTestRender.setCapture(capture); }

void JackIoDevice::registerTimebase()
{
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    // The 0 asks unconditionally: this client takes the timebase over even if another one is
    // master at the moment.
    if (client == nullptr || jack().jack_set_timebase_callback(client, 0, &JackIoDevice::timebaseThunk, this) != 0)
        logError("Could not register as JACK transport master");
}

void JackIoDevice::setTransportMaster(bool master)
{
    // On an inactive device the wish is just remembered, and start registers the timebase from it.
    // An unchanged value makes no JACK call.
    if (mActive && master != mTransportMaster) {
        if (master)
            registerTimebase();
        else if (jack_client_t* client = mClient.load(std::memory_order_relaxed))
            jack().jack_release_timebase(client);
    }
    mTransportMaster = master;
}

// ---- ports ------------------------------------------------------------------------

void JackIoDevice::registerBus(UserDefinedAudioBus* bus, bool input)
{
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    if (client == nullptr || bus == nullptr)
        return;
    PortTable& table = input ? mInputs : mOutputs;
    const BusPorts ports = portsOf(*bus);
    for (int32_t i = 0; i < ports.count; ++i) {
        const int32_t channel = ports.channels[i];
        // This look needs no lock, since the audio callbacks only read the table.
        if (!isChannel(channel) || table.ports[channel] != nullptr)
            continue;
        // The server round trip happens outside the lock.
        jack_port_t* port = jack().jack_port_register(client, ports.names[i].c_str(), kPortType,
                                                      input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port == nullptr) {
            base::core::report(base::core::String(("Could not register JACK port " + ports.names[i]).c_str()));
            continue;
        }
        base::core::SpinLockGuard guard(table.lock);
        table.ports[channel] = port;
        // Lets process silence the registered outputs without walking the whole table. A channel
        // enters the list once, as the check above skips one that has a port.
        if (!input)
            mRegisteredOutputs[mRegisteredOutputCount++] = channel;
    }
}

// Takes the port out of the table under the lock and talks to the server afterwards, so that the
// audio thread does not spin during a round trip. A channel without a port passes through
// unchanged.
void JackIoDevice::unregisterChannel(int32_t channel, bool input)
{
    PortTable& table = input ? mInputs : mOutputs;
    jack_port_t* port = nullptr;
    {
        base::core::SpinLockGuard guard(table.lock);
        port = table.ports[channel];
        table.ports[channel] = nullptr;
        if (port != nullptr && !input) {
            int32_t* end = mRegisteredOutputs + mRegisteredOutputCount;
            int32_t* found = std::find(mRegisteredOutputs, end, channel);
            if (found != end) {
                // Closes the gap and keeps the order: removing 1 from {0, 1, 4} leaves {0, 4}.
                std::copy(found + 1, end, found);
                --mRegisteredOutputCount;
            }
        }
    }
    // Once cleared, the audio thread cannot reach the port any more.
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    if (port != nullptr && client != nullptr)
        jack().jack_port_unregister(client, port);
}

void JackIoDevice::unregisterBus(UserDefinedAudioBus* bus, bool input)
{
    if (mClient.load(std::memory_order_relaxed) == nullptr || bus == nullptr)
        return;
    // Goes by the bus's present mapping, so a bus has to be removed before its mapping changes.
    const BusPorts ports = portsOf(*bus);
    for (int32_t i = 0; i < ports.count; ++i)
        if (isChannel(ports.channels[i]))
            unregisterChannel(ports.channels[i], input);
}

void JackIoDevice::renameBus(UserDefinedAudioBus* bus, bool input)
{
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    if (client == nullptr || bus == nullptr)
        return;
    // The ports stay registered and change their names in place; channels without a port are
    // passed over.
    const PortTable& table = input ? mInputs : mOutputs;
    const BusPorts ports = portsOf(*bus);
    for (int32_t i = 0; i < ports.count; ++i)
        if (isChannel(ports.channels[i]))
            if (jack_port_t* port = table.ports[ports.channels[i]])
                mHostApi->getLibrary().renamePort(client, port, ports.names[i].c_str());
}

void JackIoDevice::addInputBus(UserDefinedAudioBus* bus) { registerBus(bus, true); }
void JackIoDevice::removeInputBus(UserDefinedAudioBus* bus) { unregisterBus(bus, true); }
void JackIoDevice::addOutputBus(UserDefinedAudioBus* bus) { registerBus(bus, false); }
void JackIoDevice::removeOutputBus(UserDefinedAudioBus* bus) { unregisterBus(bus, false); }
void JackIoDevice::renameInputBus(UserDefinedAudioBus* bus) { renameBus(bus, true); }
void JackIoDevice::renameOutputBus(UserDefinedAudioBus* bus) { renameBus(bus, false); }

// ---- connections ----------------------------------------------------------------

void JackIoDevice::connect(AudioIoDeviceConnection* connection, bool input)
{
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    if (client == nullptr || connection == nullptr)
        return;
    // JACK's full port name, such as "system:capture_1", put together from the two halves that the
    // port listing splits.
    const std::string remote =
        connection->getClientName().toStdString() + ":" + connection->getPortName().toStdString();
    const int32_t channel = connection->getChannel();
    jack_port_t* own = input ? getInputPort(channel) : getOutputPort(channel);
    jack_port_t* other = own != nullptr ? jack().jack_port_by_name(client, remote.c_str()) : nullptr;
    if (other == nullptr) {
        connection->setConnectionState(AudioIoDeviceConnectionState::not_connected());
        return;
    }
    const int flags = jack().jack_port_flags(other);
    const char* ownName = jack().jack_port_name(own);
    // jack_connect takes the source first: the remote port feeds an own input, and an own output
    // feeds the remote port.
    const int result = input ? jack().jack_connect(client, remote.c_str(), ownName)
                             : jack().jack_connect(client, ownName, remote.c_str());
    // EEXIST says the two ports are connected already, the usual answer when reconnectAll meets a
    // live link.
    if (result != 0 && result != EEXIST) {
        connection->setConnectionState(AudioIoDeviceConnectionState::not_connected());
        return;
    }
    const bool physical = (flags & JackPortIsPhysical) != 0;
    connection->setConnectionState(physical ? AudioIoDeviceConnectionState::connected_to_physical_port()
                                            : AudioIoDeviceConnectionState::connected_to_virtual_port());
    // Latency counts for physical ports alone, and the largest one stands for the direction: after
    // 256 frames, a port with 128 leaves the maximum at 256.
    if (physical) {
        const auto latency = static_cast<int32_t>(jack().jack_port_get_total_latency(client, own));
        std::atomic<int32_t>& maximum = input ? mInputLatency : mOutputLatency;
        if (latency > maximum.load(std::memory_order_relaxed))
            maximum.store(latency, std::memory_order_relaxed);
    }
    mModel->setActiveInputLatency(mInputLatency.load(std::memory_order_relaxed));
    mModel->setActiveOutputLatency(mOutputLatency.load(std::memory_order_relaxed));
}

void JackIoDevice::disconnect(AudioIoDeviceConnection* connection, bool input)
{
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    if (client == nullptr || connection == nullptr)
        return;
    jack_port_t* own = input ? getInputPort(connection->getChannel()) : getOutputPort(connection->getChannel());
    if (own == nullptr)
        return;
    const std::string remote =
        connection->getClientName().toStdString() + ":" + connection->getPortName().toStdString();
    const char* ownName = jack().jack_port_name(own);
    // Same source-first order as in connect. The connection's state and the latency maxima are not
    // touched.
    if (input)
        jack().jack_disconnect(client, remote.c_str(), ownName);
    else
        jack().jack_disconnect(client, ownName, remote.c_str());
}

void JackIoDevice::connectInput(AudioIoDeviceConnection* connection)
{
    // Before start there is nothing to do: start connects what the model holds by then.
    if (mActive)
        connect(connection, true);
}

void JackIoDevice::connectOutput(AudioIoDeviceConnection* connection)
{
    if (mActive)
        connect(connection, false);
}

void JackIoDevice::disconnectInput(AudioIoDeviceConnection* connection)
{
    if (mActive)
        disconnect(connection, true);
}

void JackIoDevice::disconnectOutput(AudioIoDeviceConnection* connection)
{
    if (mActive)
        disconnect(connection, false);
}

void JackIoDevice::reconnectAll()
{
    if (!mActive)
        return;
    // Walks the model's whole lists, including links that are up; connect settles those through
    // EEXIST.
    for (uint64_t i = 0; i < mModel->getAudioInputConnectionCount(); ++i)
        connect(mModel->getAudioInputConnection(i), true);
    for (uint64_t i = 0; i < mModel->getAudioOutputConnectionCount(); ++i)
        connect(mModel->getAudioOutputConnection(i), false);
}

// ---- audio thread ---------------------------------------------------------------

int JackIoDevice::processThunk(jack_nframes_t frames, void* self) noexcept VANTOR_NONBLOCKING
{
    return static_cast<JackIoDevice*>(self)->process(frames);
}

int JackIoDevice::syncThunk(jack_transport_state_t state, jack_position_t*, void* self) noexcept VANTOR_NONBLOCKING
{
    return static_cast<JackIoDevice*>(self)->sync(state);
}

void JackIoDevice::timebaseThunk(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                                 void* self) noexcept VANTOR_NONBLOCKING
{
    static_cast<JackIoDevice*>(self)->timebase(position);
}

engine::HostTransportNode* JackIoDevice::transportNode() noexcept VANTOR_NONBLOCKING
{
    // A lookup that finds nothing is repeated at the next call, so a node created later is still
    // picked up; once found, it is kept until the binding changes.
    if (!mBinding.nodeLookedUp && mBinding.transportModel != nullptr) {
        mBinding.transportNode = mBinding.transportModel->findTransportNode();
        mBinding.nodeLookedUp = mBinding.transportNode != nullptr;
    }
    return mBinding.transportNode;
}

// One JACK cycle: silence the outputs, follow the transport, run the engine. The transport is
// handled before the engine so that a play, stop or locate already applies to this cycle's block.
// Returning 0 keeps the client in JACK's graph.
int JackIoDevice::process(jack_nframes_t frames) noexcept VANTOR_NONBLOCKING
{
    setAudioThreadFloatMode();
    // Advanced even when no engine is attached, so that the smoothed clock sees the cycles without
    // a gap.
    const int64_t stamp = engine::smoothHostTime(mClock, frames, static_cast<uint64_t>(mSampleRate));
    const JackApi& api = jack();
    base::core::SpinLockGuard engineGuard(mEngineLock);
    // Port buffers have to be asked for with the cycle's own frame count, which readInputs and
    // writeOutputs do not get as an argument.
    mCycleFrames = frames;
    {
        // JACK does not clear output buffers, so a channel the engine leaves unwritten would play
        // stale samples. The lock ends with this block because writeOutputs takes it again inside
        // processBlock.
        base::core::SpinLockGuard outputGuard(mOutputs.lock);
        for (int32_t i = 0; i < mRegisteredOutputCount; ++i)
            if (jack_port_t* port = mOutputs.ports[mRegisteredOutputs[i]])
                std::memset(api.jack_port_get_buffer(port, frames), 0, sizeof(float) * frames);
    }
    // Detached, for instance during a test render: the cycle stays silent and the transport state
    // is not followed.
    if (mBinding.engine == nullptr)
        return 0;
    jack_client_t* client = mClient.load(std::memory_order_relaxed);
    jack_position_t at{};
    const int32_t state = client != nullptr ? api.jack_transport_query(client, &at) : JackTransportStopped;
    engine::HostTransportNode* node = transportNode();
    // The step into rolling. Coming from starting, sync has already announced the start and the
    // node just plays; a jump from stopped straight to rolling had no handshake, so the
    // announcement is made here first.
    if (state == JackTransportRolling && mBinding.previousState != JackTransportRolling) {
        if (mBinding.previousState != JackTransportStarting && mBinding.transportModel != nullptr)
            mBinding.transportModel->transportStarting();
        if (node != nullptr)
            node->play();
    }
    if (state == JackTransportStopped && mBinding.previousState != JackTransportStopped && node != nullptr)
        node->stop();
    // A frame that moved while stopped is a locate; the frame a stop (or
    // the first cycle) finds is only taken note of.
    if (state == JackTransportStopped && client != nullptr) {
        // Example: noted at frame 48000 and now found at 96000 with a rate of 48000, the node is
        // sent to 2.0 seconds. The position's own rate is preferred, and the device's fills in
        // when it is 0.
        if (mBinding.stoppedFrameKnown && at.frame != mBinding.stoppedFrame && node != nullptr) {
            const double rate = at.frame_rate > 0 ? static_cast<double>(at.frame_rate) : mSampleRate;
            if (rate > 0.0)
                node->locate(static_cast<double>(at.frame) / rate);
        }
        mBinding.stoppedFrame = at.frame;
        mBinding.stoppedFrameKnown = true;
    } else {
        // While the transport moves its frame changes by itself, so the note is dropped and the
        // next stop takes a new one.
        mBinding.stoppedFrameKnown = false;
    }
    // The engine was opened for the server's buffer size; a larger cycle
    // (the server changed its size, a restart is on its way) runs that much
    // and leaves the rest of the outputs silent.
    const auto engineFrames =
        static_cast<int32_t>(std::min<jack_nframes_t>(frames, static_cast<jack_nframes_t>(mBlockSize)));
    // With a block size of 256, a cycle of 512 frames runs 256 through the engine; the second half
    // keeps the zeros written above.
    mBinding.engine->processBlock(engineFrames, stamp);
    mBinding.previousState = state;
    return 0;
}

// JACK asks this repeatedly while its transport is starting; 0 means not ready, 1 ready. The first
// call announces the start to the model and answers 0. The engine then prepares within its blocks
// and calls playHostTransport, which sets readyToRoll, and the next call answers 1. Without an
// engine, or in another state, it does not hold JACK back.
int JackIoDevice::sync(jack_transport_state_t state) noexcept VANTOR_NONBLOCKING
{
    base::core::SpinLockGuard guard(mEngineLock);
    if (mBinding.engine == nullptr || state != JackTransportStarting)
        return 1;
    if (!mBinding.startAnnounced) {
        // Cleared before the announcement, so that a ready mark left from an earlier start does
        // not answer for this one.
        mBinding.readyToRoll = false;
        if (mBinding.transportModel != nullptr)
            mBinding.transportModel->transportStarting();
        mBinding.startAnnounced = true;
    }
    if (!mBinding.readyToRoll)
        return 0;
    // Ends the handshake, so the next start is announced again.
    mBinding.startAnnounced = false;
    return 1;
}

// Fills in bar, beat and tick from the engine's last block, not from JACK's frame. At 5 quarter
// notes in 4/4, beats is 5.0, which gives bar index 1 and beat index 1, reported one-based as bar
// 2, beat 2, with a bar start of 3840 ticks. Before the first block, or without an engine, the
// position is left as it came.
void JackIoDevice::timebase(jack_position_t* position) noexcept VANTOR_NONBLOCKING
{
    base::core::SpinLockGuard guard(mEngineLock);
    if (mBinding.engine == nullptr || !mBinding.block.valid || position == nullptr)
        return;
    const uint32_t word = mBinding.block.timeSignature;
    // The bar's length is the sum of four six-bit groups: groups of 3, 2, 2 and 0 make 7 beats. A
    // sum of 0 would be a division by zero below.
    const int32_t beatsPerBar =
        static_cast<int32_t>(((word >> 8) & 63u) + ((word >> 14) & 63u) + ((word >> 20) & 63u) + ((word >> 26) & 63u));
    if (beatsPerBar == 0)
        return;
    // The field holds the exponent: 2 gives quarter notes, 3 gives eighths.
    const int32_t beatType = 1 << ((word >> 4) & 15u);
    // Beats of the beat type: d x quarter notes / 4, from 32.32.
    const double beats = static_cast<double>(beatType) * static_cast<double>(mBinding.block.position) * 0x1p-34;
    // Rounding down, not toward zero, keeps the tick positive before the start: -0.5 beats becomes
    // beat -1 plus 480 ticks.
    const double whole = std::floor(beats);
    const auto h = static_cast<int64_t>(whole);
    // Floor division, so that a count-in before 0 still has beats 1 .. c.
    int64_t bar = h / beatsPerBar;
    int64_t beat = h % beatsPerBar;
    // Integer division rounds toward zero, so beat -1 in 4/4 first gives bar 0, beat -1; corrected
    // it is bar -1, beat 3, reported as bar 0, beat 4.
    if (beat < 0) {
        beat += beatsPerBar;
        --bar;
    }
    position->valid = JackPositionBBT;
    position->bar = static_cast<int32_t>(bar + 1);
    position->beat = static_cast<int32_t>(beat + 1);
    position->tick = static_cast<int32_t>((beats - whole) * kTicksPerBeat);
    position->ticks_per_beat = kTicksPerBeat;
    position->bar_start_tick = static_cast<double>(bar) * beatsPerBar * kTicksPerBeat;
    position->beats_per_bar = static_cast<float>(beatsPerBar);
    position->beat_type = static_cast<float>(beatType);
    position->beats_per_minute = mBinding.block.tempo;
}

void JackIoDevice::beginBlock(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // A test render's block is no block of the JACK cycle.
    if (mTestRender.isCapturing())
        return;
    // Inside processBlock: the engine lock is held by the process callback.
    mBinding.block.valid = true;
    mBinding.block.position = time.position;
    mBinding.block.timeSignature = time.timeSignatureAt(0).word;
    mBinding.block.tempo = time.tempo != nullptr ? *time.tempo : 0.0;
}

void JackIoDevice::startHostTransport(engine::HostTransportModel& transport) noexcept VANTOR_NONBLOCKING
{
    if (mTestRender.isCapturing()) {
        IoDevice::startHostTransport(transport);
        return;
    }
    // Just asks JACK to start. The engine's own start comes back through sync and process, so a
    // start made by another JACK client takes the same way.
    if (jack_client_t* client = mClient.load(std::memory_order_relaxed))
        jack().jack_transport_start(client);
}

void JackIoDevice::stopHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING
{
    // During a test render the node stops at once, and JACK stops too: the
    // engine back from the render sees the stop.
    if (mTestRender.isCapturing())
        IoDevice::stopHostTransport(transport);
    if (jack_client_t* client = mClient.load(std::memory_order_relaxed))
        jack().jack_transport_stop(client);
}

void JackIoDevice::playHostTransport(engine::HostTransportNode& transport) noexcept VANTOR_NONBLOCKING
{
    if (mTestRender.isCapturing()) {
        // The render's thread owns the held binding: the engine back from
        // the render finds a rolling JACK transport no new start.
        IoDevice::playHostTransport(transport);
        mHeld.previousState = JackTransportRolling;
        return;
    }
    // Inside processBlock, under the engine lock.
    mBinding.readyToRoll = true;
}

// Interleaves the device's input channels into the engine's buffer, one destination channel for
// each entry in deviceChannels. Entries that are missing, out of range or without a port are read
// as silence.
void JackIoDevice::readInputs(engine::AudioBuffer& destination, const int32_t* deviceChannels, int32_t count,
                              int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    const auto channels = static_cast<int32_t>(std::min<uint32_t>(destination.channels, kMaxBufferChannels));
    if (mTestRender.isCapturing()) {
        // The ports belong to the JACK cycle, not to the render's thread.
        if (frames > 0)
            std::fill_n(destination.samples(), static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
        return;
    }
    // offset is where this part begins within the cycle. With 512 frames to a block, offset 256
    // takes up to 256 frames; 257 would run past the buffers, and such a call leaves the
    // destination as it was.
    if (frames <= 0 || offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(frames) > mSilence.size())
        return;
    const float* sources[kMaxBufferChannels];
    // Held until the copy is done, so a port being removed on the model thread stays valid until
    // its samples are read.
    base::core::SpinLockGuard guard(mInputs.lock);
    for (int32_t j = 0; j < channels; ++j) {
        const int32_t channel = j < count ? deviceChannels[j] : -1;
        jack_port_t* port = isChannel(channel) ? mInputs.ports[channel] : nullptr;
        // offset applies to the port's buffer alone; the silence is zero throughout and is read
        // from its start.
        sources[j] = port != nullptr
                         ? static_cast<const float*>(jack().jack_port_get_buffer(port, mCycleFrames)) + offset
                         : mSilence.data();
    }
    float* out = destination.samples();
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t j = 0; j < channels; ++j)
            out[f * channels + j] = sources[j][f];
}

void JackIoDevice::writeOutputs(const engine::AudioBuffer& source, const int32_t* deviceChannels, int32_t count,
                                int32_t frames, int32_t offset) noexcept VANTOR_NONBLOCKING
{
    // During a test render the capture takes the samples and nothing reaches JACK's ports.
    if (mTestRender.write(source, deviceChannels, count, frames, offset, kMaxBufferChannels))
        return;
    const auto channels =
        std::min<int32_t>(std::min<int32_t>(count, static_cast<int32_t>(source.channels)), kMaxBufferChannels);
    if (frames <= 0 || offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(frames) > mSink.size())
        return;
    // The distance between two frames in the source, which may be wider than the channels copied:
    // with a stride of 2, frame 3 of channel 1 is read at index 7.
    const int32_t stride = source.mode;
    const float* in = source.samples();
    base::core::SpinLockGuard guard(mOutputs.lock);
    for (int32_t j = 0; j < channels; ++j) {
        const int32_t channel = deviceChannels[j];
        jack_port_t* port = isChannel(channel) ? mOutputs.ports[channel] : nullptr;
        // A channel without a port is written to the scratch block, so the copy loop needs no case
        // of its own.
        float* destination = port != nullptr
                                 ? static_cast<float*>(jack().jack_port_get_buffer(port, mCycleFrames)) + offset
                                 : mSink.data();
        for (int32_t f = 0; f < frames; ++f)
            destination[f] = in[f * stride + j];
    }
}

} // namespace zrv::preferences
