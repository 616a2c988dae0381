// What the routing tests share: a device double with per-channel signals and
// recorded outputs, audio and note sources of fixed content, and the model
// objects of the routing classes.
#pragma once

#include "engine/nodes/routing/IoBusNodes.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/PlainEngine.h"

#include "zorva_core/AudioBusType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace routing_test {

// Model classes are looked up through this one module instance, and the class definition is then
// given to object() with the matching C++ type.
inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// A new object of the class as a T.
template <typename T>
base::core::SmartPtr<T> object(ostrel::core::ClassDefinition* cls)
{
    return atom_bench::makeAtom<T>(cls);
}

// Takes plain ints so that tests can write channel lists without casts. Values above 127 wrap to
// negative ones, for example 200 to -56.
inline std::vector<int8_t> bytes(std::initializer_list<int> values)
{
    std::vector<int8_t> out;
    for (int v : values)
        out.push_back(static_cast<int8_t>(v));
    return out;
}

// Input channel c reads c * 1000 + frame; writeOutputs stores each device
// channel's frames (the last write wins) and counts the writes per channel.
// A read or write of a channel the device lacks is counted, not done. Its
// block calls allocate nothing (they run as the audio thread's).
class ChannelDevice final : public zrv::preferences::AudioHostApiIoDevice {
public:
    // Limits only the outputs that can be recorded. Inputs are computed, not stored, so they are
    // bounded by mInputs alone.
    static constexpr int32_t kMaxChannels = 16;
    static constexpr int32_t kMaxFrames = 1024;

    // All 16 recording channels get their full 1024 frames here, whatever the number of outputs,
    // so writeOutputs only has to copy.
    ChannelDevice(int32_t inputs, int32_t outputs) : mInputs(inputs), mOutputs(outputs)
    {
        for (auto& channel : written)
            channel.assign(kMaxFrames, 0.0f);
    }

    // The life-cycle calls do nothing, and isOpen() is true from construction on, so a test can
    // use the device without opening or starting it.
    void open() override {}
    void start() override {}
    void attachEngine(engine::Engine*) override {}
    void stop() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    bool isRealTime() const override { return false; }
    int32_t getKind() const override { return 0; }
    base::core::String getIdentifier() const override { return base::core::String("channels"); }
    base::core::String getName() const override { return base::core::String("channels"); }
    double getSampleRate() const noexcept VANTOR_NONBLOCKING override { return 48000.0; }
    int32_t getBlockSize() const noexcept VANTOR_NONBLOCKING override { return 256; }
    // At most one channel answers true. The default of -1 matches no real channel.
    bool includesOutputLatency(int32_t channel) const noexcept VANTOR_NONBLOCKING override
    {
        return channel == includesOutputLatencyOf;
    }
    // The latency differs per channel so that a result tells which channel it was taken from:
    // channel 2 gives 102, channel 4 gives 104.
    int32_t getInputLatency(int32_t channel) const noexcept VANTOR_NONBLOCKING override { return 100 + channel; }
    int32_t getOutputLatency() const noexcept VANTOR_NONBLOCKING override { return 50; }
    void readInputs(engine::AudioBuffer& destination, const int32_t* channels, int32_t count, int32_t frames,
                    int32_t offset) noexcept VANTOR_NONBLOCKING override
    {
        for (int32_t i = 0; i < count; ++i) {
            // A missing channel skips only its own slot i, which keeps its old samples. The
            // channels after it are still read.
            if (channels[i] < 0 || channels[i] >= mInputs) {
                ++badAccesses;
                continue;
            }
            // Samples are interleaved by the destination's channel count. Device channel 3 at
            // frame 10 with offset 256 reads 3 * 1000 + 10 + 256 = 3266.
            for (int32_t j = 0; j < frames; ++j)
                destination.samples()[static_cast<size_t>(j) * destination.channels + static_cast<size_t>(i)] =
                    static_cast<float>(channels[i] * 1000 + j + offset);
        }
    }
    void writeOutputs(const engine::AudioBuffer& source, const int32_t* channels, int32_t count, int32_t frames,
                      int32_t) noexcept VANTOR_NONBLOCKING override
    {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t c = channels[i];
            // A block longer than the 1024 recorded frames is refused in the same way as a missing
            // channel, which keeps the copy inside the vector.
            if (c < 0 || c >= mOutputs || c >= kMaxChannels || frames > kMaxFrames) {
                ++badAccesses;
                continue;
            }
            float* out = written[static_cast<size_t>(c)].data();
            // The stride is source.mode, not source.channels: with mode 2, frame 3 of slot 1 is
            // sample 7. The last argument of the call is unused, so the frames are stored from
            // index 0.
            for (int32_t j = 0; j < frames; ++j)
                out[j] =
                    source
                        .samples()[static_cast<size_t>(j) * static_cast<size_t>(source.mode) + static_cast<size_t>(i)];
            writtenFrames[static_cast<size_t>(c)] = frames;
            ++writes[static_cast<size_t>(c)];
        }
    }
    int32_t getInputChannelCount() const noexcept VANTOR_NONBLOCKING override { return mInputs; }
    int32_t getOutputChannelCount() const noexcept VANTOR_NONBLOCKING override { return mOutputs; }
    bool isStallTolerated() const override { return true; }

    // Counts channels and not writes: channels written 3, 0 and 1 times give 2.
    int32_t channelsWritten() const
    {
        int32_t n = 0;
        for (int32_t w : writes)
            n += w > 0 ? 1 : 0;
        return n;
    }

    std::array<std::vector<float>, kMaxChannels> written;
    // Holds the length of the last write, and stays 0 for a channel that was never written.
    std::array<int32_t, kMaxChannels> writtenFrames{};
    std::array<int32_t, kMaxChannels> writes{};
    int32_t includesOutputLatencyOf = -1;
    // Shared by reads and writes, and raised once for each refused channel of a call.
    int32_t badAccesses = 0;

