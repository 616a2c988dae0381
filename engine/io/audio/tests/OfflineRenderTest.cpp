// Offline rendering in process: an engine on a "testing" dummy device that
// is not started, a root writing a ramp, test outputs and a test
// controller; and the test render through a recording writer.
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/OfflineRendering.h"
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/io/audio/tests/EngineFakes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/samples/WaveSampleFile.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;

// Left: the engine's frame count at each frame (a ramp over the whole run);
// right: the negated ramp, or a constant when one is set. Writes to the
// device's outputs 0 and 1 as a root's outputs would.
class RampRoot final : public audiotest::PlainRoot<RampRoot> {
public:
    // Without a device the samples stay in the port, where the offline outputs fetch them. The
    // test render passes one, as its writer is fed through the device.
    explicit RampRoot(engine::IoDevice* device = nullptr) : mDevice(device) {}

    engine::Outport* getOutport(uint32_t) noexcept VANTOR_NONBLOCKING override { return &mOut; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        engine::AudioBuffer& buffer = *mOut.buffer();
        buffer.mode = 2;
        float* samples = buffer.samples();
        for (int32_t j = 0; j < time->frames; ++j) {
            // The value names its frame, so a lost, repeated or shifted block shows as a wrong
            // number. Floats hold whole numbers exactly up to 2^24, far beyond these runs.
            const auto value = static_cast<float>(time->totalFrames + j) * mScale;
            samples[2 * j] = value;
            samples[2 * j + 1] = mConstantRight ? mRight : -value;
        }
        // Pre-roll and post-roll blocks count as well, which is what the block totals in the tests
        // rest on.
        ++blocks;
        if (mDevice != nullptr) {
            const int32_t pair[2] = {0, 1};
            // The offset places the engine block within the device buffer: the second block of
            // 1024 in a buffer of 2048 goes to frame 1024.
            mDevice->writeOutputs(buffer, pair, 2, time->frames, time->hostOffset);
        }
    }

    engine::AudioOutport* outport() { return &mOut; }
    void setScale(float scale) { mScale = scale; }
    void setConstantRight(float value)
    {
        mConstantRight = true;
        mRight = value;
    }

    int64_t blocks = 0;

private:
    engine::AudioOutport mOut{1024, 2};
    engine::IoDevice* mDevice;
    float mScale = 1.0f;
    bool mConstantRight = false;
    float mRight = 0.0f;
};

// The block count is taken at the moment of the call, so the difference between two calls is the
// number of blocks rendered between them.
struct Call {
    std::string what;
    int64_t blocks;
};

// The range controller: the range's frames block by block, then 0 (or -1
// from a given block on). Records each call with the root's block count.
class Controller final : public engine::Engine::RenderFinishedCallback {
public:
    // Keeps a reference to the root, which must outlive the controller. The block size caps each
    // answer of framesInRange.
    Controller(const RampRoot& root, int64_t rangeFrames, int32_t block)
        : mRoot(root), mLeft(rangeFrames), mBlock(block)
    {
    }

    int32_t framesInRange() override
    {
        ++rangeCalls;
        // The count has already gone up here: with cancelAt 2 the first two calls answer normally
        // and the third gives -1.
        if (cancelAt >= 0 && rangeCalls > cancelAt)
            return -1;
        // A range of 1000 in blocks of 256 gives 256, 256, 256, 232 and then 0, the sign that the
        // range is over.
        const auto m = static_cast<int32_t>(std::min<int64_t>(mLeft, mBlock));
        mLeft -= m;
        return m;
    }
    void preRollStarts() override { calls.push_back({"pre-roll starts", mRoot.blocks}); }
    void preRollDone() override { calls.push_back({"pre-roll done", mRoot.blocks}); }
    void renderingDone() override { calls.push_back({"rendering done", mRoot.blocks}); }

    std::vector<Call> calls;
    int32_t rangeCalls = 0;
    int32_t cancelAt = -1;

private:
    const RampRoot& mRoot;
    int64_t mLeft;
    int32_t mBlock;
};

