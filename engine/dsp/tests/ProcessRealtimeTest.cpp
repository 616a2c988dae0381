// The audio-thread paths neither allocate, free, lock nor block.
#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/FirFilterBank.h"

#include "testing/realtime/RealtimeKit.h"

#include "gtest/gtest.h"

#include <vector>

namespace {

TEST(Realtime, ProcessPathsAreRealtimeSafe)
{
    using engine::AudioBuffer;
    auto a = AudioBuffer::create(1024, 2);
    auto b = AudioBuffer::create(1024, 2);
    auto mono = AudioBuffer::create(1024, 1);
    auto dst = AudioBuffer::create(1024, 2);
    // Marks the buffer as holding two channels per sample; a mode of 0 would stand for a constant
    // buffer.
    a->mode = 2;
    engine::DelayLine line(4096, 2);
    line.setDelay(1000);
    engine::FirFilterBank bank;
    const float crossovers[] = {500.0f, 2000.0f};
    // The bands are designed before the scope opens, as setup is not part of what must be
    // realtime-safe.
    bank.designBands(3, 0, 1025, 512, crossovers, 48000.0f);
    std::vector<float> input(engine::FirFilterBank::kBlockSize, 0.25f);
    std::vector<std::vector<float>> rings(3, std::vector<float>(65536));
    float* outputs[] = {rings[0].data(), rings[1].data(), rings[2].data()};
    // Three stretches of 20000 floats: the second process call reads the middle one and is also
    // handed the first and the last.
    std::vector<float> blocks(3 * 20000, 0.5f);
    std::vector<int16_t> pcm(2048);
    std::vector<float> interleaved(2048);
    const uint32_t map[] = {0, 1};

    // Declared after every buffer and vector, so it is destroyed before them and their freeing at
    // the end of the test falls outside the checked region.
    realtime_kit::RealtimeScope scope("the buffer kernels, the delay line and the filter bank");
    AudioBuffer::setSum(*dst, *a, *b, 1024);
    AudioBuffer::multiplyAdd(*dst, *a, *b, 1024);
    AudioBuffer::crossfadeCubic(*dst, *a, *mono, 1024);
    AudioBuffer::setExp(*dst, *a, 1024);
    AudioBuffer::linearToDecibelsInPlace(*dst, 1024);
    AudioBuffer::setStereoTimesMono(*dst, *a, *mono, 1024);
    line.process(*a, *dst, 1024);
    // The two calls cover both overloads, with a short run of 100 frames and a long one of 20000.
    bank.process(input.data(), outputs, 100);
    bank.process(blocks.data() + 20000, outputs, blocks.data(), blocks.data() + 40000, 20000);
    AudioBuffer::writeInterleavedInt16(*dst, pcm.data(), 1024, 2, map);
    AudioBuffer::writeInterleavedFloat(*dst, interleaved.data(), 1024, 2, map, true);
    engine::addTpdfDither(interleaved.data(), engine::kDither16Bit, 2048);
}

} // namespace
