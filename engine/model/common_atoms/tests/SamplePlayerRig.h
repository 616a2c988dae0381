// What the sample player's tests share: sox-made files streamed by the
// process's media manager (tools/make_sample_signals.sh), hand-built
// single-sample data over them, a recording prime location, and the player
// on the atom bench with a source on every inport.
//
// A file keeps all its blocks loaded through a prime location of its own,
// as the document's sample references would; no media-queue thread runs,
// so binding it loads them at once. Everything runs on the test's thread.
#pragma once

#include "engine/model/common_atoms/sampling/LayerPrimeLocation.h"
#include "engine/model/common_atoms/sampling/SamplePlayerProcessor.h"

#include "engine/model/core/sampling/SingleSampleResourceNode.h"

#include "testing/atoms/AtomBench.h"

#include "engine/dsp/SincTables.h"
#include "engine/graph/EventRecords.h"
#include "engine/media/MediaItem.h"
#include "engine/media/SamplePrimeLocation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sample_rig {

using zrv::common_atoms::SamplePlayerProcessor;

inline std::string signal(const std::string& name) { return std::string(SAMPLE_SIGNALS_DIR) + "/" + name; }

// The integer a decoded 24-bit sample encodes.
inline int64_t code(float sample) { return std::llround(static_cast<double>(sample) * 8388608.0); }

// Owns a reference to the media item, which it borrows mStream from, and a prime location that
// spans the whole stream. Copying is deleted because the destructor gives both up. When the file
// can't be opened the constructor fails the test and leaves mStream null; stream(), frames(),
// seconds(), fill() and data() need it set.
class SampleFile {
public:
    explicit SampleFile(const std::string& name)
    {
        // Made before any file is played: each test that sounds a file constructs its SampleFile
        // ahead of the rig.
        engine::createSharedSincTables();
        mHandle = engine::processMediaManager().acquireSampleMediaItem(base::core::String(signal(name)), 0);
        auto* item = mHandle ? static_cast<engine::SampleMediaItem*>(mHandle->getItem()) : nullptr;
        mStream = item ? item->stream() : nullptr;
        EXPECT_NE(mStream, nullptr) << name;
        if (!mStream)
            return;
        mPrime = new engine::SimpleSamplePrimeLocation(engine::processMediaQueue());
        mPrime->setStream(mStream);
        // Block numbers are inclusive, hence the count minus one, while the end frame is the frame
        // count itself.
        mPrime->set(true, 0, mStream->getFrameCount(), 0, mStream->getBlockCount() - 1);
    }
    ~SampleFile()
    {
        // Released in the reverse order of the constructor: the prime location names the stream,
        // so it lets go before the reference that keeps the media item is given up. Either pointer
        // is null when opening failed.
        if (mPrime)
            mPrime->dispose();
        if (mHandle)
            mHandle->destroy();
    }
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    engine::SampleStream& stream() const { return *mStream; }
    int64_t frames() const { return mStream->getFrameCount(); }
    double seconds() const { return static_cast<double>(frames()) / static_cast<double>(mStream->getSampleRate()); }

    // Fills data to play the whole file at its pitch (root key 60, full key
    // tracking, 0 dB, no loop) with a reference of its own to the file.
    void fill(zrv::core::SingleSampleResourceData& data) const
    {
        // The data's times are in seconds, so a test that thinks in frames divides by the rate:
        // frame 1000 at 48 kHz is 1000 / 48000.
        data.sampleStart = 0.0;
        data.sampleEnd = seconds();
        data.loopStart = 0.0;
        data.loopEnd = seconds();
        data.loopCrossfadeLength = 0.0;
        data.keytrack = 1.0;
        data.rootKey = 60;
        data.fineTune = 0.0f;
        data.gainDb = 0.0f;
        data.loopMode = 0;
        data.reverse = false;
        // The data gets a reference of its own, apart from mHandle. exchangeReferrer hands back
        // the one it replaces, and the caller must destroy it; this lets fill() run on data that
        // already names a file.
        engine::MediaItemReferrer* old = data.exchangeReferrer(
            engine::processMediaManager().acquireSampleMediaItem(base::core::String(mStream->getPath()), 0));
        if (old)
            old->destroy();
    }
    // Each call makes separate data, so a test may change its range or loop without touching what
    // another rig plays.
    base::core::SmartPtr<zrv::core::SingleSampleResourceData> data() const
    {
        base::core::SmartPtr<zrv::core::SingleSampleResourceData> data(new zrv::core::SingleSampleResourceData());
        fill(*data);
        return data;
    }

private:
    engine::MediaItemReferrer* mHandle = nullptr;
    engine::SampleStream* mStream = nullptr;
    engine::SimpleSamplePrimeLocation* mPrime = nullptr;
};