// One output recording what it receives; it may fail its open or a write.
class TestOutput final : public engine::OfflineRenderingTask {
public:
    TestOutput(engine::AudioOutport* source, int32_t offset) : mSource(source), mOffset(offset) {}

    engine::AudioOutport* getSourceOutport() override { return mSource; }
    int32_t getStartOffset() override { return mOffset; }
    void open(const engine::SampleFileFormat& f, bool isFirst) override
    {
        // Thrown before anything is recorded, so a failed open leaves opened false.
        if (failOpen)
            throw base::core::IOException(String("cannot create the file"));
        format = f;
        first = isFirst;
        opened = true;
    }
    void write(const float* frames, int32_t count) override
    {
        // Counted before the failure check, so the failing write is included in writes but stores
        // no samples: with failWrite 3, two writes are kept.
        ++writes;
        if (writes == failWrite)
            throw base::core::IOException(String("disk full"));
        // The frames are interleaved stereo, hence two floats for each.
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    void finish(bool isLast) override
    {
        last = isLast;
        // A count instead of a flag, so that a second finish on the same output would show.
        ++finishes;
    }

    size_t frameCount() const { return samples.size() / 2; }

    engine::SampleFileFormat format;
    bool opened = false;
    bool first = false;
    bool last = false;
    int32_t finishes = 0;
    int32_t writes = 0;
    int32_t failWrite = -1;
    bool failOpen = false;
    std::vector<float> samples;

private:
    engine::AudioOutport* mSource;
    int32_t mOffset;
};

// An opened engine on a "testing" dummy device that is not started.
struct Rig {
    // Nothing attaches or starts the device, so no callback competes: each block is one the test
    // asks for through the engine.
    explicit Rig(int32_t block = 256)
        : device(new zrv::preferences::DummyAudioHostApiIoDevice(48000, block)), engine(device.get())
    {
        root = new RampRoot();
        engine.setRootNode(root);
        root->refreshProcessCallback();
        engine.open();
        engine.setState(engine::kEngineRunning);
    }

    SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device;
    audiotest::TestEngine engine;
    RampRoot* root;
};

int64_t blocksOf(const Controller& controller, const std::string& what)
{
    // Gives the first call of that name, or -1 if it never came, which no real block count can
    // equal.
    for (const Call& call : controller.calls)
        if (call.what == what)
            return call.blocks;
    return -1;
}

struct RollCase {
    int32_t block;
    int64_t rollBlocks;
};

TEST(OfflineRender, PreAndPostRollCoverAtLeast65536Frames)
{
    // 65536 / 256 is exactly 256 blocks. 65536 / 1000 is 65.5 and is rounded up to 66, so the roll
    // covers 66000 frames.
    for (const RollCase c : {RollCase{256, 256}, RollCase{1000, 66}}) {
        Rig rig(c.block);
        ASSERT_EQ(rig.engine.getEngineBlockSize(), c.block);
        Controller controller(*rig.root, 1000, c.block);
        TestOutput output(rig.root->outport(), 0);
        engine::OfflineRenderingTask* outputs[] = {&output};
        rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, false);
        ASSERT_EQ(controller.calls.size(), 3u);
        EXPECT_EQ(blocksOf(controller, "pre-roll starts"), 0);
        EXPECT_EQ(blocksOf(controller, "pre-roll done"), c.rollBlocks) << c.block;
        // A range that ends with a block is known to have ended one block later.
        const int64_t rangeBlocks = 1000 / c.block + 1;
        EXPECT_EQ(blocksOf(controller, "rendering done"), c.rollBlocks + rangeBlocks) << c.block;
        // The post-roll is as long as the pre-roll: 256 + 4 + 256 = 516 blocks in the first case,
        // 66 + 2 + 66 = 134 in the second.
        EXPECT_EQ(rig.root->blocks, 2 * c.rollBlocks + rangeBlocks) << c.block;
        EXPECT_EQ(rig.engine.getState(), engine::kEnginePaused);
        // Exactly the range: none of the roll's frames reach the output, nor does the rest of the
        // last range block.
        EXPECT_EQ(output.frameCount(), 1000u);
    }
}

