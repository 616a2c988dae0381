// The shared audio buffers: ring sizes (64-bit, under the process cap), the
// writer and reader processors through the atom bench (d_min, the block
// copies, the windowed-sinc read, silence until written, activation), the
// delay's clamping, and the reader atom's hand-over of rings per voice.
#include "engine/model/common_atoms/buffers/BufferAtomProcessors.h"
#include "engine/model/common_atoms/buffers/BufferReaderAtom.h"
#include "engine/model/common_atoms/buffers/BufferWriterAtom.h"
#include "engine/model/common_atoms/buffers/SharedAudioBuffer.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/dsp/SincTables.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"

#include "zorva_common_atoms/BufferReaderAtomClass.h"
#include "zorva_common_atoms/BufferWriterAtomClass.h"
#include "zorva_common_atoms/InterpolationMode.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using zrv::core::ChannelCount;

// Checks rings and their processors by value: most signals are ramps in which a sample's value is
// its own index, so an output value tells which sample was read. Writer and reader atoms come from
// the two helpers below, processors are described by hand for the bench, and the writer runs
// before the reader in each block. Chain packs that order together with a running sample count.
// The last test goes through a real node instead, to follow the rings' ownership.
class BufferAtoms : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so the fir read finds its table
    // filled whichever test is run alone.
    static void SetUpTestSuite() { engine::createSincInterpolationTable(); }
};

// Length, layout and oversampling are applied before a caller can ask for a ring. The order
// matters because bufferForVoice keeps the ring it hands out for a voice.
SmartPtr<ca::BufferWriterAtom> writerAtom(double seconds, ChannelCount* channels, bool oversample = false)
{
    SmartPtr<ca::BufferWriterAtom> writer = makeAtom<ca::BufferWriterAtom>(commonAtoms()->getBufferWriterAtomClass());
    writer->applyBufferLength(seconds);
    writer->applyChannelCount(channels);
    writer->applyOversample(oversample);
    return writer;
}

SmartPtr<ca::BufferReaderAtom> readerAtom(ca::BufferWriterAtom* writer, ca::InterpolationMode* mode,
                                          bool timeIsScalar = true)
{
    SmartPtr<ca::BufferReaderAtom> reader = makeAtom<ca::BufferReaderAtom>(commonAtoms()->getBufferReaderAtomClass());
    reader->setBufferRaw(writer);
    reader->applyInterpolationMode(mode);
    reader->applyTimeIsScalar(timeIsScalar);
    return reader;
}

// The expected capacity is seconds times rate times ring channels, plus 32, rounded up to a power
// of two. One mono second gives 48032, hence 65536. Oversampling multiplies the rate by four and
// divides the layout's channels by four: octa becomes 2 channels and 384032 floats, hence 524288,
// and quad becomes 1 channel and 192032, hence 262144.
TEST_F(BufferAtoms, RingsAreSizedFromLengthRateAndLayout)
{
    AtomBench bench(256, 48000.0);
    struct Case {
        double seconds;
        ChannelCount* channels;
        bool oversample;
        int32_t ringChannels;
        // Counted in floats over all the ring's channels, not in frames, so stereo needs twice the
        // mono count before rounding.
        int64_t capacity;
    };
    const Case cases[] = {
        {1.0, ChannelCount::mono(), false, 1, 65536},    {1.0, ChannelCount::octa(), true, 2, 524288},
        {0.0, ChannelCount::mono(), false, 1, 32},       {1.0, ChannelCount::stereo(), false, 2, 131072},
        {1.0, ChannelCount::parent(), false, 2, 131072}, {1.0, ChannelCount::quad(), true, 1, 262144},
    };
    for (const Case& c : cases) {
        const SmartPtr<ca::BufferWriterAtom> writer = writerAtom(c.seconds, c.channels, c.oversample);
        const SmartPtr<ca::SharedAudioBuffer> ring = writer->bufferForVoice(0);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->channels(), c.ringChannels) << c.seconds;
        EXPECT_EQ(ring->capacity(), c.capacity) << c.seconds;
        EXPECT_EQ(ring->filled(), 0);
        EXPECT_EQ(writer->bufferForVoice(0), ring) << "one ring per voice, kept";
    }
}