// Counts what a layer asks of its prime location; holds no stream.
class RecordingPrimeLocation final : public zrv::common_atoms::LayerPrimeLocation {
public:
    // Lives outside the location, which deletes itself in dispose(), so that a test can still read
    // the log afterwards. The log must outlive every location that writes to it.
    struct Log {
        int32_t streams = 0; // setStream calls that changed the stream
        int32_t updates = 0; // updateReferrer calls
        int64_t startFrame = 0;
        int64_t endFrame = 0;
        bool disposed = false;
    };
    explicit RecordingPrimeLocation(Log& log) : mLog(log) {}

    void setStream(engine::SampleStream* stream) noexcept override
    {
        if (stream != mStream)
            ++mLog.streams;
        mStream = stream;
        // Detaching also clears the region, so the log's frames go back to 0 and the block range
        // to the empty -1, -1.
        if (!stream)
            setRegion(false, 0, 0, -1, -1);
    }
    engine::SampleStream* getStream() const noexcept override { return mStream; }
    void setRegion(bool enabled, int64_t startFrame, int64_t endFrame, int32_t firstBlock,
                   int32_t lastBlock) noexcept override
    {
        // The enabled flag and the blocks are kept because the getters hand them back to the
        // layer; the frames go to the log alone, where the tests read them.
        mEnabled = enabled;
        mLog.startFrame = startFrame;
        mLog.endFrame = endFrame;
        mFirst = firstBlock;
        mLast = lastBlock;
    }
    bool isEnabled() const noexcept override { return mEnabled; }
    int32_t getFirstBlock() const noexcept override { return mFirst; }
    int32_t getLastBlock() const noexcept override { return mLast; }
    void updateReferrer() noexcept override { ++mLog.updates; }
    void dispose() override
    {
        // The log is written before the object deletes itself. The location must come from new and
        // can't be used after this call.
        mLog.disposed = true;
        delete this;
    }

private:
    Log& mLog;
    engine::SampleStream* mStream = nullptr;
    bool mEnabled = false;
    int32_t mFirst = -1;
    int32_t mLast = -1;
};

// The player's port codes.
inline atom_bench::DescriptionBuilder playerDescription(bool oversampled)
{
    using P = SamplePlayerProcessor;
    atom_bench::DescriptionBuilder builder;
    // The codes must match those of the sources PlayerRig makes for the same inports: 27, 14, 13
    // and 25 for events and 0 for audio.
    for (uint32_t i = 0; i < P::INPORTS; ++i) {
        switch (i) {
        case P::RESOURCE: builder.in(27); break;
        case P::NOTES: builder.in(14); break;
        case P::MODE:
        case P::ONE_SHOT: builder.in(13); break;
        case P::SCRUB: builder.in(25); break;
        default: builder.in(0); break;
        }
    }
    builder.out(1).out(25).out(0, 5);
    // A shift of 2 stands for 1 << 2 = 4 sub-frames per frame, the factor PlayerRig uses for its
    // buffers.
    if (oversampled)
        builder.shift(2);
    return builder;
}

// A fixed seed makes jittered grains come out the same on every run.
inline zrv::common_atoms::SamplePlayerOptions seeded(uint32_t seed = 1)
{
    zrv::common_atoms::SamplePlayerOptions options;
    options.seed = seed;
    return options;
}

// The player on the bench, every inport fed: speed 1, loop length 1, grain
// ratio 1, grain length 0.05 s, the rest 0; mode 0, no one-shot, no scrub.
class PlayerRig {
public:
    // A block size of 1 lets a test look at the layer's state after every single frame.
    explicit PlayerRig(bool oversampled = false, zrv::common_atoms::SamplePlayerOptions options = seeded(),
                       int32_t blockSize = 256)
        : bench(blockSize)
    {
        const engine::ProcessorDescription description = playerDescription(oversampled).build();
        player = std::make_unique<SamplePlayerProcessor>(description, options);
        using P = SamplePlayerProcessor;
        mResource = &bench.events(27);
        mNotes = &bench.events(14);
        mMode = &bench.events(13);
        mOneShot = &bench.events(13);
        mScrub = &bench.events(25);
        // An oversampled player reads audio inports once per sub-frame, so a block of 256 frames
        // needs 1024 values.
        const int32_t frames = blockSize * (oversampled ? 4 : 1);
        for (uint32_t i = 0; i < P::INPORTS; ++i) {
            engine::Outport* source = nullptr;
            switch (i) {
            case P::RESOURCE: source = mResource; break;
            case P::NOTES: source = mNotes; break;
            case P::MODE: source = mMode; break;
            case P::ONE_SHOT: source = mOneShot; break;
            case P::SCRUB: source = mScrub; break;
            default:
                mAudio[i] = &bench.audio(1, frames);
                source = mAudio[i];
                break;
            }
            bench.connect(*player, i, source);
        }
        if (oversampled) {
            // Sent before the first block, so that everything the rig renders is oversampled.
            engine::ArgumentsPtr on = engine::Arguments::makeBool(true);
            player->handleMessage(SamplePlayerProcessor::kOversamplingMessage, on.get());
        }
        set(P::SPEED, 1.0f);
        set(P::LOOP_LENGTH, 1.0f);
        set(P::GRAIN_RATIO, 1.0f);
        set(P::GRAIN_LENGTH, 0.05f);
        // These starting values sit at time 0 of the first block. A test that calls mode(),
        // oneShot() or scrub() before its first run() pushes a later event at the same time.
        atom_bench::pushInt(*mMode, 0, 0);
        atom_bench::pushInt(*mOneShot, 0, 0);
        atom_bench::pushBool(*mScrub, 0, false);
    }