TEST(OfflineRender, OutputsGetTheRangeShiftedByTheirOffsets)
{
    Rig rig;
    Controller controller(*rig.root, 1000, 256);
    TestOutput early(rig.root->outport(), 0);
    // An offset of 300 means this output takes frames 300 to 1299 counted from the start of the
    // range, still 1000 in all.
    TestOutput late(rig.root->outport(), 300);
    engine::OfflineRenderingTask* outputs[] = {&early, &late};
    rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, false);

    ASSERT_EQ(early.frameCount(), 1000u);
    ASSERT_EQ(late.frameCount(), 1000u);
    // The range starts right after the pre-roll's 256 blocks of 256.
    const float start = 65536.0f;
    // Each frame is compared exactly, which also covers the seams between blocks. The late
    // output's first sample must be 65536 + 300 = 65836.
    for (size_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(early.samples[2 * k], start + static_cast<float>(k)) << k;
        ASSERT_EQ(early.samples[2 * k + 1], -(start + static_cast<float>(k))) << k;
        ASSERT_EQ(late.samples[2 * k], start + 300.0f + static_cast<float>(k)) << k;
    }
    // The late output's last frame (range frame 1299) is in the sixth block:
    // rendering stops there.
    EXPECT_EQ(blocksOf(controller, "rendering done") - blocksOf(controller, "pre-roll done"), 6);
    // The flags follow the order of the array: the first entry is opened with isFirst, the last
    // one finished with isLast.
    EXPECT_TRUE(early.first);
    EXPECT_FALSE(late.first);
    EXPECT_FALSE(early.last);
    EXPECT_TRUE(late.last);
    EXPECT_EQ(early.finishes + late.finishes, 2);
    EXPECT_EQ(early.format.sampleFormat, engine::SAMPLE_FORMAT_FLOAT32);
    EXPECT_EQ(early.format.channelCount, 2u);
    EXPECT_EQ(early.format.sampleRate, 48000u);
}

TEST(OfflineRender, AnEmptyRangeWritesNothingAndFinishes)
{
    Rig rig;
    // With no frames left the controller's first answer is already 0, so the range ends without a
    // write.
    Controller controller(*rig.root, 0, 256);
    TestOutput a(rig.root->outport(), 0);
    TestOutput b(rig.root->outport(), 100);
    engine::OfflineRenderingTask* outputs[] = {&a, &b};
    rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_INT16, true);
    EXPECT_EQ(a.writes + b.writes, 0);
    EXPECT_EQ(a.finishes, 1);
    EXPECT_EQ(b.finishes, 1);
    // Even an empty range goes through all three calls, pre-roll included.
    EXPECT_EQ(controller.calls.size(), 3u);
    EXPECT_EQ(rig.engine.getState(), engine::kEnginePaused);
}

TEST(OfflineRender, FloatFormatIsNeitherDitheredNorClipped)
{
    Rig rig;
    rig.root->setScale(0.001f); // 65.5 and up: far beyond full scale
    Controller controller(*rig.root, 512, 256);
    TestOutput output(rig.root->outport(), 0);
    engine::OfflineRenderingTask* outputs[] = {&output};
    // Dithering is asked for here, yet the samples must equal the root's values exactly: for the
    // float format the request has no effect.
    rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, true);
    ASSERT_EQ(output.frameCount(), 512u);
    for (size_t k = 0; k < 512; ++k)
        ASSERT_EQ(output.samples[2 * k], static_cast<float>(65536 + k) * 0.001f) << k;
}