TEST_F(BufferAtoms, SizesAreSixtyFourBitAndRingsPastTheCapAreNotMade)
{
    // 600 s at 192 kHz, oversampled, stereo: 921.6 M floats.
    EXPECT_EQ(ca::SharedAudioBuffer::capacityFor(600.0, 192000.0 * 4, 2), int64_t{1} << 30);
    // A NaN or negative length counts as zero seconds. What remains is the 32 extra floats,
    // already a power of two.
    EXPECT_EQ(ca::SharedAudioBuffer::capacityFor(std::nan(""), 48000.0, 1), 32);
    EXPECT_EQ(ca::SharedAudioBuffer::capacityFor(-1.0, 48000.0, 1), 32);
    // The count covers all live rings, so the test compares with the value found here and does not
    // assume zero.
    const int64_t before = ca::SharedAudioBuffer::liveFloats();
    EXPECT_EQ(ca::SharedAudioBuffer::create(600.0, 192000.0 * 4, 2), nullptr);
    EXPECT_EQ(ca::SharedAudioBuffer::liveFloats(), before);
    {
        const SmartPtr<ca::SharedAudioBuffer> ring = ca::SharedAudioBuffer::create(1.0, 1000.0, 1);
        ASSERT_NE(ring, nullptr);
        // 2048 is the capacity; the 8 floats on top lie past the ring's end, where the first
        // samples are repeated.
        EXPECT_EQ(ca::SharedAudioBuffer::liveFloats(), before + 2048 + 8) << "1000 + 32 floats: 2048";
    }
    EXPECT_EQ(ca::SharedAudioBuffer::liveFloats(), before) << "freed with the last reference";

    AtomBench bench(256, 192000.0);
    // Octa oversampled by four is a two-channel ring at four times 192 kHz, the same size create
    // has just refused above.
    const SmartPtr<ca::BufferWriterAtom> writer = writerAtom(600.0, ChannelCount::octa(), true);
    EXPECT_EQ(writer->bufferForVoice(0), nullptr);
    // A null ring does not stop the processor from being made; it shows in the empty callback
    // instead.
    const auto processor = DescriptionBuilder().in(3).atom(writer.get()).make<ca::BufferWriterAtomProcessor>();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->getProcessCallback().isEmpty()) << "a writer without a ring is silent";
}

// A writer and a reader of one mono ring, run in order each block, the
// writer fed x[k] = k.
struct Chain {
    // Members are initialised in the order they are declared: the atoms first, since the
    // processors take pointers to them, and mBench last. That is why the ports are taken from the
    // parameter bench and not from mBench.
    Chain(AtomBench& bench, ca::InterpolationMode* mode)
        : writer(writerAtom(1.0, ChannelCount::mono())),
          reader(readerAtom(writer.get(), mode)),
          write(DescriptionBuilder().in(0).atom(writer.get()).make<ca::BufferWriterAtomProcessor>()),
          read(DescriptionBuilder().in(0).out(0).atom(reader.get()).make<ca::BufferReaderAtomProcessor>()),
          in(bench.audio(1)),
          time(bench.audio(1)),
          mBench(bench)
    {
        mBench.connect(*write, 0, in);
        mBench.connect(*read, 0, time);
    }
    // One block; the reader's output.
    std::vector<float> run()
    {
        const int32_t frames = mBench.blockSize();
        // The ramp continues from the last block, so x[k] = k holds across blocks. Floats hold
        // these small integers exactly, which allows exact comparison.
        setFrames(in, frames, [this](int32_t i, uint32_t) { return static_cast<float>(written + i); });
        EXPECT_TRUE(mBench.run(*write));
        written += frames;
        EXPECT_TRUE(mBench.run(*read));
        return channel(*resolve(read->getOutport(0)), 0, frames);
    }