    void setResource(zrv::core::SamplerResourceData* data)
    {
        // The event carries a bare pointer, so the caller keeps the data alive for as long as the
        // player may use it. Null takes the resource away.
        engine::PointerEvent<void> event{0, data};
        atom_bench::pushRecord(*mResource, &event, sizeof(event));
    }
    void note(int32_t frame, int32_t key, int32_t gate = 1, int32_t velocity = 100, int32_t hold = 0)
    {
        engine::NoteTriggerEvent trigger{};
        // Event times count 1/256 of a frame: frame 10 is time 2560.
        trigger.time = frame * 256;
        trigger.gate = static_cast<uint8_t>(gate);
        trigger.key = static_cast<uint8_t>(key);
        trigger.velocity = static_cast<uint8_t>(velocity);
        trigger.stackIndex = static_cast<uint8_t>(hold);
        atom_bench::pushNoteTrigger(*mNotes, trigger);
    }
    void mode(int32_t value, int32_t frame = 0) { atom_bench::pushInt(*mMode, frame * 256, value); }
    void oneShot(int32_t value, int32_t frame = 0) { atom_bench::pushInt(*mOneShot, frame * 256, value); }
    void scrub(bool on) { atom_bench::pushBool(*mScrub, 0, on); }
    // A constant audio inport.
    void set(uint32_t inport, float value) { atom_bench::setConstant(*mAudio[inport], {value}); }
    // A per-frame audio inport.
    void setFrames(uint32_t inport, const std::vector<float>& values)
    {
        engine::AudioBuffer& buffer = *mAudio[inport]->buffer();
        // Mode 1 marks one value per frame, where mode 0 holds a constant. Values beyond the
        // buffer's capacity are dropped, and a short vector leaves the rest of the buffer as it
        // was.
        buffer.mode = 1;
        for (size_t i = 0; i < values.size() && static_cast<int32_t>(i) < buffer.frameCapacity; ++i)
            buffer.samples()[i] = values[i];
    }

    // One block: the floats of outport 0 (2 per frame, 8 when oversampled).
    std::vector<float> run(int32_t frames = 0)
    {
        bench.run(*player, frames);
        const engine::AudioBuffer& out = *atom_bench::resolve(player->getOutport(SamplePlayerProcessor::SOUND));
        // 0 frames means a whole block. A block of 256 gives 512 floats, or 2048 when oversampled.
        const int32_t count = (frames ? frames : bench.blockSize()) * 2 * (player->isOversampled() ? 4 : 1);
        std::vector<float> floats(static_cast<size_t>(count));
        if (out.mode == 0) {
            // A constant output holds a single stereo pair, which is repeated so that callers can
            // index every frame alike.
            for (int32_t i = 0; i < count; ++i)
                floats[static_cast<size_t>(i)] = out.samples()[i % 2];
        } else {
            std::memcpy(floats.data(), out.samples(), floats.size() * sizeof(float));
        }
        // Comes after the copy: whatever a test pushes once run() has returned belongs to the next
        // block. The player's outports can still be read through value() and playing().
        bench.beginBlock();
        return floats;
    }
    // The constant value of an audio outport.
    float value(uint32_t outport) const { return atom_bench::resolve(player->getOutport(outport))->samples()[0]; }
    // The playing outport's events of the last block (times in frames).
    std::vector<atom_bench::BoolAt> playing() const
    {
        return atom_bench::bools(player->getOutport(SamplePlayerProcessor::PLAYING));
    }

    // Declared before the player, and so destroyed after it, because the player's inports are
    // connected to sources that the bench made.
    atom_bench::AtomBench bench;
    std::unique_ptr<SamplePlayerProcessor> player;

private:
    engine::EventOutport* mResource = nullptr;
    engine::EventOutport* mNotes = nullptr;
    engine::EventOutport* mMode = nullptr;
    engine::EventOutport* mOneShot = nullptr;
    engine::EventOutport* mScrub = nullptr;
    // Null at the event inports, so set() and setFrames() take audio inports only.
    std::array<engine::AudioOutport*, SamplePlayerProcessor::INPORTS> mAudio{};
};

} // namespace sample_rig