TEST(OfflineRender, IntegerFormatsAreClippedAndDithered)
{
    Rig rig;
    rig.root->setScale(0.001f);
    // 0.25 is 8192 / 32768, a value that 16 bits hold exactly, so any departure from it comes from
    // the dither alone.
    rig.root->setConstantRight(0.25f);
    Controller controller(*rig.root, 512, 256);
    TestOutput plain(rig.root->outport(), 0);
    engine::OfflineRenderingTask* outputs[] = {&plain};
    rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_INT16, false);
    ASSERT_EQ(plain.frameCount(), 512u);
    for (size_t k = 0; k < 512; ++k) {
        // The ramp starts at about 65.5, so each left sample is beyond full scale and is clipped
        // to exactly 1.
        ASSERT_EQ(plain.samples[2 * k], 1.0f);
        ASSERT_EQ(plain.samples[2 * k + 1], 0.25f);
    }

    // A fresh controller is needed because the first one has handed out its whole range and would
    // now answer 0. The engine itself can render again from the paused state.
    Controller again(*rig.root, 512, 256);
    TestOutput dithered(rig.root->outport(), 0);
    engine::OfflineRenderingTask* ditheredOutputs[] = {&dithered};
    rig.engine.renderOffline(ditheredOutputs, again, engine::SAMPLE_FORMAT_INT16, true);
    ASSERT_EQ(dithered.frameCount(), 512u);
    int32_t moved = 0;
    for (size_t k = 0; k < 512; ++k) {
        const float right = dithered.samples[2 * k + 1];
        // The dither may move a sample by at most two steps of the 16-bit scale.
        ASSERT_LE(std::fabs(right - 0.25f), 2.0f / 32768.0f) << k;
        moved += right != 0.25f;
    }
    // More than half the samples must move. Not all of them need to, as the dither may be zero for
    // some.
    EXPECT_GT(moved, 256);
}

TEST(OfflineRender, AWriteErrorStillEndsTheRenderInOrder)
{
    Rig rig;
    // 4096 frames would take 16 blocks of 256, so stopping at the third is clearly an early end.
    Controller controller(*rig.root, 4096, 256);
    TestOutput failing(rig.root->outport(), 0);
    TestOutput other(rig.root->outport(), 0);
    failing.failWrite = 3;
    // The order matters: the failing output is written first, so in the third block the exception
    // comes before the other output's turn and both end with two blocks.
    engine::OfflineRenderingTask* outputs[] = {&failing, &other};
    try {
        rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, false);
        FAIL() << "no IOException";
    } catch (const base::core::IOException& e) {
        // The writer's own message has to arrive unchanged, although the controller's calls, the
        // post-roll and the finishes come before the exception leaves the render.
        EXPECT_EQ(e.getMessage(), String("disk full"));
    }
    // The third block's write failed: rendering stopped there, and the
    // controller, the post-roll and both finishes still came.
    EXPECT_EQ(blocksOf(controller, "rendering done"), 256 + 3);
    EXPECT_EQ(rig.root->blocks, 256 + 3 + 256);
    EXPECT_EQ(failing.finishes, 1);
    EXPECT_EQ(other.finishes, 1);
    EXPECT_EQ(failing.frameCount(), 512u);
    EXPECT_EQ(other.frameCount(), 512u); // its third write comes after the failing one
    EXPECT_EQ(rig.engine.getState(), engine::kEnginePaused);
}

TEST(OfflineRender, ACancelEndsNormally)
{
    Rig rig;
    // 100000 frames would need 391 blocks, so only the cancel can end this run so soon.
    Controller controller(*rig.root, 100000, 256);
    controller.cancelAt = 2;
    TestOutput output(rig.root->outport(), 0);
    engine::OfflineRenderingTask* outputs[] = {&output};
    rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, false);
    // Two answered calls of 256 frames were written. The third block was rendered but brought -1,
    // which is why the block total below has a 3.
    EXPECT_EQ(output.frameCount(), 512u);
    EXPECT_EQ(output.finishes, 1);
    EXPECT_EQ(rig.root->blocks, 256 + 3 + 256);
    EXPECT_EQ(rig.engine.getState(), engine::kEnginePaused);
}

