// The MIDI clock nodes on a JACK server of their own, against the JACK MIDI
// tools on the same stream in the same run (engine/nodes/sequencing/tests/
// MidiSyncJackRig.h):
//
// SlaveUnderJitter: jack_midi_clock at 125 quarter notes per minute with
// 10 % jitter, rolled by jack_transport, reaches the slave through the
// bridge and a loop-back pair while jack_mclk_dump reads the same port. The
// true tempo is 125 in the server's frames, scaled to the monotonic clock by
// the server's frame rate over the run. Counters: each side's settling time
// (from the first Start until its tempo stays within 5 % of the truth for
// the rest of 6 s; under 10 % jitter a tighter band is crossed by noise) and its RMS error over the 4 s after a 2 s settling window;
// the ratios are the slave's over jack_mclk_dump's filtered estimate.
//
// MasterClockSpread: the master at 130 plays into a loop-back pair whose
// input the bridge writes to jack_midi_dump, while jack_midi_clock at 130
// (no jitter) is read by jack_mclk_dump, both for the same 5 s. At 130 a
// clock is 923.08 frames, so jack_midi_clock's own spread is its rounding
// to whole frames (at 125, 960 frames, it is nothing at all). Counters:
// the standard deviation of the spacing of successive clocks in JACK
// frames, each side's, after the first second, and the master's over
// jack_midi_clock's.
#include "engine/nodes/sequencing/tests/MidiSyncJackRig.h"

#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace {

using midi_sync_rig::DumpClock;
using midi_sync_rig::MidiSyncJackRig;
using midi_sync_rig::SlaveBlock;

constexpr double kRate = 48000.0;
constexpr double kSettle = 2.0, kWindow = 4.0, kBand = 0.05;

void setUpOnce()
{
    static const bool done = [] {
        base::core::initPoolAllocator();
        static const base::core::SchedulerCalls granted{
            [](pthread_t, int, int) { return 0; },
            [](pid_t, int) { return 0; },
        };
        base::core::setSchedulerCalls(&granted);
        return true;
    }();
    (void)done;
}

// A tempo at seconds after the start.
struct Sample {
    double at;
    double tempo;
};

// The time of the first sample from which every sample stays within kBand
// (a fraction) of the truth, and the RMS error over the steady window.
struct Figures {
    double settling = 0.0;
    double rms = 0.0;
};

Figures figuresOf(const std::vector<Sample>& samples, double truth)
{
    Figures f;
    double sum = 0.0;
    int n = 0;
    bool out = true;
    for (const Sample& s : samples) {
        if (s.at > kSettle + kWindow)
            break;
        const bool in = std::fabs(s.tempo - truth) <= kBand * truth;
        if (in && out)
            f.settling = s.at;
        out = !in;
        if (s.at >= kSettle) {
            sum += (s.tempo - truth) * (s.tempo - truth);
            ++n;
        }
    }
    if (out)
        f.settling = kSettle + kWindow;
    f.rms = n > 0 ? std::sqrt(sum / n) : std::nan("");
    return f;
}

// The standard deviation of the spacing of successive frames, from `from`
// frames after the first.
double spacingSpread(const std::vector<int64_t>& frames, int64_t from, double* mean = nullptr)
{
    std::vector<double> gaps;
    for (size_t k = 1; k < frames.size(); ++k)
        if (frames[k - 1] >= frames.front() + from)
            gaps.push_back(static_cast<double>(frames[k] - frames[k - 1]));
    if (gaps.size() < 2)
        return std::nan("");
    double m = 0.0;
    for (double g : gaps)
        m += g;
    m /= static_cast<double>(gaps.size());
    double v = 0.0;
    for (double g : gaps)
        v += (g - m) * (g - m);
    if (mean != nullptr)
        *mean = m;
    return std::sqrt(v / static_cast<double>(gaps.size() - 1));
}

