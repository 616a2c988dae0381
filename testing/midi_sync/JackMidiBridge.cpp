/*
 * Carries MIDI both ways between JACK ports and winmm virtual ports, through two lock-free rings.
 * JACK's process callback stamps incoming events with monotonic time and queues them for the
 * sender thread, which sleeps until each is due and plays it to the virtual output. In the other
 * direction the winmm callback stamps arrivals and queues them, and a later JACK cycle writes them
 * out. The counters and cycle times are atomics that the public getters read from other threads.
 * One teardown, close(), serves both the destructor and a constructor that fails halfway.
 */
#include "testing/midi_sync/JackMidiBridge.h"

#include "platform/winmm/Winmm.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testing_midi {

namespace {

namespace w = platform::winmm;

int64_t monotonicNanos()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Both directions use the same clock for the time, so stamps compare directly with a cycle's
// start. A length of 0 marks a message with nothing to forward.
struct Message {
    int64_t time = 0; // monotonic nanoseconds
    uint32_t length = 0;
    std::array<uint8_t, 64> bytes{};
};

// One writer, one reader.
class Ring {
public:
    // The indices count up without being reduced; only the slot access takes the remainder. With
    // write at 5000 and read at 904 the difference is 4096, so the ring is full and the message is
    // refused. The release store comes after the slot is filled, so the reader never sees a
    // half-written message.
    bool push(const Message& m)
    {
        const uint32_t w = mWrite.load(std::memory_order_relaxed);
        if (w - mRead.load(std::memory_order_acquire) == kSize)
            return false;
        mSlots[w % kSize] = m;
        mWrite.store(w + 1, std::memory_order_release);
        return true;
    }
    // The pointer stays valid until pop(), because the writer cannot reuse the slot before the
    // read index moves. Readers therefore work in place and pop last.
    const Message* front() const
    {
        const uint32_t r = mRead.load(std::memory_order_relaxed);
        return r == mWrite.load(std::memory_order_acquire) ? nullptr : &mSlots[r % kSize];
    }
    void pop() { mRead.store(mRead.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    // Must stay a power of two: only then do the remainder and the unsigned difference stay right
    // when the 32-bit indices wrap.
    static constexpr uint32_t kSize = 4096;
    std::array<Message, kSize> mSlots{};
    std::atomic<uint32_t> mWrite{0};
    std::atomic<uint32_t> mRead{0};
};

} // namespace

struct JackMidiBridge::State {
    std::string name;
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    w::HMIDIOUT virtualOut = nullptr;
    w::HMIDIIN virtualIn = nullptr;
    // Buffers lent to the virtual input for system exclusive data. They must stay in place until
    // close() has unprepared them.
    std::array<w::MIDIHDR, 8> headers{};
    std::array<std::array<char, 256>, 8> headerBytes{};

    Ring toVirtual; // JACK process thread -> sender
    Ring toJack;    // virtual input's thread -> JACK process thread
    std::atomic<uint64_t> sent{0}, written{0}, lost{0};
    // The first and the latest cycle's start: frame and monotonic time.
    std::atomic<int64_t> firstFrame{-1}, firstNanos{0}, lastFrame{0}, lastNanos{0};

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread sender;

    static int process(jack_nframes_t frames, void* arg) { return static_cast<State*>(arg)->cycle(frames); }