private:
    int32_t mInputs;
    int32_t mOutputs;
};

// An audio source node whose output is an outport of the test's.
inline engine::AudioBuffer& fill(engine::AudioOutport& port, std::initializer_list<float> frame0, int32_t frames,
                                 float step)
{
    engine::AudioBuffer& b = *port.buffer();
    // writeOutputs uses mode as its stride, so it is set to the port's channel count for the
    // samples to be found where this loop puts them.
    b.mode = static_cast<int32_t>(b.channels);
    // Each value of the first frame rises by step per frame: 0.5 with a step of 0.1 is 0.8 at
    // frame 3. A step of 0 gives a constant signal.
    for (int32_t j = 0; j < frames; ++j) {
        size_t c = 0;
        for (float v : frame0)
            b.samples()[static_cast<size_t>(j) * b.channels + c++] = v + step * static_cast<float>(j);
    }
    return b;
}

// The order of the arguments differs from NoteEvent's constructor: type and key come right after
// the time here, while the constructor takes channel, key and then type.
inline engine::NoteEvent note(int32_t time, int32_t type, int32_t key, int32_t channel = 0, float value = 0.8f)
{
    return engine::NoteEvent(time, channel, key, type, value, 0);
}

// The events of a buffer as (time, type, key) triples.
struct Seen {
    int32_t time;
    int32_t type;
    int32_t key;
    // Lets whole vectors of events be compared in a single expectation. The stream operator below
    // makes a mismatch readable.
    bool operator==(const Seen&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << s.time << "," << s.type << "," << s.key << "}";
}
// A null buffer gives an empty list, just like a buffer without events, so a test that must tell
// them apart has to check the pointer itself.
inline std::vector<Seen> seen(const engine::EventBuffer<engine::NoteEvent>* buffer)
{
    std::vector<Seen> out;
    if (buffer != nullptr)
        for (uint16_t i = 0; i < buffer->getCount(); ++i)
            out.push_back({buffer->eventAt(i)->time, buffer->eventAt(i)->eventType, buffer->eventAt(i)->key});
    return out;
}

using atom_bench::PlainEngine;

} // namespace routing_test