    SmartPtr<ca::BufferWriterAtom> writer;
    SmartPtr<ca::BufferReaderAtom> reader;
    std::unique_ptr<ca::BufferWriterAtomProcessor> write;
    std::unique_ptr<ca::BufferReaderAtomProcessor> read;
    AudioOutport& in;
    AudioOutport& time;
    // Index of the next sample to write. After run() it is the end of the block just written, so
    // tests find that block's start by subtracting the block size.
    int64_t written = 0;

private:
    AtomBench& mBench;
};

TEST_F(BufferAtoms, ADelayOfZeroReadsOneBlockAndSixteenSamplesBack)
{
    AtomBench bench(256, 48000.0);
    Chain chain(bench, ca::InterpolationMode::nearest());
    setConstant(chain.time, {0.0f});
    // Delays are fixed-point numbers with 32 fractional bits, so 272 whole samples are 272 shifted
    // left by 32.
    EXPECT_EQ(chain.read->minimumDelay(), int64_t{256 + 16} << 32);
    for (int32_t b = 0; b < 6; ++b) {
        const std::vector<float> out = chain.run();
        const int64_t start = chain.written - 256;
        for (int32_t i = 0; i < 256; ++i) {
            // The delay counts back from the write position, which is already one block past
            // start. In the second block start is 256, so output 0 expects 256 - 272 + 256 = 240.
            const int64_t k = start + i - 272 + 256;
            ASSERT_EQ(out[static_cast<size_t>(i)], k >= 0 ? static_cast<float>(k) : 0.0f) << b << " " << i;
        }
    }
}

TEST_F(BufferAtoms, BlocksOfAnyLengthRecordBackToBack)
{
    AtomBench bench(256, 48000.0);
    const SmartPtr<ca::BufferWriterAtom> writer = writerAtom(0.001, ChannelCount::stereo()); // 96 + 32: 128
    const auto write = DescriptionBuilder().in(1).atom(writer.get()).make<ca::BufferWriterAtomProcessor>();
    AudioOutport& in = bench.audio(2);
    bench.connect(*write, 0, in);
    int32_t frame = 0;
    // These add up to 92 frames, or 184 floats in a ring of 128. The 64-frame block alone fills
    // the whole ring and starts at float 36, so it has to be split at the ring's end.
    for (const int32_t frames : {1, 3, 7, 2, 5, 64, 1, 9}) {
        setFrames(in, frames, [&](int32_t i, uint32_t ch) { return static_cast<float>(2 * (frame + i) + ch); });
        ASSERT_TRUE(bench.run(*write, frames));
        frame += frames;
    }
    const ca::SharedAudioBuffer& ring = *write->buffer();
    ASSERT_EQ(ring.capacity(), 128);
    // 184 modulo 128 is 56, while the filled count stops at the capacity.
    EXPECT_EQ(ring.writePosition(), (2 * frame) % 128);
    EXPECT_EQ(ring.filled(), 128);
    // The last 128 floats written are 56 to 183. Each value equals its running float index, so a
    // gap or an overlap between two blocks shows at once.
    for (int64_t k = 2 * frame - 128; k < 2 * frame; ++k)
        ASSERT_EQ(ring.ring()[k % 128], static_cast<float>(k)) << k;
    // The first four floats are repeated past the end, so a read that runs up to four floats over
    // it meets the same samples as one that wraps.
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_EQ(ring.ring()[128 + j], ring.ring()[j]) << "the mirror";
}

// With a constant delay of 100.7 samples both modes drop the fraction. Blending neighbours would
// give 155.3 for the first output, where the test expects exactly 156.
TEST_F(BufferAtoms, LinearReadsTheWholeSampleLikeNearest)
{
    for (ca::InterpolationMode* mode : {ca::InterpolationMode::nearest(), ca::InterpolationMode::linear()}) {
        AtomBench bench(32, 48000.0);
        Chain chain(bench, mode);
        setConstant(chain.time, {100.7f / 48000.0f});
        std::vector<float> out;
        for (int32_t b = 0; b < 8; ++b)
            out = chain.run();
        // Block 7 wrote 224 ... 255; output i reads 256 + i - 100.
        for (int32_t i = 0; i < 32; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], static_cast<float>(156 + i)) << i;
    }
}

