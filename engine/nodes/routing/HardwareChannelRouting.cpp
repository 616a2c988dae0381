/*
 * Connects hardware source and destination nodes to the device's channels. parseChannelRouting
 * turns the model's bytes into a routing; during a block readHardwareInput fills a source's buffer
 * through it, and HardwareOutputWriter::write mixes the destinations and sends their buffers out.
 * The writer first counts the uses of each device channel, then writes channels with a single use
 * directly and sums the others in its scratch buffer. Both directions check channels against the
 * device through the same helper, which reports a missing one.
 */
#include "engine/nodes/routing/HardwareChannelRouting.h"

#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/processors/ProcessorReports.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <string>

namespace zrv::core {

// Bytes are read unsigned, so -56 stands for channel 200. An empty vector leaves count at 0, which
// readHardwareInput answers with constant silence.
ChannelRouting parseChannelRouting(const std::vector<int8_t>& bytes, const char* owner)
{
    ChannelRouting routing;
    const size_t taken = std::min<size_t>(bytes.size(), ChannelRouting::kMaxChannels);
    for (size_t i = 0; i < taken; ++i)
        routing.channels[i] = static_cast<uint8_t>(bytes[i]);
    routing.count = static_cast<int32_t>(taken);
    if (bytes.size() > taken)
        base::core::report(base::core::String(std::string(owner) + ": channel_routing holds " +
                                              std::to_string(bytes.size()) + " channels, the first " +
                                              std::to_string(ChannelRouting::kMaxChannels) + " are used"));
    return routing;
}

namespace {

// Whether the device has the channel; a missing one is reported once per
// routing.
bool present(const ChannelRouting& routing, int32_t channel, int32_t channels,
             const char* what) noexcept VANTOR_NONBLOCKING
{
    if (channel >= 0 && channel < channels)
        return true;
    // One flag covers the whole routing, so only the first missing channel is named. This keeps
    // the audio thread from reporting in every block; the flag is mutable because the routing
    // arrives const.
    if (!routing.missingReported) {
        routing.missingReported = true;
        engine::reportWithNumber(engine::processorReports(), what, channel);
    }
    return false;
}

bool hasInput(const ChannelRouting& routing, const engine::IoDevice& device,
              int32_t channel) noexcept VANTOR_NONBLOCKING
{
    return present(routing, channel, device.getInputChannelCount(), "Hardware input: the device has no channel ");
}

bool hasOutput(const ChannelRouting& routing, const engine::IoDevice& device,
               int32_t channel) noexcept VANTOR_NONBLOCKING
{
    return present(routing, channel, device.getOutputChannelCount(), "Hardware output: the device has no channel ");
}

void silenceChannel(engine::AudioBuffer& buffer, uint32_t channel, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    float* samples = buffer.samples();
    // Steps by buffer.channels, so the buffer must already be in per-sample mode. In a stereo
    // buffer, frame 3 of channel 1 is index 7.
    for (int32_t j = 0; j < frames; ++j)
        samples[static_cast<size_t>(j) * buffer.channels + channel] = 0.0f;
}

// Sample j of channel c of any buffer (a constant one repeats its lanes).
float sampleAt(const engine::AudioBuffer& buffer, int32_t j, uint32_t c) noexcept VANTOR_NONBLOCKING
{
    // mode serves as the stride. With 2, frame 3 of channel 1 is index 7; with 0, every frame
    // reads index 1.
    return buffer.samples()[static_cast<size_t>(j) * static_cast<size_t>(buffer.mode) + c];
}

} // namespace

void readHardwareInput(EngineHardwareAudioSourceNode& source, engine::IoDevice& device, int32_t frames,
                       int32_t offset) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer& buffer = *source.ownOutport().buffer();
    frames = std::clamp(frames, 0, buffer.frameCapacity);
    const ChannelRouting& routing = source.routing();
    if (routing.count == 0) {
        engine::readConstantSilence(buffer);
        return;
    }
    // A stereo bus with only one routed channel is handled as mono.
    const bool stereo = source.busType() == 1 && routing.count > 1;
    const int32_t first = routing.channels[0];
    const int32_t second = stereo ? routing.channels[1] : first;
    const bool firstThere = hasInput(routing, device, first);
    const bool secondThere = hasInput(routing, device, second);
    // Leaves before the read, so at least one of the two channels exists when list is built.
    if (!firstThere && !secondThere) {
        engine::readConstantSilence(buffer);
        return;
    }
    // Sets the interleaved layout that silenceChannel relies on.
    buffer.mode = static_cast<int32_t>(buffer.channels);
    // A missing channel reads the other one first and is silenced after.
    const int32_t list[2] = {firstThere ? first : second, secondThere ? second : first};
    device.readInputs(buffer, list, 2, frames, offset);
    if (!firstThere)
        silenceChannel(buffer, 0, frames);
    if (!secondThere)
        silenceChannel(buffer, 1, frames);
}