TEST(OfflineRender, AFailingOpenLeavesTheEnginePaused)
{
    Rig rig;
    Controller controller(*rig.root, 1000, 256);
    TestOutput good(rig.root->outport(), 0);
    TestOutput bad(rig.root->outport(), 0);
    bad.failOpen = true;
    // The good output comes first, so the failure strikes when one output is already open.
    engine::OfflineRenderingTask* outputs[] = {&good, &bad};
    EXPECT_THROW(rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, false),
                 base::core::IOException);
    EXPECT_EQ(rig.engine.getState(), engine::kEnginePaused);
    // The outputs are opened before the pre-roll: a failed open means no call to the controller
    // and no rendered block.
    EXPECT_TRUE(controller.calls.empty());
    EXPECT_EQ(rig.root->blocks, 0);
}

TEST(OfflineRender, AnOutputWithoutSourceRecordsSilence)
{
    Rig rig;
    Controller controller(*rig.root, 300, 256);
    TestOutput output(nullptr, 0);
    engine::OfflineRenderingTask* outputs[] = {&output};
    rig.engine.renderOffline(outputs, controller, engine::SAMPLE_FORMAT_FLOAT32, false);
    // A missing source still yields the full length of the range, only as zeros.
    ASSERT_EQ(output.frameCount(), 300u);
    for (float sample : output.samples)
        ASSERT_EQ(sample, 0.0f);
}

TEST(OfflineRender, AnEngineThatIsNotOpenRefusesAndKeepsItsState)
{
    SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device(
        new zrv::preferences::DummyAudioHostApiIoDevice(48000, 256));
    // Made without the rig, because the rig would open it.
    audiotest::TestEngine engine(device.get());
    engine.setState(engine::kEngineRunning);
    RampRoot root;
    Controller controller(root, 10, 256);
    EXPECT_THROW(engine.renderOffline({}, controller, engine::SAMPLE_FORMAT_FLOAT32, false), base::core::IOException);
    // The refusal comes before any change of state, unlike a failed output open, which leaves the
    // engine paused.
    EXPECT_EQ(engine.getState(), engine::kEngineRunning);
}

TEST(OfflineRender, TheBlockRunsInTheEnginesFloatModeAndRestoresTheThreads)
{
    Rig rig;
    const uint32_t before = audiotest::readMxcsr();
    // A block may be shorter than the engine's 256 frames; the time information then carries the
    // 128 that were asked for.
    rig.engine.renderOfflineBlock(128);
    // The whole register is compared, status flags included, so the block may leave no trace in
    // it.
    EXPECT_EQ(audiotest::readMxcsr(), before);
    EXPECT_EQ(rig.engine.timeInfo().frames, 128);
    EXPECT_EQ(rig.engine.timeInfo().totalFrames, 128);
    EXPECT_EQ(rig.root->blocks, 1);
}

// ---- the test render

// Records what the test render writes.
class RecordingWriter final : public engine::SampleFileWriter {
public:
    // Has to come before the first write, which uses the channel count to find the last channel.
    void setFormat(const engine::SampleFileFormat& f) override { format = f; }
    void open(const String& p) override
    {
        path = p;
        opened = true;
    }
    // Here the samples are planar, one pointer for each channel, unlike the interleaved frames of
    // the offline outputs.
    void writeFrames(const float* const* channels, int64_t frames) override
    {
        if (failWrites)
            throw base::core::IOException(String("disk full"));
        // Counted after the failure check, so only writes that succeed are included.
        ++writes;
        for (int64_t j = 0; j < frames; ++j) {
            left.push_back(channels[0][j]);
            right.push_back(channels[1][j]);
            // The last channel is read too, as a file writer would.
            silentLast = silentLast && channels[format.channelCount - 1][j] == 0.0f;
        }
    }
    void close() override { closed = true; }

    engine::SampleFileFormat format;
    String path;
    bool opened = false;
    bool closed = false;
    int32_t writes = 0;
    bool silentLast = true;
    bool failWrites = false;
    std::vector<float> left;
    std::vector<float> right;
};