TEST_F(BufferAtoms, TheSincReadFollowsAFractionalDelay)
{
    AtomBench bench(256, 48000.0);
    auto writer = writerAtom(1.0, ChannelCount::mono());
    auto reader = readerAtom(writer.get(), ca::InterpolationMode::fir());
    const auto write = DescriptionBuilder().in(0).atom(writer.get()).make<ca::BufferWriterAtomProcessor>();
    const auto read = DescriptionBuilder().in(0).out(0).atom(reader.get()).make<ca::BufferReaderAtomProcessor>();
    AudioOutport& in = bench.audio(1);
    AudioOutport& time = bench.audio(1);
    bench.connect(*write, 0, in);
    bench.connect(*read, 0, time);
    const double delay = 1000.25;
    setConstant(time, {static_cast<float>(delay / 48000.0)});
    // Radians per sample of a 200 Hz sine, about 0.026. A quarter sample of delay then shifts the
    // value by up to 0.0065, more than the bound at the end allows, so a read that ignored the
    // fraction would fail.
    const double w = 2.0 * std::numbers::pi * 200.0 / 48000.0;
    double worst = 0.0;
    for (int32_t b = 0; b < 12; ++b) {
        setFrames(in, 256, [&](int32_t i, uint32_t) { return static_cast<float>(std::sin(w * (b * 256 + i))); });
        ASSERT_TRUE(bench.run(*write));
        ASSERT_TRUE(bench.run(*read));
        const std::vector<float> out = channel(*resolve(read->getOutport(0)), 0, 256);
        for (int32_t i = 0; i < 256; ++i) {
            // In block 3 the first output sits at 1024 - 1000.25 = 23.75, already past the first
            // 16 samples, where an interpolating read would mix in the zeros before the sine
            // began.
            const double t = b * 256 + 256 + i - delay; // measured from the write position
            const double expected = t >= 16.0 ? std::sin(w * t) : 0.0;
            // Until the ring holds the delay the whole block is silence.
            if (b < 3)
                ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f);
            else if (t < -16.0 || t >= 16.0)
                worst = std::max(worst, std::abs(static_cast<double>(out[static_cast<size_t>(i)]) - expected));
        }
    }
    EXPECT_LT(worst, 2e-3);
}

TEST_F(BufferAtoms, DelaysAreHeldToTheRingAndNaNReadsAsZero)
{
    AtomBench bench(256, 48000.0);
    Chain chain(bench, ca::InterpolationMode::nearest());
    const int64_t dmin = chain.read->minimumDelay();
    EXPECT_EQ(chain.read->delayFor(std::numeric_limits<float>::quiet_NaN()), dmin);
    EXPECT_EQ(chain.read->delayFor(-5.0f), dmin);
    EXPECT_EQ(chain.read->delayFor(0.5f), int64_t{24000} << 32);
    // The upper limit is the ring's rounded capacity of 65536 samples, not the 48000 of the one
    // second asked for.
    EXPECT_EQ(chain.read->delayFor(1e30f), int64_t{65536} << 32) << "the ring's duration";
    EXPECT_EQ(chain.read->delayFor(std::numeric_limits<float>::infinity()), int64_t{65536} << 32);
    // Three blocks write 768 samples, far fewer than the clamped delay, so the reader has nothing
    // to give but zeros.
    setConstant(chain.time, {1e30f});
    for (int32_t b = 0; b < 3; ++b)
        EXPECT_EQ(chain.run(), std::vector<float>(256, 0.0f));
}