// One channel of kFrames samples; write holds the frame count to the same limit, so its loops stay
// inside.
HardwareOutputWriter::HardwareOutputWriter() : mScratch(engine::AudioBuffer::create(kFrames, 1)) {}

void HardwareOutputWriter::write(std::span<EngineHardwareAudioDestinationNode* const> destinations,
                                 engine::IoDevice& device, engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::clamp(time->frames, 0, kFrames);
    const int32_t offset = time->hostOffset;
    // Counts apply to one block. A routing channel comes from a byte, so it stays below the 256
    // entries.
    mUses.fill(0);
    int32_t highest = -1;
    // The channels each destination writes: buffer channel i to routing
    // channel i, those the device has.
    auto forEachChannel = [&device](const EngineHardwareAudioDestinationNode& d, auto&& f) noexcept {
        const int32_t n = std::min(d.routing().count, d.getChannelCount());
        for (int32_t i = 0; i < n; ++i)
            if (hasOutput(d.routing(), device, d.routing().channels[i]))
                f(static_cast<uint32_t>(i), d.routing().channels[i]);
    };
    for (EngineHardwareAudioDestinationNode* d : destinations) {
        if (d == nullptr || !d->hasChannels() || d->getChannelCount() == 0)
            continue;
        // Mixes the destination once, before any pass reads its buffer. It runs even when the
        // device has none of its channels.
        d->processBlock(time);
        forEachChannel(*d, [&](uint32_t, int32_t c) noexcept {
            // Counts uses, not destinations: a single destination routed {2, 2} gives channel 2
            // two uses, so its two buffer channels are summed.
            ++mUses[static_cast<size_t>(c)];
            highest = std::max(highest, c);
        });
    }
    if (highest < 0)
        return;

    // Channels of one destination alone: straight from its buffer, the whole
    // buffer at once when every channel of it is its own.
    for (EngineHardwareAudioDestinationNode* d : destinations) {
        if (d == nullptr || !d->hasChannels() || d->getChannelCount() == 0)
            continue;
        int32_t own[ChannelRouting::kMaxChannels];
        int32_t ownCount = 0;
        bool whole = d->routing().count >= d->getChannelCount();
        forEachChannel(*d, [&](uint32_t i, int32_t c) noexcept {
            // The index test keeps own aligned with the buffer channels. With routing {4, 5} and
            // channel 4 shared, i is 1 while ownCount is still 0, so channel 5 is not taken as
            // buffer channel 0.
            if (mUses[static_cast<size_t>(c)] == 1 && static_cast<int32_t>(i) == ownCount)
                own[ownCount++] = c;
            else
                whole = false;
        });
        // Comparing ownCount again catches a missing last channel, which forEachChannel skips
        // without clearing whole.
        if (whole && ownCount == d->getChannelCount()) {
            device.writeOutputs(d->buffer(), own, ownCount, frames, offset);
            continue;
        }
        forEachChannel(*d, [&](uint32_t i, int32_t c) noexcept {
            // Shared channels wait for the summing pass.
            if (mUses[static_cast<size_t>(c)] != 1)
                return;
            float* out = mScratch->samples();
            // Copies one channel into the mono scratch, which also spreads a constant buffer over
            // all frames.
            for (int32_t j = 0; j < frames; ++j)
                out[j] = sampleAt(d->buffer(), j, i);
            mScratch->mode = 1;
            device.writeOutputs(*mScratch, &c, 1, frames, offset);
        });
    }

    // Channels of several destinations: their sum.
    for (int32_t c = 0; c <= highest; ++c) {
        // Unused channels are left alone, and those with one use have been written above.
        if (mUses[static_cast<size_t>(c)] < 2)
            continue;
        float* out = mScratch->samples();
        // The scratch is reused for each channel, so it must start from zero.
        std::fill(out, out + frames, 0.0f);
        for (EngineHardwareAudioDestinationNode* d : destinations) {
            if (d == nullptr || !d->hasChannels() || d->getChannelCount() == 0)
                continue;
            forEachChannel(*d, [&](uint32_t i, int32_t channel) noexcept {
                if (channel != c)
                    return;
                for (int32_t j = 0; j < frames; ++j)
                    out[j] += sampleAt(d->buffer(), j, i);
            });
        }
        mScratch->mode = 1;
        device.writeOutputs(*mScratch, &c, 1, frames, offset);
    }
}

} // namespace zrv::core