// An engine whose transport advances by beatsPerBlock each full block
// (0: stopped).
class TransportEngine final : public audiotest::TestEngine {
public:
    using audiotest::TestEngine::TestEngine;

    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override
    {
        *cell = position;
        return cell;
    }
    void beginBlock() noexcept VANTOR_NONBLOCKING override
    {
        // The base class's start of the block runs first, and only then does the transport move
        // on.
        engine::Engine::beginBlock();
        // The counter goes up before the comparison: with slowAfter 1 the first block moves at
        // full pace and the second is the first to crawl.
        position += ++blocks > slowAfter ? slowAdvance : advance;
    }

    // Beats in fixed point with 32 fraction bits, as the tests' steps show: 64 blocks of 1 << 26
    // make 1 << 32, which is one beat.
    int64_t position = 0;
    int64_t advance = 0;
    // From this block on the transport crawls at slowAdvance.
    int64_t blocks = 0;
    // The default is never passed, so the pace stays constant unless a test sets this.
    int64_t slowAfter = INT64_MAX;
    int64_t slowAdvance = 0;
};

struct TestRenderRig {
    explicit TestRenderRig(int32_t deviceBlock)
        : device(new zrv::preferences::DummyAudioHostApiIoDevice(48000, deviceBlock)), engine(device.get())
    {
        // The device takes ownership of the writer. The plain pointer taken beforehand is for
        // looking only, while the device keeps the writer.
        auto recording = std::make_unique<RecordingWriter>();
        writer = recording.get();
        device->setTestRenderWriter(std::move(recording));
        // The root needs the device here: its writeOutputs call is what brings the samples to the
        // recording writer.
        root = new RampRoot(device.get());
        engine.setRootNode(root);
        root->refreshProcessCallback();
        engine.open();
        engine.setState(engine::kEngineRunning);
    }

    SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device;
    TransportEngine engine;
    RampRoot* root;
    RecordingWriter* writer;
};

TEST(TestRender, WritesDeviceBlocksUntilTheTransportPassesTheEnd)
{
    // Device blocks of 2048 in engine blocks of 1024; a beat each 4096 frames.
    TestRenderRig rig(2048);
    ASSERT_EQ(rig.engine.getEngineBlockSize(), 1024);
    // A quarter of a beat for each engine block of 1024 frames, so four blocks make the beat of
    // 4096.
    rig.engine.advance = int64_t{1} << 30;
    EXPECT_TRUE(rig.engine.renderToFileForTest(String("/tmp/render.wav"), 0.0, 3.0));
    EXPECT_TRUE(rig.writer->opened);
    EXPECT_TRUE(rig.writer->closed);
    EXPECT_EQ(rig.writer->path, String("/tmp/render.wav"));
    EXPECT_EQ(rig.writer->format.sampleFormat, engine::SAMPLE_FORMAT_INT16);
    // The file has 16 channels although the root writes only outputs 0 and 1; the last one must
    // read as zeros, not as old data.
    EXPECT_EQ(rig.writer->format.channelCount, 16u);
    EXPECT_EQ(rig.writer->format.sampleRate, 48000u);
    // Past beat 3: 13 engine blocks, so 7 device blocks.
    EXPECT_EQ(rig.writer->writes, 7);
    // Whole device blocks are written: the 13th engine block passes the end, but the 14th belongs
    // to the same buffer and is kept too.
    ASSERT_EQ(rig.writer->left.size(), 7u * 2048);
    // The ramp starts at 0, so this render has no pre-roll, and an unbroken run shows that both
    // engine blocks of a buffer land in their places.
    for (size_t j = 0; j < rig.writer->left.size(); ++j) {
        ASSERT_EQ(rig.writer->left[j], static_cast<float>(j)) << j;
        ASSERT_EQ(rig.writer->right[j], -static_cast<float>(j)) << j;
    }
    EXPECT_TRUE(rig.writer->silentLast);
}

