// vantor-jack-probe: a small JACK client of the tests and the main job.
//
//   vantor-jack-probe [--name NAME] [--seconds S] [--record PORT]...
//                     [--out FILE] [--play PORT]... [--frequency HZ]
//                     [--level DBFS] [--burst START,LENGTH] [--played FILE]
//                     [--cost] [--transport]
//
// It joins the server that JACK_DEFAULT_SERVER names, registers one input
// port per --record port and one output per --play port, connects them,
// then runs for S seconds of audio frames (default 1). Recorded ports land
// in FILE as interleaved 32-bit floats in --record order, from the first
// cycle after the connections were made; played ports carry a sine
// (default 1000 Hz at -6 dBFS). With --burst the sine plays only from START
// for LENGTH seconds of that recording window (phase 0 at its first frame;
// silence before and after), in the same cycles as the recording: frame i
// of the window is played and recorded in one JACK cycle. The burst is
// inverted on every second --play port, so that the ports' signals differ.
// --played writes the played signals over the window to FILE as
// interleaved 32-bit floats in --play order, frame for frame beside the
// recording. At the end it prints "frames N", "xruns N" and, with --cost,
// "cycle-ns N" (the mean time of its own callback) to standard output, and
// with --transport "transport-frame N": the JACK transport's frame in the
// window's first cycle (-1 when the transport was not rolling then).
// Exit 0 on success, 1 on bad arguments, 2 when JACK refuses or shuts the
// client down.
#include <jack/jack.h>
#include <jack/transport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Probe {
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> inputs;
    std::vector<jack_port_t*> outputs;
    std::vector<float> recording; // interleaved, sized before activation
    std::vector<float> played;    // the window's played frames (a burst), interleaved
    size_t wanted = 0;            // frames to record or play
    bool burst = false;
    size_t burstStart = 0; // frames into the window
    size_t burstFrames = 0;
    std::atomic<size_t> done{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> shutDown{false};
    std::atomic<int> xruns{0};
    std::atomic<long long> costNanos{0};
    std::atomic<long long> cycles{0};
    std::atomic<long long> windowTransportFrame{-1};
    double phase = 0.0;
    double step = 0.0;
    float amplitude = 0.0f;
};

long long nowNanos()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The burst's sample at frame `at` of the window.
float burstSample(const Probe& probe, size_t at)
{
    if (at < probe.burstStart || at - probe.burstStart >= probe.burstFrames)
        return 0.0f;
    return probe.amplitude * static_cast<float>(std::sin(probe.step * static_cast<double>(at - probe.burstStart)));
}

// A burst: each output carries the window's frames of this cycle (silence
// while the window is not open), inverted on odd ports, and the played
// frames are kept.
void playBurst(Probe& probe, jack_nframes_t frames, bool open)
{
    const size_t at = probe.done.load(std::memory_order_relaxed);
    const size_t ports = probe.outputs.size();
    for (size_t p = 0; p < ports; ++p) {
        auto* out = static_cast<float*>(jack_port_get_buffer(probe.outputs[p], frames));
        const float sign = p % 2 == 0 ? 1.0f : -1.0f;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            const bool inWindow = open && at + i < probe.wanted;
            out[i] = inWindow ? sign * burstSample(probe, at + i) : 0.0f;
            if (inWindow && !probe.played.empty())
                probe.played[(at + i) * ports + p] = out[i];
        }
    }
}