    int cycle(jack_nframes_t frames)
    {
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleStart = 0, nextStart = 0;
        float periodUsecs = 0.0f;
        jack_get_cycle_times(client, &cycleFrame, &cycleStart, &nextStart, &periodUsecs);
        // JACK's microseconds onto the monotonic clock, once per cycle.
        const int64_t offset = monotonicNanos() - static_cast<int64_t>(jack_get_time()) * 1000;
        // Length of a frame as measured for this cycle, not from the nominal rate: 1000 frames
        // over 20,000 microseconds give 20,000 ns each. It is 0 for an empty cycle.
        const double nanosPerFrame = frames > 0 ? static_cast<double>(nextStart - cycleStart) * 1000.0 / frames : 0.0;
        const int64_t startNanos = offset + static_cast<int64_t>(cycleStart) * 1000;
        // The time is stored before the frame's release store, so whoever sees a frame of 0 or
        // more also sees its time.
        if (firstFrame.load(std::memory_order_relaxed) < 0) {
            firstNanos.store(startNanos, std::memory_order_relaxed);
            firstFrame.store(cycleFrame, std::memory_order_release);
        }
        lastNanos.store(startNanos, std::memory_order_relaxed);
        lastFrame.store(cycleFrame, std::memory_order_release);

        if (in != nullptr) {
            void* buffer = jack_port_get_buffer(in, frames);
            const uint32_t count = jack_midi_get_event_count(buffer);
            bool any = false;
            for (uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t event{};
                if (jack_midi_event_get(&event, buffer, i) != 0)
                    continue;
                Message m;
                if (event.size == 0 || event.size > m.bytes.size()) {
                    lost.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                // With 20,000 ns per frame, an event at frame 250 is due 5 ms after the cycle's
                // start.
                m.time = startNanos + static_cast<int64_t>(event.time * nanosPerFrame);
                m.length = static_cast<uint32_t>(event.size);
                std::memcpy(m.bytes.data(), event.buffer, event.size);
                if (!toVirtual.push(m))
                    lost.fetch_add(1, std::memory_order_relaxed);
                any = true;
            }
            if (any)
                wake.notify_one();
        }

        if (out != nullptr) {
            void* buffer = jack_port_get_buffer(out, frames);
            // The output buffer has to be cleared in each cycle before events are written to it.
            jack_midi_clear_buffer(buffer);
            // What arrived during the last period lands one period later.
            const int64_t periodNanos = static_cast<int64_t>(nanosPerFrame * frames);
            const int64_t from = startNanos - periodNanos;
            jack_nframes_t last = 0;
            while (const Message* m = toJack.front()) {
                // Messages stamped at or after this cycle's start stay queued for a later cycle.
                if (m->time >= startNanos)
                    break;
                // Position within the previous period, reused as the frame in this one. With 1000
                // frames of 20,000 ns, a message that came 5 ms before the start lies 15 ms after
                // "from" and goes to frame 750.
                const double at = nanosPerFrame > 0.0 ? static_cast<double>(m->time - from) / nanosPerFrame : 0.0;
                jack_nframes_t frame = at <= 0.0 ? 0 : static_cast<jack_nframes_t>(at);
                // JACK takes events only in rising or equal frame order and inside the buffer. A
                // message older than one period starts from frame 0 and is then raised to the last
                // written frame.
                frame = std::min<jack_nframes_t>(std::max(frame, last), frames - 1);
                if (jack_midi_event_write(buffer, frame, m->bytes.data(), m->length) == 0) {
                    written.fetch_add(1, std::memory_order_relaxed);
                    last = frame;
                } else {
                    lost.fetch_add(1, std::memory_order_relaxed);
                }
                // Popped even when JACK refused the event, so that one that does not fit cannot
                // block those behind it.
                toJack.pop();
            }
        }
        (void)periodUsecs;
        return 0;
    }

    // Sends each message to the virtual output at its time.
    void send()
    {
        for (;;) {
            const Message* m = toVirtual.front();
            if (m == nullptr) {
                std::unique_lock lock(mutex);
                // The flag is looked at only when the ring is empty, so messages already queued
                // are still sent before the thread ends.
                if (stop)
                    return;
                // The JACK thread notifies without taking the mutex, so a wake-up can be missed;
                // the 1 ms limit bounds the delay that causes.
                wake.wait_for(lock, std::chrono::milliseconds(1));
                continue;
            }
            // An absolute time: a message already late goes out at once, and a sleep restarted
            // after a signal does not grow longer.
            timespec until{static_cast<time_t>(m->time / 1'000'000'000), static_cast<long>(m->time % 1'000'000'000)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
            if (m->bytes[0] == 0xF0) {
                w::MIDIHDR header{};
                header.lpData = reinterpret_cast<char*>(const_cast<uint8_t*>(m->bytes.data()));
                header.dwBufferLength = m->length;
                if (w::midiOutPrepareHeader(virtualOut, &header, sizeof header) == w::MMSYSERR_NOERROR &&
                    w::midiOutLongMsg(virtualOut, &header, sizeof header) == w::MMSYSERR_NOERROR) {
                    // The header is on the stack and its data lies in the ring slot, so both must
                    // stay untouched until the output has finished with them.
                    while (w::midiOutUnprepareHeader(virtualOut, &header, sizeof header) == w::MIDIERR_STILLPLAYING)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                    sent.fetch_add(1, std::memory_order_relaxed);
                } else {
                    lost.fetch_add(1, std::memory_order_relaxed);
                }
            } else if (m->length <= 3) {
                // The first byte goes lowest: 90 3C 64 becomes 0x643C90.
                uint32_t packed = 0;
                for (uint32_t i = 0; i < m->length; ++i)
                    packed |= static_cast<uint32_t>(m->bytes[i]) << (8 * i);
                if (w::midiOutShortMsg(virtualOut, packed) == w::MMSYSERR_NOERROR)
                    sent.fetch_add(1, std::memory_order_relaxed);
                else
                    lost.fetch_add(1, std::memory_order_relaxed);
            } else {
                lost.fetch_add(1, std::memory_order_relaxed);
            }
            toVirtual.pop();
        }
    }

    // The only writer of toJack. Notifications other than short or long data leave the length at 0
    // and queue nothing.
    static void received(w::HMIDIIN handle, w::UINT message, w::DWORD_PTR instance, w::DWORD_PTR param1, w::DWORD_PTR)
    {
        auto* self = reinterpret_cast<State*>(instance);
        Message m;
        m.time = monotonicNanos();
        if (message == w::MIM_DATA) {
            const auto packed = static_cast<uint32_t>(param1);
            const uint8_t status = packed & 0xFF;
            // Data bytes by the status: system real-time and tune request
            // none, song select and quarter frames one, song position two.
            uint32_t length = 3;
            // The mask catches 0xC0 to 0xDF, program change and channel pressure: 0xC5 & 0xE0 is
            // 0xC0, so two bytes. A note-on, 0x90, keeps three.
            if (status >= 0xF8 || status == 0xF6)
                length = 1;
            else if (status == 0xF1 || status == 0xF3 || (status & 0xE0) == 0xC0)
                length = 2;
            m.length = length;
            for (uint32_t i = 0; i < length; ++i)
                m.bytes[i] = static_cast<uint8_t>(packed >> (8 * i));
        } else if (message == w::MIM_LONGDATA) {
            auto* header = reinterpret_cast<w::MIDIHDR*>(param1);
            if (header->dwBytesRecorded > 0 && header->dwBytesRecorded <= m.bytes.size()) {
                m.length = header->dwBytesRecorded;
                std::memcpy(m.bytes.data(), header->lpData, m.length);
            } else if (header->dwBytesRecorded > 0) {
                self->lost.fetch_add(1, std::memory_order_relaxed);
            }
            // Hands the buffer back for the next long message. During close() midiInReset returns
            // the buffers through here, and queueing them again would keep them from being
            // unprepared.
            if (!self->stopping.load(std::memory_order_acquire))
                w::midiInAddBuffer(handle, header, sizeof *header);
        }
        if (m.length > 0 && !self->toJack.push(m))
            self->lost.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<bool> stopping{false};

    // The order matters. JACK goes first, so that no cycle touches the rings any more; then the
    // input, with "stopping" set before its reset; then the sender is joined, and only then is the
    // output it plays to closed. Each step tests its own handle, so a partly built state can be
    // closed too.
    void close()
    {
        if (client != nullptr) {
            jack_deactivate(client);
            jack_client_close(client);
            client = nullptr;
        }
        stopping.store(true, std::memory_order_release);
        if (virtualIn != nullptr) {
            w::midiInStop(virtualIn);
            w::midiInReset(virtualIn);
            for (w::MIDIHDR& h : headers)
                w::midiInUnprepareHeader(virtualIn, &h, sizeof h);
            w::midiInClose(virtualIn);
            virtualIn = nullptr;
        }
        if (sender.joinable()) {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            wake.notify_one();
            sender.join();
        }
        if (virtualOut != nullptr) {
            w::midiOutClose(virtualOut);
            virtualOut = nullptr;
        }
    }
};

JackMidiBridge::JackMidiBridge(const std::string& clientName, int32_t virtualOutput, int32_t virtualInput)
    : mState(std::make_unique<State>())
{
    State& s = *mState;
    s.name = clientName;
    try {
        if (virtualOutput >= 0 && w::midiOutOpen(&s.virtualOut, static_cast<w::UINT>(virtualOutput), nullptr, 0,
                                                 w::CALLBACK_NULL) != w::MMSYSERR_NOERROR)
            throw std::runtime_error("the virtual output " + std::to_string(virtualOutput) + " does not open");
        if (virtualInput >= 0) {
            if (w::midiInOpen(&s.virtualIn, static_cast<w::UINT>(virtualInput), &State::received,
                              reinterpret_cast<w::DWORD_PTR>(&s), w::CALLBACK_FUNCTION) != w::MMSYSERR_NOERROR)
                throw std::runtime_error("the virtual input " + std::to_string(virtualInput) + " does not open");
            // The buffers are queued before the input starts, so that the first long message
            // already has somewhere to go.
            for (size_t i = 0; i < s.headers.size(); ++i) {
                s.headers[i].lpData = s.headerBytes[i].data();
                s.headers[i].dwBufferLength = static_cast<w::DWORD>(s.headerBytes[i].size());
                w::midiInPrepareHeader(s.virtualIn, &s.headers[i], sizeof s.headers[i]);
                w::midiInAddBuffer(s.virtualIn, &s.headers[i], sizeof s.headers[i]);
            }
            w::midiInStart(s.virtualIn);
        }
        // With this option the open fails when no server is running instead of starting one.
        s.client = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
        if (s.client == nullptr)
            throw std::runtime_error("the JACK client " + clientName + " does not open");
        s.in = jack_port_register(s.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        s.out = jack_port_register(s.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (s.in == nullptr || s.out == nullptr)
            throw std::runtime_error("the bridge's JACK ports do not register");
        if (s.virtualOut != nullptr)
            s.sender = std::thread([&s] { s.send(); });
        // Cycles begin with activation, so the callback, the ports and the sender are set up
        // before it.
        jack_set_process_callback(s.client, &State::process, &s);
        if (jack_activate(s.client) != 0)
            throw std::runtime_error("the JACK client " + clientName + " does not activate");
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the handles and
        // the sender thread are released here; destroying a thread that is still joinable would
        // end the process.
        s.close();
        throw;
    }
}

JackMidiBridge::~JackMidiBridge() { mState->close(); }

std::string JackMidiBridge::inPort() const { return mState->name + ":in"; }
std::string JackMidiBridge::outPort() const { return mState->name + ":out"; }

bool JackMidiBridge::connectToIn(const std::string& source)
{
    // JACK wants the source port first and the destination second, by full name. A connection that
    // already exists also gives a non-zero result, hence false.
    return jack_connect(mState->client, source.c_str(), inPort().c_str()) == 0;
}

bool JackMidiBridge::connectOutTo(const std::string& destination)
{
    return jack_connect(mState->client, outPort().c_str(), destination.c_str()) == 0;
}

bool JackMidiBridge::inConnected() const { return jack_port_connected(mState->in) > 0; }

uint64_t JackMidiBridge::sentToVirtual() const { return mState->sent.load(); }
uint64_t JackMidiBridge::writtenToJack() const { return mState->written.load(); }
uint64_t JackMidiBridge::dropped() const { return mState->lost.load(); }

// For example, 480,000 frames over 10.01 s give about 47,952. Before the first cycle the first
// frame is -1, and after just one cycle no time has passed; both give 0.
double JackMidiBridge::measuredFrameRate() const
{
    const int64_t first = mState->firstFrame.load(std::memory_order_acquire);
    const int64_t frames = mState->lastFrame.load(std::memory_order_acquire) - first;
    const int64_t nanos = mState->lastNanos.load() - mState->firstNanos.load();
    return first >= 0 && nanos > 0 ? static_cast<double>(frames) * 1e9 / static_cast<double>(nanos) : 0.0;
}

} // namespace testing_midi
