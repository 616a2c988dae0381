// Engine::renderOffline, renderOfflineBlock and renderToFileForTest.
#include "engine/io/audio/OfflineRendering.h"

#include "engine/io/audio/Engine.h"
#include "engine/io/audio/IoDevice.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/Processable.h"
#include "engine/samples/SampleData.h"

#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/threads/FloatMode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace engine {

namespace {

// Sets the state word to 3 on every way out of the render.
class RenderedState {
public:
    // The engine stays in kEngineOfflineElsewhere for as long as this object lives. An exception
    // from an output's open, write or finish unwinds through the destructor too, so the state is
    // restored without a catch.
    explicit RenderedState(Engine& engine) noexcept : mEngine(engine) { mEngine.setState(kEngineOfflineElsewhere); }
    ~RenderedState() { mEngine.setState(kEnginePaused); }
    RenderedState(const RenderedState&) = delete;
    RenderedState& operator=(const RenderedState&) = delete;

private:
    Engine& mEngine;
};

// The first c frames of source as interleaved stereo in scratch: channels 0
// and 1 (a mono source on both), clipped to [-1, 1] when asked.
void toInterleavedStereo(const AudioBuffer& source, float* scratch, int32_t frames, bool clip) noexcept
{
    static constexpr uint32_t kStereoMap[2] = {0, 1};
    if (source.channels == 2) {
        AudioBuffer::writeInterleavedFloat(source, scratch, frames, 2, kStereoMap, clip);
        return;
    }
    // Reached for every channel count but two. Samples are interleaved with the mode as frame
    // stride; a mono source has right = 0, so both sides read the same sample, and a constant
    // source stays on frame 0.
    const float* samples = source.samples();
    const size_t step = static_cast<size_t>(source.mode);
    const size_t right = source.channels > 1 ? 1 : 0;
    auto limit = [clip](float x) noexcept { return clip ? std::clamp(x, -1.0f, 1.0f) : x; };
    for (int32_t j = 0; j < frames; ++j) {
        const size_t at = source.isConstant() ? 0 : static_cast<size_t>(j) * step;
        scratch[2 * j] = limit(samples[at]);
        scratch[2 * j + 1] = limit(samples[at + right]);
    }
}

} // namespace

// Runs the graph once for one block, on the calling thread: sets the float mode, begins the block,
// fills the shared time record and invokes the root node's callback with it. Without a root node
// time still advances.
void Engine::renderOfflineBlock(int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const uint32_t saved = base::core::readFloatMode();
    // Exceptions are masked and the rounding bits cleared, which selects rounding to nearest. The
    // caller's own mode comes back at the end, so code between blocks is not affected.
    base::core::writeFloatMode((saved | mMxcsrMode | kFloatExceptionMasks) & ~kFloatRoundingBits);
    beginBlock();
    BlockTimeInfo& time = *mTime;
    time.frames = frames;
    time.framesReciprocal = 1.0f / static_cast<float>(frames);
    if (mRootNode)
        ProcessCallback::invoke(mRootNode->processable().processCallback(), &time);
    // Advanced after the callback, so during a block the nodes see the count of frames before it.
    time.totalFrames += frames;
    base::core::writeFloatMode(saved);
}

void Engine::renderOffline(std::span<OfflineRenderingTask* const> outputs, RenderFinishedCallback& controller,
                           int32_t sampleFormat, bool dither)
{
    // The scratch array below is sized by kOfflineMaxBlock, so a larger engine block has to be cut
    // down to it. The check comes before RenderedState, so a refused render leaves the engine
    // state alone.
    const int32_t block = std::min(mEngineBlockSize, kOfflineMaxBlock);
    if (block <= 0)
        throw base::core::IOException(base::core::String("Offline rendering needs an open engine"));
    const RenderedState state(*this);

    const SampleFileFormat format{0, sampleFormat, 2, static_cast<uint32_t>(getSampleRate())};
    std::vector<int32_t> offset(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        outputs[i]->open(format, i == 0);
        offset[i] = std::max(outputs[i]->getStartOffset(), 0);
    }

    // Runs whole blocks until at least kOfflineRollFrames have passed, and always one. Nothing is
    // written; the same step serves before and after the range.
    auto roll = [this, block] {
        int32_t rolled = 0;
        do {
            renderOfflineBlock(block);
            rolled += block;
        } while (rolled < kOfflineRollFrames);
    };

    controller.preRollStarts();
    roll();
    controller.preRollDone();

    alignas(32) float scratch[2 * kOfflineMaxBlock];
    const bool clip = sampleFormat != SAMPLE_FORMAT_FLOAT32;
    const bool addDither = dither && sampleFormat != SAMPLE_FORMAT_FLOAT32;
    const AudioBuffer& silence = *AudioOutport::silentPort(2)->buffer();
    std::optional<base::core::String> writeError;
    // rendered counts all frames produced since the pre-roll, consumed only those inside the
    // range. They part once the range has ended, while delayed outputs still collect their tails.
    int64_t rendered = 0;
    int64_t consumed = 0;
    bool rangeEnded = false;
    while (!writeError) {
        renderOfflineBlock(block);
        // Asked after the block has run, so the answer is about the block just rendered. On -1
        // that block is dropped and the loop ends at once.
        const int32_t inRange = controller.framesInRange();
        if (inRange == -1)
            break;
        const int32_t m = std::clamp(inRange, 0, block);
        rangeEnded = rangeEnded || m < block;
        bool allDone = true;
        try {
            for (size_t i = 0; i < outputs.size(); ++i) {
                const int64_t o = offset[i];
                // With block 512, offset 100 and a range of 1000 frames, the first block writes
                // frames 100 to 512 (412). The second has m = 488 and remaining = 588, so it
                // writes all 512. The third has m = 0 and remaining = 100 + 1000 - 1024 = 76 and
                // writes those. Together that is 1000 frames, and only the third block sets
                // allDone.
                const int64_t remaining = o + consumed + m - rendered;
                const int64_t from = std::max<int64_t>(o - rendered, 0);
                const int64_t to = std::min<int64_t>(remaining, block);
                // The output has its last frame in this block (or had it before).
                allDone = allDone && rangeEnded && remaining <= block;
                // Skips a block wholly before the offset or after the last frame. allDone is
                // updated first, so an output that has already ended still counts as done.
                if (from >= to)
                    continue;
                const AudioOutport* source = outputs[i]->getSourceOutport();
                const auto* buffer = source ? static_cast<const AudioBuffer*>(source->resolveBuffer()) : nullptr;
                // No buffer, or one too short for the block: silence.
                if (buffer != nullptr && !buffer->isConstant() && buffer->frameCapacity < block)
                    buffer = nullptr;
                toInterleavedStereo(buffer ? *buffer : silence, scratch, block, clip);
                if (addDither)
                    addTpdfDither(scratch, sampleFormat, 2 * block);
                outputs[i]->write(scratch + 2 * from, static_cast<int32_t>(to - from));
            }
        } catch (const base::core::IOException& e) {
            // Only the message is kept, and the loop condition ends the render. The post-roll and
            // every output's finish thus still get their turn before the error is raised again
            // below.
            writeError = e.getMessage();
        }
        consumed += m;
        rendered += block;
        if (allDone)
            break;
    }
    controller.renderingDone();
    roll();

    for (size_t i = 0; i < outputs.size(); ++i)
        outputs[i]->finish(i + 1 == outputs.size());
    if (writeError)
        throw base::core::IOException(*writeError);
}