int process(jack_nframes_t frames, void* arg)
{
    auto& probe = *static_cast<Probe*>(arg);
    const long long begin = nowNanos();
    // Read once: the burst and the recording follow the same window.
    const bool armed = probe.armed.load(std::memory_order_acquire);
    if (probe.burst) {
        playBurst(probe, frames, armed);
    } else {
        for (jack_port_t* port : probe.outputs) {
            auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
            double phase = probe.phase;
            for (jack_nframes_t i = 0; i < frames; ++i) {
                out[i] = probe.amplitude * static_cast<float>(std::sin(phase));
                phase += probe.step;
            }
        }
        probe.phase = std::fmod(probe.phase + probe.step * frames, 2.0 * M_PI);
    }
    if (armed) {
        const size_t at = probe.done.load(std::memory_order_relaxed);
        if (at == 0) {
            jack_position_t position{};
            if (jack_transport_query(probe.client, &position) == JackTransportRolling)
                probe.windowTransportFrame.store(position.frame, std::memory_order_relaxed);
        }
        const size_t take = std::min<size_t>(frames, probe.wanted - at);
        const size_t channels = probe.inputs.size();
        for (size_t c = 0; c < channels; ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(probe.inputs[c], frames));
            for (size_t i = 0; i < take; ++i)
                probe.recording[(at + i) * channels + c] = in[i];
        }
        probe.done.store(at + take, std::memory_order_release);
        if (at + take >= probe.wanted)
            probe.armed.store(false, std::memory_order_release);
    }
    probe.costNanos.fetch_add(nowNanos() - begin, std::memory_order_relaxed);
    probe.cycles.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int xrun(void* arg)
{
    static_cast<Probe*>(arg)->xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void shutdown(void* arg) { static_cast<Probe*>(arg)->shutDown.store(true, std::memory_order_release); }

int usage(const char* why)
{
    std::fprintf(stderr, "vantor-jack-probe: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string name = "vantor-jack-probe";
    std::string outPath;
    std::vector<std::string> record;
    std::vector<std::string> play;
    double seconds = 1.0;
    double frequency = 1000.0;
    double level = -6.0;
    bool burst = false;
    double burstStart = 0.0;
    double burstLength = 0.0;
    std::string playedPath;
    bool cost = false;
    bool transport = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--cost") {
            cost = true;
            continue;
        }
        if (arg == "--transport") {
            transport = true;
            continue;
        }
        if ((v = value()) == nullptr)
            return usage(("a value must follow " + arg).c_str());
        if (arg == "--name")
            name = v;
        else if (arg == "--out")
            outPath = v;
        else if (arg == "--record")
            record.emplace_back(v);
        else if (arg == "--play")
            play.emplace_back(v);
        else if (arg == "--seconds")
            seconds = std::atof(v);
        else if (arg == "--frequency")
            frequency = std::atof(v);
        else if (arg == "--level")
            level = std::atof(v);
        else if (arg == "--burst") {
            char* end = nullptr;
            burstStart = std::strtod(v, &end);
            if (end == v || *end != ',')
                return usage("--burst needs START,LENGTH in seconds");
            const char* length = end + 1;
            burstLength = std::strtod(length, &end);
            if (end == length || *end != '\0')
                return usage("--burst needs START,LENGTH in seconds");
            burst = true;
        } else if (arg == "--played")
            playedPath = v;
        else
            return usage(("unknown option " + arg).c_str());
    }
    if (!(seconds > 0.0 && seconds < 3600.0))
        return usage("--seconds must be between 0 and 3600");
    if (!record.empty() && outPath.empty())
        return usage("--record needs --out");
    if (burst && (record.empty() || !(burstStart >= 0.0 && burstLength > 0.0 && burstStart + burstLength <= seconds)))
        return usage("--burst needs --record and must lie inside the recording");
    if (!playedPath.empty() && !burst)
        return usage("--played needs --burst");

    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client == nullptr) {
        std::fprintf(stderr, "vantor-jack-probe: no JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 2;
    }
    Probe probe;
    probe.client = client;
    const double rate = jack_get_sample_rate(client);
    probe.wanted = static_cast<size_t>(seconds * rate);
    probe.step = 2.0 * M_PI * frequency / rate;
    probe.amplitude = static_cast<float>(std::pow(10.0, level / 20.0));
    probe.burst = burst;
    probe.burstStart = static_cast<size_t>(std::llround(burstStart * rate));
    probe.burstFrames =
        std::min(static_cast<size_t>(std::llround(burstLength * rate)), probe.wanted - probe.burstStart);
    if (!playedPath.empty())
        probe.played.assign(probe.wanted * play.size(), 0.0f);
    for (size_t i = 0; i < record.size(); ++i)
        probe.inputs.push_back(jack_port_register(client, ("in_" + std::to_string(i + 1)).c_str(),
                                                  JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    for (size_t i = 0; i < play.size(); ++i)
        probe.outputs.push_back(jack_port_register(client, ("out_" + std::to_string(i + 1)).c_str(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (jack_port_t* port : probe.inputs)
        if (port == nullptr)
            return 2;
    for (jack_port_t* port : probe.outputs)
        if (port == nullptr)
            return 2;
    probe.recording.assign(probe.wanted * record.size(), 0.0f);
    jack_set_process_callback(client, &process, &probe);
    jack_set_xrun_callback(client, &xrun, &probe);
    jack_on_shutdown(client, &shutdown, &probe);
    if (jack_activate(client) != 0)
        return 2;
    int refused = 0;
    for (size_t i = 0; i < record.size(); ++i)
        if (jack_connect(client, record[i].c_str(), jack_port_name(probe.inputs[i])) != 0)
            ++refused;
    for (size_t i = 0; i < play.size(); ++i)
        if (jack_connect(client, jack_port_name(probe.outputs[i]), play[i].c_str()) != 0)
            ++refused;
    if (refused != 0)
        std::fprintf(stderr, "vantor-jack-probe: %d connections refused\n", refused);

    // Connections take effect from the next cycle on.
    const long long startCycles = probe.cycles.load();
    while (probe.cycles.load() < startCycles + 2 && !probe.shutDown.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe.xruns.store(0);
    probe.costNanos.store(0);
    const long long measuredFrom = probe.cycles.load();
    if (!record.empty()) {
        probe.armed.store(true, std::memory_order_release);
        while (probe.done.load(std::memory_order_acquire) < probe.wanted &&
               !probe.shutDown.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    if (probe.shutDown.load(std::memory_order_acquire)) {
        std::fprintf(stderr, "vantor-jack-probe: the JACK server shut the client down\n");
        return 2;
    }
    const long long cycles = probe.cycles.load() - measuredFrom;
    const long long costNanos = probe.costNanos.load();
    const int xruns = probe.xruns.load();
    jack_deactivate(client);
    jack_client_close(client);

    if (!outPath.empty()) {
        FILE* out = std::fopen(outPath.c_str(), "wb");
        if (out == nullptr)
            return usage(("cannot write " + outPath).c_str());
        const size_t written = std::fwrite(probe.recording.data(), sizeof(float), probe.recording.size(), out);
        std::fclose(out);
        if (written != probe.recording.size())
            return usage(("short write to " + outPath).c_str());
    }
    if (!playedPath.empty()) {
        FILE* out = std::fopen(playedPath.c_str(), "wb");
        if (out == nullptr)
            return usage(("cannot write " + playedPath).c_str());
        const size_t written = std::fwrite(probe.played.data(), sizeof(float), probe.played.size(), out);
        std::fclose(out);
        if (written != probe.played.size())
            return usage(("short write to " + playedPath).c_str());
    }
    std::printf("frames %zu\nxruns %d\n", record.empty() ? probe.wanted : probe.done.load(), xruns);
    if (cost)
        std::printf("cycle-ns %lld\n", cycles > 0 ? costNanos / cycles : 0);
    if (transport)
        std::printf("transport-frame %lld\n", probe.windowTransportFrame.load());
    return refused == 0 ? 0 : 2;
}