class Rig : public MidiSyncJackRig {
public:
    explicit Rig(const std::string& name)
    {
        setUpOnce();
        resetPorts();
        startRig(name);
    }
    ~Rig() { stopRig(); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
};

void SlaveUnderJitter(benchmark::State& state)
{
    Figures ours, theirs;
    for (auto _ : state) {
        try {
            Rig rig("bench-slave");
            rig.openLoop();
            rig.jackTransport("locate 0");
            auto clock =
                rig.startTool({VANTOR_JACK_MIDI_CLOCK, "-b", "125", "-B", "-J", "10", rig.mBridge->inPort()}, "clock");
            if (!MidiSyncJackRig::waitFor([&] { return rig.mBridge->inConnected(); }))
                throw std::runtime_error("jack_midi_clock did not connect");
            auto dump = rig.startTool(
                {"/usr/bin/stdbuf", "-oL", VANTOR_JACK_MCLK_DUMP, "-n", "jack_midi_clock:mclk_out"}, "dump");
            rig.awaitMclkDump();
            const std::vector<SlaveBlock> blocks =
                rig.runSlave(kSettle + kWindow + 1.0, [&] { rig.jackTransport("play"); });
            rig.jackTransport("stop");
            const double frameRate = MidiSyncJackRig::frameRateOver(blocks, 0.0, kSettle + kWindow);
            const double scale = frameRate / kRate, truth = 125.0 * scale;
            MidiSyncJackRig::interrupt(*dump);
            clock.reset();
            rig.closeLoop();

            std::vector<Sample> slave;
            double start = -1.0;
            for (const SlaveBlock& b : blocks) {
                if (start < 0.0 && b.playState != 0)
                    start = b.at;
                if (start >= 0.0)
                    slave.push_back({b.at - start, b.tempo});
            }
            int64_t startFrame = -1;
            std::vector<Sample> dumped;
            for (const DumpClock& c :
                 MidiSyncJackRig::dumpClocks(standin::readText((rig.mFolder / "dump.out").string()), startFrame))
                if (startFrame >= 0 && c.frame >= startFrame)
                    dumped.push_back({static_cast<double>(c.frame - startFrame) / frameRate, c.filtered * scale});
            if (slave.empty() || dumped.empty())
                throw std::runtime_error("no start seen");
            ours = figuresOf(slave, truth);
            theirs = figuresOf(dumped, truth);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["slave_settle_s"] = ours.settling;
    state.counters["dump_settle_s"] = theirs.settling;
    state.counters["settle_ratio"] = ours.settling / theirs.settling;
    state.counters["slave_rms_qpm"] = ours.rms;
    state.counters["dump_rms_qpm"] = theirs.rms;
    state.counters["error_ratio"] = ours.rms / theirs.rms;
}
BENCHMARK(SlaveUnderJitter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void MasterClockSpread(benchmark::State& state)
{
    double master = 0.0, tool = 0.0, masterMean = 0.0, toolMean = 0.0;
    for (auto _ : state) {
        try {
            Rig rig("bench-master");
            rig.openBackLoop();
            rig.jackTransport("locate 0");
            auto clock = rig.startTool({VANTOR_JACK_MIDI_CLOCK, "-b", "130", "-B"}, "clock");
            if (!MidiSyncJackRig::waitFor([&] {
                    return rig.mServer->run({"/bin/sh", "-c", "jack_lsp | grep -q '^jack_midi_clock:mclk_out$'"})
                               .code == 0;
                }))
                throw std::runtime_error("jack_midi_clock did not start");
            auto mclk = rig.startTool(
                {"/usr/bin/stdbuf", "-oL", VANTOR_JACK_MCLK_DUMP, "-n", "jack_midi_clock:mclk_out"}, "mclk");
            rig.awaitMclkDump();
            auto dump = rig.startTool({"/usr/bin/stdbuf", "-oL", "jack_midi_dump", "-a"}, "dump");
            if (!MidiSyncJackRig::waitFor([&] {
                    return rig.mServer->run({"/bin/sh", "-c", "jack_lsp | grep -q '^midi-monitor:input$'"}).code == 0;
                }) ||
                !rig.mBridge->connectOutTo("midi-monitor:input"))
                throw std::runtime_error("jack_midi_dump did not connect");

            zrv::core::MidiClockMasterComponentNode node(nullptr, {0.0, false, true}, nullptr);
            midi_sync_rig::PlayedTransport transport;
            transport.tempo = 130.0;
            rig.jackTransport("play");
            rig.playInRealTime(node, transport, 500, [](int32_t) { return true; });
            rig.jackTransport("stop");
            MidiSyncJackRig::interrupt(*dump);
            MidiSyncJackRig::interrupt(*mclk);
            clock.reset();
            rig.closeBackLoop();

            // jack_midi_dump: a frame, a colon, the bytes in hexadecimal.
            std::vector<int64_t> masterFrames;
            std::istringstream lines(standin::readText((rig.mFolder / "dump.out").string()));
            std::string line;
            while (std::getline(lines, line)) {
                const size_t colon = line.find(':');
                if (colon != std::string::npos && line.compare(colon, 4, ": f8") == 0 && line.size() == colon + 4)
                    masterFrames.push_back(std::atoll(line.c_str()));
            }
            int64_t startFrame = -1;
            std::vector<int64_t> toolFrames;
            for (const DumpClock& c :
                 MidiSyncJackRig::dumpClocks(standin::readText((rig.mFolder / "mclk.out").string()), startFrame))
                toolFrames.push_back(c.frame);
            if (masterFrames.size() < 100 || toolFrames.size() < 100)
                throw std::runtime_error("too few clocks: " + std::to_string(masterFrames.size()) +
                                         " of the master's, " + std::to_string(toolFrames.size()) +
                                         " of jack_midi_clock's");
            master = spacingSpread(masterFrames, static_cast<int64_t>(kRate), &masterMean);
            tool = spacingSpread(toolFrames, static_cast<int64_t>(kRate), &toolMean);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["master_spacing_frames"] = masterMean;
    state.counters["tool_spacing_frames"] = toolMean;
    state.counters["master_sd_frames"] = master;
    state.counters["tool_sd_frames"] = tool;
    state.counters["sd_ratio"] = master / tool;
}
BENCHMARK(MasterClockSpread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