// Drives the device's blocks from this thread: processBlock makes the device's writeOutputs fill
// the capture, and the writer then stores it. Answers true once the transport has passed end,
// false when it stands still or the block bound runs out; an empty path is a success with nothing
// written.
bool Engine::renderToFileForTest(const base::core::String& path, double /*start*/, double end)
{
    if (path.isEmpty())
        return true;
    SampleFileWriter* writer = mDevice->getTestRenderWriter();
    if (writer == nullptr)
        throw base::core::IOException(base::core::String("The audio device cannot render to a file"));
    const auto channels = static_cast<uint32_t>(
        std::clamp<int32_t>(mDevice->getOutputChannelCount(), 1, static_cast<int32_t>(SampleData::MAX_CHANNELS)));
    const int32_t deviceBlock = mDevice->getBlockSize();
    // Rounded up to a multiple of 8: a device block of 500 is processed as 504 frames, while the
    // file still gets 500 per pass.
    const int32_t frames = (deviceBlock + 7) / 8 * 8;
    if (frames <= 0)
        throw base::core::IOException(base::core::String("The audio device has no block size"));
    writer->setFormat({0, SAMPLE_FORMAT_INT16, channels, static_cast<uint32_t>(mDevice->getSampleRate())});
    writer->open(path);

    // Sized for the rounded device block that processBlock writes.
    SampleData capture(frames, channels);
    // Declared after capture and so destroyed before it: the device lets go of the pointer while
    // the buffer still exists, also when an exception leaves the function.
    struct CaptureScope {
        IoDevice& device;
        ~CaptureScope() { device.setTestRenderCapture(nullptr); }
    } scope{*mDevice};
    mDevice->setTestRenderCapture(&capture);

    // The end beat in 32.32, held to the range of the position.
    const double endBeats = std::isfinite(end) ? std::clamp(end, -2147483648.0, 2147483647.0) : 0.0;
    // Beat 4 becomes 4 * 2^32 = 17179869184. The clamp keeps the product inside int64_t, and an
    // end that is not finite counts as beat 0.
    const auto endPosition = static_cast<int64_t>(endBeats * 4294967296.0);
    auto run = [&] {
        int64_t position = 0;
        transportPosition(&position);
        int64_t blocksLeft = -1;
        for (;;) {
            // Channels that the device does not write would otherwise repeat the previous block in
            // the file.
            capture.zeroFrames(0, frames);
            processBlock(frames, static_cast<int64_t>(base::core::currentTimeNanos(true)));
            {
                const base::core::ScopedAudioFloatMode mode;
                writer->writeFrames(capture.getChannels(), deviceBlock);
            }

            int64_t next = position;
            transportPosition(&next);
            if (next > endPosition)
                return true;
            const int64_t advance = next - position;
            position = next;
            // A transport that does not move is not playing.
            if (advance <= 0)
                return false;
            // The bound: twice the blocks the range needs at the first block's
            // pace, plus a second.
            if (blocksLeft < 0) {
                // With 1000 units left and 100 per block, needed is 11; at 48000 Hz and 512 frames
                // the bound is 22 + 93 + 1 = 116 blocks. It is set once, from the first advance,
                // so a transport that never gets to the end cannot keep the loop running.
                const int64_t needed = (endPosition - position) / advance + 1;
                blocksLeft = 2 * needed + static_cast<int64_t>(getSampleRate()) / frames + 1;
            }
            if (--blocksLeft <= 0)
                return false;
        }
    };
    bool reached = false;
    try {
        reached = run();
    } catch (...) {
        // The file is closed on every way out.
        try {
            // A failure to close is swallowed here so that the first exception is the one that
            // reaches the caller. On the normal path below, a failing close does raise.
            writer->close();
        } catch (const base::core::Exception&) {
        }
        throw;
    }
    writer->close();
    return reached;
}

} // namespace engine