TEST(TestRender, AStoppedTransportEndsAtTheBoundAndFails)
{
    TestRenderRig rig(2048);
    // The advance stays 0, so beat 3 can never come. The render gives up after one device block
    // and reports false instead of looping for ever.
    EXPECT_FALSE(rig.engine.renderToFileForTest(String("/tmp/render.wav"), 0.0, 3.0));
    EXPECT_EQ(rig.writer->writes, 1);
    EXPECT_TRUE(rig.writer->closed);
}

TEST(TestRender, ATransportThatNeverGetsThereEndsAtTheBound)
{
    // A beat per 64 blocks of 512 at first, then a crawl: the bound is twice
    // the 64 blocks the range needed at the first pace plus a second.
    TestRenderRig rig(512);
    rig.engine.advance = int64_t{1} << 26;
    rig.engine.slowAfter = 1;
    // One unit of 2^-32 beat for each block: the end is still ahead, but billions of blocks away.
    rig.engine.slowAdvance = 1;
    EXPECT_FALSE(rig.engine.renderToFileForTest(String("/tmp/render.wav"), 0.0, 1.0));
    EXPECT_TRUE(rig.writer->closed);
    // 2 * 64 = 128, a second is 48000 / 512 = 93 in whole blocks, and one more makes 222.
    EXPECT_EQ(rig.writer->writes, 2 * 64 + 48000 / 512 + 1);
}

TEST(TestRender, TheDummyDeviceWritesAWaveFile)
{
    SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device(
        new zrv::preferences::DummyAudioHostApiIoDevice(44100, 256));
    TransportEngine engine(device.get());
    auto* root = new RampRoot(device.get());
    root->setScale(1.0f / 4096.0f);
    engine.setRootNode(root);
    root->refreshProcessCallback();
    engine.open();
    engine.setState(engine::kEngineRunning);
    engine.advance = int64_t{1} << 28; // a beat each 16 blocks
    const std::string path = ::testing::TempDir() + "test-render.wav";
    ASSERT_TRUE(engine.renderToFileForTest(String(path.c_str()), 0.0, 1.0));

    engine::WaveSampleFile file;
    file.open(String(path.c_str()), 0, engine::SampleFile::OPEN_READ);
    EXPECT_EQ(file.getSampleFormat(), engine::SAMPLE_FORMAT_INT16);
    EXPECT_EQ(file.getChannelCount(), 16u);
    EXPECT_EQ(file.getSampleRate(), 44100u);
    // Sixteen blocks bring the transport exactly to beat 1 and the seventeenth takes it past, so
    // the file holds 17 * 256 = 4352 frames.
    EXPECT_EQ(file.getFrameCount(), 17 * 256);
    file.close();
    std::remove(path.c_str());
}

TEST(TestRender, AWriteErrorClosesTheFileAndPropagates)
{
    TestRenderRig rig(256);
    rig.engine.advance = int64_t{1} << 28;
    rig.writer->failWrites = true;
    EXPECT_THROW(rig.engine.renderToFileForTest(String("/tmp/render.wav"), 0.0, 1.0), base::core::IOException);
    // The file is closed even though the exception leaves the render, so a failed write does not
    // keep it open.
    EXPECT_TRUE(rig.writer->closed);
}

TEST(TestRender, AnEmptyPathDoesNothing)
{
    TestRenderRig rig(256);
    // An empty path counts as success: no writer is opened and no block runs.
    EXPECT_TRUE(rig.engine.renderToFileForTest(String(), 0.0, 1.0));
    EXPECT_FALSE(rig.writer->opened);
    EXPECT_EQ(rig.root->blocks, 0);
}

TEST(TestRender, ADeviceWithoutAWriterRefuses)
{
    SmartPtr<audiotest::ScriptedDevice> device(new audiotest::ScriptedDevice(48000, 256));
    audiotest::TestEngine engine(device.get());
    // Opened on purpose, so that the refusal below can only come from the device having no writer,
    // not from a closed engine.
    engine.open();
    EXPECT_THROW(engine.renderToFileForTest(String("/tmp/x.wav"), 0.0, 1.0), base::core::IOException);
}

} // namespace