TEST_F(BufferAtoms, AReaderIsSilentUntilTheWriterHasWrittenTheDelayAndAfterActivation)
{
    AtomBench bench(256, 48000.0);
    Chain chain(bench, ca::InterpolationMode::nearest());
    setConstant(chain.time, {1000.0f / 48000.0f});
    for (int32_t b = 0; b < 2; ++b) {
        // The reference is taken before the block runs but read after it, so it shows the new
        // output.
        const AudioBuffer& out = *resolve(chain.read->getOutport(0));
        (void)chain.run();
        EXPECT_TRUE(out.isConstant() && AudioBuffer::isSilent(out, 256)) << b;
    }
    std::vector<float> out;
    for (int32_t b = 2; b < 6; ++b)
        out = chain.run();
    // Six blocks have written 1536 samples, so the first output is sample 536 of the ramp.
    EXPECT_EQ(out[0], static_cast<float>(1536 - 1000));
    // Activation sets the filled count back to zero. The block run next writes 256 samples, still
    // short of the delay of 1000, so the reader falls silent again.
    chain.write->activate();
    EXPECT_EQ(chain.write->buffer()->filled(), 0);
    (void)chain.run();
    EXPECT_TRUE(resolve(chain.read->getOutport(0))->isConstant()) << "emptied for the readers";
}

TEST_F(BufferAtoms, TheReaderAtomHandsItsProcessorsTheWritersRingsAndTakesBackTheOld)
{
    AtomBench bench(256, 48000.0);
    const SmartPtr<ca::BufferWriterAtom> writer = writerAtom(0.1, ChannelCount::mono());
    const SmartPtr<ca::BufferWriterAtom> other = writerAtom(0.1, ChannelCount::mono());
    const SmartPtr<ca::BufferReaderAtom> reader = readerAtom(writer.get(), ca::InterpolationMode::nearest());
    NodeRecorder recorder;
    // Ports and channel count are in place before provideNode, so the node's processor is built
    // with them.
    addInPort(*reader, coreModule()->getAudioPortClass());
    addOutPort(*reader, coreModule()->getAudioPortClass());
    reader->applyChannelCount(ChannelCount::mono());
    auto* node = static_cast<zrv::core::AtomNode*>(reader->provideNode());
    ASSERT_NE(node, nullptr);
    auto* processor = dynamic_cast<ca::BufferReaderAtomProcessor*>(node->getProcessor(0));
    ASSERT_NE(processor, nullptr);
    const SmartPtr<ca::SharedAudioBuffer> first = writer->bufferForVoice(0);
    EXPECT_EQ(processor->buffer(), first.get());
    EXPECT_EQ(first->getRefCount(), 3) << "the writer's list, the processor, this test";
    EXPECT_FALSE(processor->getProcessCallback().isEmpty());

    reader->setBuffer(nullptr);
    EXPECT_EQ(processor->buffer(), nullptr);
    EXPECT_TRUE(processor->getProcessCallback().isEmpty()) << "cleared: no callback";
    EXPECT_EQ(first->getRefCount(), 2) << "released with the pack";

    reader->setBuffer(other.get());
    EXPECT_EQ(processor->buffer(), other->bufferForVoice(0).get());
    // The writer returns the ring it made earlier, so the pointer compares equal to first although
    // the reader had let go of it.
    reader->setBuffer(writer.get());
    EXPECT_EQ(processor->buffer(), first.get()) << "the writer's existing ring again";
    EXPECT_FALSE(processor->getProcessCallback().isEmpty());

    // Another kind of pack, or none, changes nothing.
    const ArgumentsPtr pointer = Arguments::makePointer(other.get());
    processor->handleMessage(ca::BufferReaderAtom::kBufferMessage, pointer.get());
    processor->handleMessage(ca::BufferReaderAtom::kBufferMessage, nullptr);
    EXPECT_EQ(processor->buffer(), first.get());

    // An interpolation mode outside 0 ... 2 stops the mono routine.
    const ArgumentsPtr mode = Arguments::makeInt64(7);
    processor->handleMessage(ca::BufferReaderAtom::kForwardedInterpolationMode, mode.get());
    EXPECT_TRUE(processor->getProcessCallback().isEmpty());
    // The atom is detached before the node is deleted, so it is not left pointing at a destroyed
    // node. The test owns the node from here.
    reader->setNode(nullptr);
    delete node;
}

} // namespace
