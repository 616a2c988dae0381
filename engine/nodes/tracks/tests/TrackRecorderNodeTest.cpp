// The track recorder's node made from its model object on the node bench,
// driven with block-time records built here (120 beats a minute at 48 kHz,
// a tick at every whole beat); what it reports reaches the model object
// through the bench's node manager and leaves as the recorder's operations,
// compared with golden lists. Recorded files are read back with sox,
// libsndfile and the WAV reader.
#include "engine/nodes/tracks/TrackRecorderNode.h"
#include "engine/nodes/tracks/TrackRecorderMessages.h"

#include "engine/media/tests/SampleWriterSupport.h"
#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/recording/TrackRecorderSampleBackgroundWriter.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/MatrixTrackSlots.h"
#include "engine/model/tests/OperationLines.h"
#include "engine/model/tests/RecordingRecorder.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"
#include "zorva_core/EngineRecordedFileNameProviderClass.h"
#include "zorva_core/InstrumentNoteClipEventClass.h"
#include "zorva_core/MatrixSlotClass.h"
#include "zorva_core/MatrixTrackSlotsClass.h"
#include "zorva_core/TrackRecorderClass.h"
#include "zorva_core/VolumeValueAtom.h"
#include "zorva_core/VolumeValueAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/FixedPoint.h"
#include "engine/io/audio/Engine.h"
#include "engine/io/audio/dummy/DummyAudioHostApiIoDevice.h"
#include "engine/media/SampleWriter.h"
#include "engine/processors/ProcessorSupport.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"
#include "testing/atoms/PlainEngine.h"
#include "testing/realtime/RealtimeKit.h"

#include "ostrel/core/registry/EnumValue.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/object/Boxed.h"
#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using zrv::core::TrackRecorderNode;

constexpr int32_t kFrames = 256;
constexpr int64_t kStep = engine::kOneBeat / 24000; // beats per sample

modeltests::RecordingRecorder*& sink()
{
    static modeltests::RecordingRecorder* slot = nullptr;
    return slot;
}

// Block-time records as a playing transport fills them.
class Clock {
public:
    int64_t position = 0;
    bool playing = true;
    bool recording = false;

    // The next block; a wrap to loopStart at frame `wrapAt` (>= 0).
    engine::BlockTimeInfo& next(int32_t frames = kFrames, int32_t wrapAt = -1, int64_t loopStart = 0)
    {
        mPositions.assign(static_cast<size_t>(frames), 0);
        mCumulative.assign(static_cast<size_t>(frames) + 1, 0);
        mTicks.clear();
        mTime.clear();
        const int64_t loopEnd = position + kStep * (wrapAt >= 0 ? wrapAt : 0);
        for (int32_t j = 0; j < frames; ++j) {
            if (j == wrapAt)
                position = loopStart;
            mPositions[static_cast<size_t>(j)] = position;
            mCumulative[static_cast<size_t>(j) + 1] = mCumulative[static_cast<size_t>(j)] + (playing ? kStep : 0);
            if (playing) {
                const int64_t beat = (position + engine::kOneBeat - 1) / engine::kOneBeat * engine::kOneBeat;
                if (beat < position + kStep) {
                    engine::BeatTick tick;
                    tick.position = beat;
                    tick.sampleTime = int64_t{j} << 32;
                    mTicks.push_back(tick);
                }
                position += kStep;
            }
        }
        mTime.frames = frames;
        mTime.sampleRate = 48000.0;
        mTime.sampleRateReciprocal = 1.0 / 48000.0;
        mTime.positions = mPositions.data();
        mTime.cumulativePositions = mCumulative.data();
        mTime.beatsAdvanced = mCumulative.back();
        mTime.beatsPerSample = kStep;
        mTime.position = position;
        mTime.playing = playing ? 1 : 0;
        mTime.recording = recording ? 1 : 0;
        mTime.tickCount = static_cast<int32_t>(mTicks.size());
        mTime.beatTicks = mTicks.data();
        if (wrapAt >= 0) {
            mTime.looped = 1;
            mTime.loopOn = 1;
            mTime.jumpOffset = wrapAt;
            mTime.loopStart = loopStart;
            mTime.loopEnd = loopEnd;
            mTime.jumpFrom = loopEnd;
            mTime.jumpTo = loopStart;
        }
        return mTime;
    }

private:
    engine::BlockTimeInfo mTime;
    std::vector<int64_t> mPositions;
    std::vector<int64_t> mCumulative;
    std::vector<engine::BeatTick> mTicks;
};

class TrackRecorderNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        sink() = &recorder;
        ostrel::core::setChangeRecorderLookup(
            [](ostrel::core::ModelObject*) -> ostrel::core::ChangeRecorder* { return sink(); });
        zrv::core::setRecordingProjectFolder(String(folder.path()));
        model = bench.object<zrv::core::TrackRecorder>(atom_bench::coreModule()->getTrackRecorderClass());
        provider = bench.object<zrv::core::EngineRecordedFileNameProvider>(
            atom_bench::coreModule()->getEngineRecordedFileNameProviderClass());
        provider->setBaseNameRaw(String("Take"));
        provider->setRecordingNumberRaw(0);
    }
    void TearDown() override
    {
        zrv::core::WriterThread::process().sync();
        bench.manager().drainOnModelThread();
        // The operations' arguments hold model objects (the file name
        // provider among them): they go while the bench's node manager
        // still disposes of their nodes.
        (void)modeltests::takeOperationLines(recorder);
        recorder.lastArguments.clear();
        // The node goes with its object, then the process's writer thread
        // (it is made again on use).
        node = nullptr;
        model = nullptr;
        provider = nullptr;
        clipModel = nullptr;
        // The slot before the column that holds its node.
        slotModel = nullptr;
        slotsModel = nullptr;
        bench.manager().drainOnModelThread();
        bench.manager().drainOnModelThread();
        engine::destroySampleWriterPool();
        zrv::core::setRecordingProjectFolder(String(""));
        ostrel::core::setChangeRecorderLookup(nullptr);
        sink() = nullptr;
    }

    TrackRecorderNode& attach(bool withProvider = true)
    {
        if (withProvider)
            model->setRecordedFileNameProviderRaw(provider.get());
        node = dynamic_cast<TrackRecorderNode*>(&bench.attach(*model));
        EXPECT_NE(node, nullptr);
        return *node;
    }
    void inputs(bool audioIn, bool notesIn, int32_t latency = 0, uint32_t channels = 2)
    {
        if (audioIn) {
            audio = std::make_unique<engine::AudioOutport>(kFrames, channels);
            fillAudio(0);
        }
        if (notesIn)
            notes = std::make_unique<engine::EventOutport>(12, 2048);
        node->requestInput({audio.get(), notes.get(), latency});
    }
    // Sample (f, c) of block b: the running frame count / 2^20, negated on
    // the odd channels.
    void fillAudio(int64_t firstFrame)
    {
        engine::AudioBuffer& b = *audio->buffer();
        b.mode = static_cast<int32_t>(b.channels);
        for (int32_t f = 0; f < kFrames; ++f)
            for (uint32_t c = 0; c < b.channels; ++c)
                b.samples()[static_cast<size_t>(f) * b.channels + c] =
                    static_cast<float>(firstFrame + f) / 1048576.0f * (c % 2 ? -1.0f : 1.0f);
    }
    void note(int32_t time, int32_t type, int32_t channel, int32_t key, float value)
    {
        const engine::NoteEvent e(time, channel, key, type, value, 0);
        ASSERT_TRUE(notes->buffer()->append(&e, sizeof(e)));
    }
    void run(engine::BlockTimeInfo& time)
    {
        if (audio)
            fillAudio(frameCount);
        node->processBlock(time);
        frameCount += time.frames;
        if (notes)
            notes->buffer()->clear();
        if (commands) {
            commands->buffer()->clear();
            passes->buffer()->clear();
        }
    }

    // The launcher's inputs: the track sequencer's commands and the clip
    // sequencer's loop passes.
    void launcherInputs()
    {
        commands = std::make_unique<engine::EventOutport>(21, 64);
        passes = std::make_unique<engine::EventOutport>(22, 64);
        node->setClipEventInputs(commands.get(), passes.get());
    }
    // A command at `frame` of the next block.
    void command(engine::ClipEventKind kind, int32_t frame, engine::EngineNode* target = nullptr, int64_t leadIn = 0,
                 int64_t margin = 0)
    {
        engine::ClipEvent e;
        e.kind = static_cast<int32_t>(kind);
        e.time = frame << 8;
        e.position = clock.position + frame * kStep;
        e.leadIn = leadIn;
        e.earlyMargin = margin;
        e.target = target;
        ASSERT_TRUE(commands->buffer()->append(&e, sizeof(e)));
    }
    void loopPass(int32_t frame)
    {
        engine::ClipEvent e;
        e.kind = static_cast<int32_t>(engine::ClipEventKind::LoopPassTimeSignature);
        e.time = frame << 8;
        ASSERT_TRUE(passes->buffer()->append(&e, sizeof(e)));
    }
    // Armed, with a note input and the launcher's inputs applied: the
    // node of a clip to launch.
    engine::EngineNode* armedWithAClip()
    {
        attach();
        node->requestArmed(true);
        launcherInputs();
        inputs(false, true);
        engine::EngineNode* clip = launcherClip();
        run(clock.next());
        return clip;
    }
    // An instrument clip's node and a launcher slot's node.
    engine::EngineNode* launcherClip()
    {
        clipModel = bench.object<zrv::core::InstrumentNoteClipEvent>(
            atom_bench::coreModule()->getInstrumentNoteClipEventClass());
        return &bench.attach(*clipModel);
    }
    engine::EngineNode* launcherSlot()
    {
        slotsModel = bench.object<zrv::core::MatrixTrackSlots>(atom_bench::coreModule()->getMatrixTrackSlotsClass());
        slotModel = bench.object<zrv::core::MatrixSlot>(atom_bench::coreModule()->getMatrixSlotClass());
        slotsModel->insertSlot(slotModel.get(), 0);
        auto* slots = dynamic_cast<zrv::core::MatrixTrackSlotsNode*>(&bench.attach(*slotsModel));
        EXPECT_NE(slots, nullptr);
        return slots != nullptr ? slots->getSlot(0) : nullptr;
    }
    // The operations since the last call, as "name(arguments)", after the
    // node's reports reached the model.
    std::vector<std::string> sent(bool flush = false)
    {
        bench.manager().drainOnModelThread();
        if (flush && model->getBuffer() != nullptr)
            model->getBuffer()->flush();
        return modeltests::takeOperationLines(recorder);
    }
    // The names alone.
    std::vector<std::string> sentNames(bool flush = false)
    {
        std::vector<std::string> out;
        for (const std::string& line : sent(flush))
            out.push_back(line.substr(0, line.find('(')));
        return out;
    }
    std::string file(int32_t number) const { return folder.file("recordings/Take-" + std::to_string(number) + ".wav"); }

    samplewritertest::TemporaryFolder folder;
    modeltests::RecordingRecorder recorder;
    atom_bench::NodeBench bench;
    SmartPtr<zrv::core::TrackRecorder> model;
    SmartPtr<zrv::core::EngineRecordedFileNameProvider> provider;
    TrackRecorderNode* node = nullptr;
    std::unique_ptr<engine::AudioOutport> audio;
    std::unique_ptr<engine::EventOutport> notes;
    std::unique_ptr<engine::EventOutport> commands;
    std::unique_ptr<engine::EventOutport> passes;
    SmartPtr<zrv::core::InstrumentNoteClipEvent> clipModel;
    SmartPtr<zrv::core::MatrixTrackSlots> slotsModel;
    SmartPtr<zrv::core::MatrixSlot> slotModel;
    Clock clock;
    int64_t frameCount = 0;
};

// While idle a start and a stop at one frame start the recording; while
// recording they stop it.
TEST_F(TrackRecorderNodeTest, AStartAndAStopAtOneFrameFollowTheRecordingState)
{
    attach();
    engine::BlockTimeInfo& first = clock.next();
    first.recordStartOffset = 100;
    first.recordStopOffset = 100;
    run(first);
    EXPECT_TRUE(node->isRecording());
    clock.recording = true;
    run(clock.next());
    EXPECT_TRUE(node->isRecording());
    engine::BlockTimeInfo& third = clock.next();
    third.recordStartOffset = 50;
    third.recordStopOffset = 50;
    run(third);
    EXPECT_FALSE(node->isRecording());
    const double startBeat = 100.0 / 24000.0;
    const double stopBeat = (2 * kFrames + 50) / 24000.0;
    const auto ops = sent();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0], "start_undoable_recording()");
    EXPECT_EQ(ops[1].substr(0, 16), "start_recording(");
    EXPECT_NEAR(std::stod(ops[1].substr(16)), startBeat, 1e-6);
    EXPECT_NEAR(std::stod(ops[2].substr(15)), stopBeat, 1e-6);
    EXPECT_EQ(ops[3], "stop_undoable_recording()");
}

// The arm arrives between blocks: the take starts at frame 0 of the next
// block, not where the message came; a notes take ends held notes with
// velocity 0.5 at the stop, and note ids are channel x 256 + key.
TEST_F(TrackRecorderNodeTest, ArmActsAtTheNextBlockAndTheStopEndsHeldNotes)
{
    attach();
    inputs(false, true);
    clock.recording = true;
    run(clock.next()); // recording, not armed: no take
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNone);
    node->requestArmed(true);
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNone);
    const int64_t armBlock = clock.position;
    note(10, engine::NoteEvent::NOTE_ON, 2, 60, 0.8f);
    note(20, engine::NoteEvent::NOTE_ON, 0, 64, 0.6f);
    note(30, engine::NoteEvent::NOTE_OFF, 0, 64, 0.3f);
    run(clock.next());
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNotes);
    run(clock.next());
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 0;
    run(stop);

    const auto ops = sent();
    std::vector<std::string> kinds;
    for (const auto& op : ops)
        kinds.push_back(op.substr(0, op.find('(')));
    // The notes leave with the clip's end: the one ended first, then the
    // one the stop ended.
    const std::vector<std::string> expected = {"start_undoable_recording",
                                               "start_recording",
                                               "start_recording_instrument_clip",
                                               "start_instrument_note",
                                               "end_instrument_note",
                                               "start_instrument_note",
                                               "set_note_length",
                                               "end_instrument_note",
                                               "extend_recording_clip",
                                               "stop_recording_instrument_clip",
                                               "stop_recording",
                                               "stop_undoable_recording"};
    ASSERT_EQ(kinds, expected);
    std::ostringstream clipStart;
    clipStart << "start_recording_instrument_clip(" << static_cast<double>(armBlock) / engine::kOneBeat << ")";
    EXPECT_EQ(ops[2], clipStart.str());
    EXPECT_EQ(ops[3].substr(0, 34), "start_instrument_note(arrangement,");
    EXPECT_NE(ops[3].find(",64,0,64,0.6"), std::string::npos) << ops[3];
    EXPECT_NE(ops[4].find(",64,0.3)"), std::string::npos) << ops[4];
    EXPECT_NE(ops[5].find(",572,2,60,0.8"), std::string::npos) << ops[5];
    // Held to the stop: 0.5 at the stop's beat within the take.
    std::ostringstream held;
    held << "end_instrument_note(arrangement," << static_cast<double>(2 * kFrames * kStep) / engine::kOneBeat
         << ",572,0.5)";
    EXPECT_EQ(ops[7], held.str());
}

// Latency 64: the first 64 captured frames are dropped and the file ends 64
// frames after the stop, while the next take may already record.
TEST_F(TrackRecorderNodeTest, AnAudioTakeDropsTheLatencyAndEndsThatLaterThanTheStop)
{
    attach();
    node->requestArmed(true);
    inputs(true, false, 64);
    clock.recording = true;
    for (int32_t b = 0; b < 4; ++b)
        run(clock.next());
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 100;
    run(stop);
    clock.recording = false;
    run(clock.next());
    zrv::core::WriterThread::process().sync();

    const auto ops = sentNames();
    // The new file's (0, 0) marker leaves with the clip's start.
    EXPECT_EQ(ops, (std::vector<std::string>{
                       "start_undoable_recording", "start_recording", "start_recording_audio_file",
                       "insert_audio_warp_marker", "start_recording_audio_clip", "stop_recording_audio_clip",
                       "stop_recording_audio_file", "stop_recording", "stop_undoable_recording"}));
    const std::string path = file(1);
    EXPECT_EQ(samplewritertest::soxFrames(path), 4 * kFrames + 100);
    EXPECT_TRUE(samplewritertest::sndfileAccepts(path));
    const auto frames = samplewritertest::readFrames(path);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NEAR(frames[0][0], 64.0f / 1048576.0f, 1e-6f);
    EXPECT_NEAR(frames[1][0], -64.0f / 1048576.0f, 1e-6f);
    EXPECT_NEAR(frames[0].back(), (4 * kFrames + 100 + 63) / 1048576.0f, 1e-6f);
    // A marker at every beat tick of the take, beside the (0, 0) one.
    const auto markers = samplewritertest::readWarpMarkers(path);
    EXPECT_FALSE(markers.empty());
}

// A writer whose one write waits at a gate, keeping the sample writer
// thread busy while the recorder's block runs.
class GatedWriter final : public zrv::core::SampleBackgroundWriter {
public:
    base::core::Semaphore entered;
    base::core::Semaphore gate;
    std::atomic<bool> written{false};

protected:
    void openFile(engine::WaveSampleFile&, const String&) override {}
    void writeSamples(const float*, const float*, int32_t) override
    {
        entered.release();
        gate.wait();
        written.store(true);
    }
    void closeFile(engine::WaveSampleFile&) override {}
};

// With the dummy device not in real time a block that records audio
// returns only once the sample writer has written what was queued before
// it; in real time it never waits.
TEST_F(TrackRecorderNodeTest, WithoutARealTimeDeviceABlockWaitsForTheSampleWriter)
{
    attach();
    node->requestArmed(true);
    inputs(true, false);
    clock.recording = true;
    run(clock.next());
    for (const bool realTime : {true, false}) {
        SCOPED_TRACE(realTime ? "real time" : "not real time");
        const SmartPtr<zrv::preferences::DummyAudioHostApiIoDevice> device(
            new zrv::preferences::DummyAudioHostApiIoDevice(48000, kFrames));
        device->setRealTime(realTime);
        atom_bench::PlainEngine engine(device.get());
        engine.open();
        ASSERT_EQ(engine.isDeviceRealTime(), realTime);

        GatedWriter gated;
        ASSERT_TRUE(gated.postOpenPath(String(folder.file("gated.wav")),
                                       engine::SampleFileFormat{0, engine::SAMPLE_FORMAT_INT24, 1, 48000}, 0));
        gated.appendFrames(*audio->buffer(), 0, 16);
        gated.flush();
        gated.entered.wait();
        if (realTime) {
            run(clock.next());
            EXPECT_FALSE(gated.written.load()) << "the block waited";
            gated.gate.release();
        } else {
            std::thread opener([&gated] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                gated.gate.release();
            });
            run(clock.next());
            EXPECT_TRUE(gated.written.load()) << "the block did not wait for the write queued before it";
            opener.join();
        }
        (void)gated.flushAndFinish();
        zrv::core::WriterThread::process().sync();
    }
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 0;
    run(stop);
    zrv::core::WriterThread::process().sync();
    EXPECT_EQ(samplewritertest::soxFrames(file(1)), 3 * kFrames) << "every block recorded";
}

// A loop wrap during an audio take: two clips in one file, the second
// starting at the loop start with the file position continuing.
TEST_F(TrackRecorderNodeTest, ALoopWrapGivesTwoClipsInOneFile)
{
    attach();
    node->requestArmed(true);
    inputs(true, false);
    clock.recording = true;
    run(clock.next());
    run(clock.next(kFrames, 128, 0));
    run(clock.next());
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 0;
    run(stop);
    zrv::core::WriterThread::process().sync();

    std::vector<std::string> clips;
    int32_t files = 0;
    for (const auto& op : sent()) {
        if (op.rfind("start_recording_audio_file", 0) == 0)
            ++files;
        if (op.find("recording_audio_clip") != std::string::npos)
            clips.push_back(op);
    }
    EXPECT_EQ(files, 1);
    ASSERT_EQ(clips.size(), 4u);
    const double loopEnd = static_cast<double>((kFrames + 128) * kStep) / static_cast<double>(engine::kOneBeat);
    const double fileBeats = loopEnd;
    std::ostringstream firstEnd, secondStart;
    firstEnd << "stop_recording_audio_clip(0," << loopEnd << "," << fileBeats << "," << (kFrames + 128) / 48000.0
             << ")";
    secondStart << "," << fileBeats << "," << (kFrames + 128) / 48000.0 << ")";
    EXPECT_EQ(clips[0].substr(0, 29), "start_recording_audio_clip(0,");
    EXPECT_EQ(clips[1], firstEnd.str());
    // Note id 1 at the loop start, in the same file, its position going on.
    EXPECT_EQ(clips[2].substr(0, 31), "start_recording_audio_clip(1,0,");
    EXPECT_EQ(clips[2].substr(clips[2].size() - secondStart.str().size()), secondStart.str());
    EXPECT_EQ(clips[3].substr(0, 28), "stop_recording_audio_clip(1,");
    EXPECT_EQ(samplewritertest::soxFrames(file(1)), 3 * kFrames);
}

// Without a file name provider an audio take is refused and reported; a
// wider input records its first two channels.
TEST_F(TrackRecorderNodeTest, AnAudioTakeNeedsAProviderAndKeepsTwoChannels)
{
    {
        attach(false);
        node->requestArmed(true);
        inputs(true, true);
        clock.recording = true;
        run(clock.next());
        EXPECT_EQ(node->refusedAudioTakes(), 1);
        // The notes take goes on instead.
        EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNotes);
        const auto ops = sent();
        EXPECT_EQ(
            std::count(ops.begin(), ops.end(), "error_writing_audio_file('','No file name provider for recording')"),
            1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "start_recording_audio_file"), 0);
    }
}

TEST_F(TrackRecorderNodeTest, AFourChannelInputRecordsItsFirstTwo)
{
    attach();
    node->requestArmed(true);
    inputs(true, false, 0, 4);
    clock.recording = true;
    run(clock.next());
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 10;
    run(stop);
    zrv::core::WriterThread::process().sync();
    const auto frames = samplewritertest::readFrames(file(1));
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].size(), static_cast<size_t>(kFrames + 10));
    EXPECT_NEAR(frames[1][5], -5.0f / 1048576.0f, 1e-6f);
}

// The track's lane notes stop passing while a notes take records the input
// in their place, unless the block overdubs when recording; an audio take
// leaves them; the take's end lets them pass again.
TEST_F(TrackRecorderNodeTest, ANotesTakeReplacesTheLaneNotesUnlessItOverdubs)
{
    struct Case {
        const char* name;
        bool audioIn;
        uint8_t overdub;
        bool passWhileRecording;
    };
    const Case cases[] = {{"notes take", false, 0, false},
                          {"notes take, overdub when recording", false, 1, true},
                          {"audio take", true, 0, true}};
    attach();
    node->requestArmed(true);
    engine::EventInport pass;
    ASSERT_TRUE(pass.connect(&node->laneNotesPassOutport()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputs(c.audioIn, true);
        // The lane notes' control as the track node sets it before the
        // recorder's block.
        auto block = [&](engine::BlockTimeInfo& time) {
            time.overdubWhenRecording = c.overdub;
            node->updateLaneNotesPass(time);
            const bool passing = engine::lastBoolValue(pass, false);
            run(time);
            return passing;
        };
        clock.recording = false;
        EXPECT_TRUE(block(clock.next())); // the inputs change
        clock.recording = true;
        EXPECT_TRUE(block(clock.next())); // the take starts
        EXPECT_EQ(block(clock.next()), c.passWhileRecording);
        engine::BlockTimeInfo& stop = clock.next();
        stop.recordStopOffset = 0;
        EXPECT_EQ(block(stop), c.passWhileRecording);
        clock.recording = false;
        EXPECT_TRUE(block(clock.next()));
        audio.reset();
        notes.reset();
        node->requestInput({});
    }
    pass.disconnect();
    sent();
}

// The bounded stores: a full one drops the new entry and counts it; no
// unread note is overwritten.
TEST_F(TrackRecorderNodeTest, FullStoresDropNewEntriesAndCountThem)
{
    attach();
    node->requestArmed(true);
    inputs(false, true);
    clock.recording = true;
    // Not playing: the ring keeps what it was given.
    clock.playing = false;
    for (int32_t k = 0; k < 1100; ++k)
        note(0, engine::NoteEvent::NOTE_ON, k % 16, (k / 16) % 128, 1.0f);
    run(clock.next());
    EXPECT_EQ(node->droppedRingNotes(), 1100 - TrackRecorderNode::kNoteRingSize);

    for (int32_t k = 0; k < TrackRecorderNode::kAutomationValueCapacity + 5; ++k)
        node->addRecordedAutomationValue({0.5, 0.25, nullptr, 0, zrv::core::RecordedValueKind::change});
    EXPECT_EQ(node->droppedAutomationValues(), 5);

    // 16 x 128 = 2048 keys held at once: 256 fit.
    clock.playing = true;
    run(clock.next()); // the ring's notes now count as held
    EXPECT_EQ(node->droppedHeldNotes(), TrackRecorderNode::kNoteRingSize - TrackRecorderNode::kHeldNoteCapacity);
    sent();
}

// A value change while the arrangement's automation is written: the write
// opens at the block, the atom's value before recording is sent once, a jump
// of more than 0.5 keeps the old value's point, and the write's end sends the
// points and closes the undoable step.
TEST_F(TrackRecorderNodeTest, AValueChangeIsWrittenAsTrackAutomation)
{
    attach();
    auto atom = bench.object<zrv::core::VolumeValueAtom>(atom_bench::coreModule()->getVolumeValueAtomClass());
    atom->setAllowAutomationRaw(true);
    bench.attach(*atom);
    engine::NodeOwner* owner = atom.get();
    engine::BlockTimeInfo& first = clock.next();
    first.writingArrangerAutomation = 1;
    node->addRecordedAutomationValue({0.9, 0.2, owner, 0, zrv::core::RecordedValueKind::change});
    run(first);
    engine::BlockTimeInfo& second = clock.next();
    second.writingArrangerAutomation = 1;
    node->addRecordedAutomationValue({0.95, 0.9, owner, 0, zrv::core::RecordedValueKind::change});
    run(second);
    run(clock.next()); // the write ends
    const auto ops = sent();
    const std::vector<std::string> expected = {
        "begin_track_automation_write(0)", "start_recording_track_automation_for_param(obj,0.2)",
        "extend_track_automation_write(0)", // the tick at beat 0
        "begin_track_automation_points_for_param(obj)", "write_track_automation_point(0,0.2)",
        "write_track_automation_point(0,0.9)",
        // The flat end moves to where the write ends.
        "write_track_automation_point(" +
            modeltests::argumentText(SmartPtr<base::core::Object>(
                new base::core::Double(static_cast<double>(2 * kFrames * kStep) / engine::kOneBeat))) +
            ",0.95)",
        "finished_write_track_automation_for_param(obj)",
        "end_track_automation_write(" +
            modeltests::argumentText(SmartPtr<base::core::Object>(
                new base::core::Double(static_cast<double>(2 * kFrames * kStep) / engine::kOneBeat))) +
            ")",
        "stop_undoable_recording()"};
    ASSERT_GE(ops.size(), 1u);
    EXPECT_EQ(ops[0], "start_undoable_recording()");
    EXPECT_EQ(std::vector<std::string>(ops.begin() + 1, ops.end()), expected);
}

std::string beats(int64_t position)
{
    return modeltests::argumentText(
        SmartPtr<base::core::Object>(new base::core::Double(static_cast<double>(position) / engine::kOneBeat)));
}

// A slot take runs from the slot's RecordStart to its RecordStop: a notes
// take records the input's notes within the slot's clip and ends the one
// still held at velocity 0.5; an audio take records a file. Both report the
// clip's duration and close the undoable step they opened.
TEST_F(TrackRecorderNodeTest, ASlotTakeRunsFromTheSlotsRecordStartToItsStop)
{
    struct Case {
        const char* name;
        bool audioIn;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"notes",
         false,
         {"start_undoable_recording", "start_recording_instrument_slot", "start_instrument_note", "set_note_length",
          "end_instrument_note", "update_launcher_clip_duration", "stop_recording_instrument_slot",
          "stop_undoable_recording"}},
        // The file opens before the take's undoable step and closes after it.
        {"audio",
         true,
         {"start_recording_audio_file", "start_undoable_recording", "insert_audio_warp_marker",
          "start_recording_audio_slot", "update_launcher_clip_duration", "stop_recording_audio_slot",
          "stop_undoable_recording", "stop_recording_audio_file"}},
    };
    attach();
    launcherInputs();
    engine::EngineNode* slot = launcherSlot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inputs(c.audioIn, !c.audioIn);
        run(clock.next());
        const int64_t start = clock.position;
        command(engine::ClipEventKind::RecordStart, 0, slot);
        if (!c.audioIn)
            note(10, engine::NoteEvent::NOTE_ON, 1, 60, 0.8f);
        engine::BlockTimeInfo& first = clock.next();
        first.uiTick = 1;
        run(first);
        EXPECT_EQ(node->slotTake(), c.audioIn ? TrackRecorderNode::kTakeAudio : TrackRecorderNode::kTakeNotes);
        command(engine::ClipEventKind::RecordStop, 100);
        const int64_t stop = clock.position + 100 * kStep;
        run(clock.next());
        EXPECT_EQ(node->slotTake(), TrackRecorderNode::kTakeNone);
        zrv::core::WriterThread::process().sync();
        const auto ops = sent();
        std::vector<std::string> names;
        for (const std::string& op : ops)
            names.push_back(op.substr(0, op.find('(')));
        EXPECT_EQ(names, c.expected);
        const std::string slotStart = c.audioIn ? "start_recording_audio_slot(0," + beats(start) + ",obj,"
                                                : "start_recording_instrument_slot(" + beats(start) + ",obj)";
        EXPECT_EQ(
            std::count_if(ops.begin(), ops.end(), [&](const std::string& op) { return op.rfind(slotStart, 0) == 0; }),
            1);
        if (c.audioIn) {
            EXPECT_EQ(samplewritertest::soxFrames(file(1)), kFrames + 100);
        } else {
            // Within the slot's clip: the note 10 samples in, held to the
            // stop 356 samples in.
            EXPECT_EQ(ops[2], "start_instrument_note(launcher," + beats(10 * kStep) + ",316,1,60,0.8)");
            EXPECT_EQ(ops[4], "end_instrument_note(launcher," + beats((kFrames + 100) * kStep) + ",316,0.5)");
            EXPECT_EQ(ops[6], "stop_recording_instrument_slot(" + beats(stop) + ")");
        }
        audio.reset();
        notes.reset();
        node->requestInput({});
        run(clock.next());
        sent();
    }
}

// Overdubbing a playing instrument clip records the input's notes within
// the clip while the clip's own notes keep playing (the lane notes pass);
// the overdub ends when the block no longer overdubs, ending a held note
// at velocity 0.5, and no arrangement take starts.
TEST_F(TrackRecorderNodeTest, AnOverdubRecordsIntoThePlayingClipAndKeepsItsNotes)
{
    attach();
    node->requestArmed(true);
    launcherInputs();
    inputs(false, true);
    engine::EventInport pass;
    ASSERT_TRUE(pass.connect(&node->laneNotesPassOutport()));
    engine::EngineNode* clip = launcherClip();
    const auto block = [&](bool overdub) {
        engine::BlockTimeInfo& time = clock.next();
        time.overdubPlayingLauncherClips = overdub ? 1 : 0;
        node->updateLaneNotesPass(time);
        run(time);
        return engine::lastBoolValue(pass, false);
    };
    block(false);
    command(engine::ClipEventKind::Start, 0, clip);
    note(20, engine::NoteEvent::NOTE_ON, 0, 60, 0.9f);
    EXPECT_TRUE(block(true));
    EXPECT_TRUE(node->isOverdubbing());
    note(5, engine::NoteEvent::NOTE_OFF, 0, 60, 0.4f);
    note(50, engine::NoteEvent::NOTE_ON, 0, 62, 0.7f);
    EXPECT_TRUE(block(true));
    EXPECT_TRUE(block(false));
    EXPECT_FALSE(node->isOverdubbing());
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNone);
    pass.disconnect();

    const auto ops = sent();
    const std::vector<std::string> expected = {
        "start_undoable_recording()", "start_launcher_clip_overdubbing(" + beats(20 * kStep) + ",obj)",
        "start_instrument_note(launcher," + beats(20 * kStep) + ",60,0,60,0.9)",
        // A held note's length grows by each segment it is held over.
        "set_note_length(launcher,60," + beats(kFrames * kStep) + ")",
        "end_instrument_note(launcher," + beats((kFrames + 5) * kStep) + ",60,0.4)",
        "start_instrument_note(launcher," + beats((kFrames + 50) * kStep) + ",62,0,62,0.7)",
        "set_note_length(launcher,62," + beats(kFrames * kStep) + ")",
        // Ended where the clip had got to when the overdub stopped.
        "end_instrument_note(launcher," + beats(3 * kFrames * kStep) + ",62,0.5)",
        "stop_launcher_clip_overdubbing(" + beats(3 * kFrames * kStep) + ")", "stop_undoable_recording()"};
    EXPECT_EQ(ops, expected);
}

// A value change while the block writes clip launcher automation goes into
// the playing clip at the clip's position; the clip's loop pass ends the
// write.
TEST_F(TrackRecorderNodeTest, AValueChangeIsWrittenIntoThePlayingClip)
{
    attach();
    launcherInputs();
    engine::EngineNode* clip = launcherClip();
    auto atom = bench.object<zrv::core::VolumeValueAtom>(atom_bench::coreModule()->getVolumeValueAtomClass());
    atom->setAllowAutomationRaw(true);
    bench.attach(*atom);
    engine::NodeOwner* owner = atom.get();
    const auto block = [&] {
        engine::BlockTimeInfo& time = clock.next();
        time.writingClipLauncherAutomation = 1;
        run(time);
    };
    // Nothing plays yet: nothing is written.
    node->addRecordedAutomationValue({0.3, 0.1, owner, 0, zrv::core::RecordedValueKind::change});
    command(engine::ClipEventKind::Start, 0, clip);
    block();
    EXPECT_TRUE(sent().empty());
    node->addRecordedAutomationValue({0.9, 0.2, owner, 0, zrv::core::RecordedValueKind::change});
    block();
    const std::string at = beats(kFrames * kStep);
    EXPECT_EQ(sent(true), (std::vector<std::string>{"start_undoable_recording()",
                                                    "start_launcher_clip_automation_write(" + at + ",obj)",
                                                    "start_recording_clip_automation_for_param(obj,0.2)",
                                                    "begin_clip_automation_points_for_param(obj)",
                                                    "write_launcher_clip_automation_point(" + at + ",0.2)",
                                                    "write_launcher_clip_automation_point(" + at + ",0.9)"}));
    // The second change of the same atom is no new start.
    node->addRecordedAutomationValue({0.8, 0.9, owner, 0, zrv::core::RecordedValueKind::change});
    loopPass(10);
    block();
    EXPECT_EQ(sent(), (std::vector<std::string>{"stop_launcher_clip_automation_write(" +
                                                    beats((2 * kFrames + 10) * kStep) + ")",
                                                "stop_undoable_recording()"}));
}

// A launcher clip playing when the recording starts is recorded onto the
// arrangement with what it had played; its end follows on the blocks with
// the interface tick; its stop at the stop point (fade-out the early
// margin) lets the arrangement take start; a clip starting while recording
// ends that take and goes onto the arrangement at its launch point.
TEST_F(TrackRecorderNodeTest, ALauncherClipIsRecordedOntoTheArrangement)
{
    engine::EngineNode* clip = armedWithAClip();
    command(engine::ClipEventKind::Start, 0, clip);
    run(clock.next());
    const int64_t start = clock.position;
    clock.recording = true;
    engine::BlockTimeInfo& first = clock.next();
    first.uiTick = 1;
    run(first);
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNone);
    const int64_t lead = 32 * kStep;
    const int64_t margin = 16 * kStep;
    const int64_t stopAt = clock.position + 64 * kStep;
    command(engine::ClipEventKind::Stop, 64, clip, lead, margin);
    run(clock.next());
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNotes);
    const int64_t restart = clock.position;
    command(engine::ClipEventKind::Start, 0, clip, lead, margin);
    run(clock.next());
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNone);
    const int64_t end = clock.position;
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 0;
    run(stop);

    const auto ops = sent();
    const std::vector<std::string> expected = {
        "start_undoable_recording()",
        "start_recording(" + beats(start) + ")",
        "start_recording_launcher_clip_on_arrangement(" + beats(start) + ",0,obj," + beats(kFrames * kStep) + ")",
        "update_end_time_of_launcher_clip_being_recorded_on_arrangement(" + beats(start) + ")",
        "stop_recording_launcher_clip_on_arrangement(" + beats(stopAt + lead + margin) + "," + beats(margin) + ")",
        "start_recording_instrument_clip(" + beats(stopAt) + ")",
        "extend_recording_clip(" + beats(restart) + ")",
        "stop_recording_instrument_clip()",
        "start_recording_launcher_clip_on_arrangement(" + beats(restart + lead + margin) + "," + beats(margin) +
            ",obj,0)",
        "stop_recording_launcher_clip_on_arrangement(" + beats(end) + ",0)",
        "stop_recording(" + beats(end) + ")",
        "stop_undoable_recording()"};
    EXPECT_EQ(ops, expected);
}

// On one frame the clip command is handled after the record start's row:
// a clip starting where the recording starts is playing when the start is
// handled, so no arrangement take begins and the clip goes onto the
// arrangement with nothing played before.
TEST_F(TrackRecorderNodeTest, AClipStartAtTheRecordStartsFrameIsHandledFirst)
{
    engine::EngineNode* clip = armedWithAClip();
    const int64_t at = clock.position + 40 * kStep;
    command(engine::ClipEventKind::Start, 40, clip);
    clock.recording = true;
    engine::BlockTimeInfo& time = clock.next();
    time.recordStartOffset = 40;
    run(time);
    EXPECT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNone);
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"start_undoable_recording()", "start_recording(" + beats(at) + ")",
                                        "start_recording_launcher_clip_on_arrangement(" + beats(at) + ",0,obj,0)"}));
}

// A playing clip removed from the track: its overdub and its recording onto
// the arrangement end where the last block ended, and the node no longer
// refers to it (the next blocks neither overdub nor report its end).
TEST_F(TrackRecorderNodeTest, ARemovedClipEndsWhatRecordsIt)
{
    engine::EngineNode* clip = armedWithAClip();
    command(engine::ClipEventKind::Start, 0, clip);
    run(clock.next());
    clock.recording = true;
    engine::BlockTimeInfo& time = clock.next();
    time.overdubPlayingLauncherClips = 1;
    note(10, engine::NoteEvent::NOTE_ON, 0, 60, 1.0f);
    run(time);
    ASSERT_TRUE(node->isOverdubbing());
    sent();
    const int64_t end = clock.position;
    node->clipRemoved(clip);
    EXPECT_FALSE(node->isOverdubbing());
    engine::BlockTimeInfo& after = clock.next();
    after.overdubPlayingLauncherClips = 1;
    after.uiTick = 1;
    note(10, engine::NoteEvent::NOTE_ON, 0, 62, 1.0f);
    run(after);
    EXPECT_FALSE(node->isOverdubbing());
    const auto ops = sent();
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                            [](const std::string& op) { return op.rfind("stop_launcher_clip_overdubbing(", 0) == 0; }),
              1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "stop_recording_launcher_clip_on_arrangement(" + beats(end) + ",0)"),
              1);
    EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                            [](const std::string& op) {
                                return op.rfind("update_end_time_of_launcher_clip", 0) == 0 ||
                                       op.rfind("start_launcher_clip_overdubbing", 0) == 0;
                            }),
              0);
}

// The launcher's held notes are bounded like the arrangement's: a full
// list drops the new note and counts it, a note-off makes room again, and
// the stop ends every note it holds. (The bench's node-to-model queue holds
// 256 reports, fewer than such blocks post: the counts are the node's.)
TEST_F(TrackRecorderNodeTest, TheFullLauncherHeldNoteListDropsAndCounts)
{
    namespace msg = zrv::core::track_recorder_messages;
    attach();
    launcherInputs();
    inputs(false, true);
    engine::EngineNode* slot = launcherSlot();
    run(clock.next());
    command(engine::ClipEventKind::RecordStart, 0, slot);
    for (int32_t k = 0; k < 300; ++k)
        note(k % 200, engine::NoteEvent::NOTE_ON, k % 16, (k / 16) % 128, 1.0f);
    run(clock.next());
    sent();
    EXPECT_EQ(node->heldNoteCount(msg::kLauncherMode), TrackRecorderNode::kHeldNoteCapacity);
    EXPECT_EQ(node->heldNoteCount(msg::kArrangementMode), 0);
    EXPECT_EQ(node->droppedHeldNotes(), 300 - TrackRecorderNode::kHeldNoteCapacity);
    // The first note ends; a new one takes its place, the next is dropped.
    note(0, engine::NoteEvent::NOTE_OFF, 0, 0, 0.5f);
    note(1, engine::NoteEvent::NOTE_ON, 15, 127, 1.0f);
    note(2, engine::NoteEvent::NOTE_ON, 14, 127, 1.0f);
    run(clock.next());
    sent();
    EXPECT_EQ(node->heldNoteCount(msg::kLauncherMode), TrackRecorderNode::kHeldNoteCapacity);
    EXPECT_EQ(node->droppedHeldNotes(), 300 - TrackRecorderNode::kHeldNoteCapacity + 1);
    command(engine::ClipEventKind::RecordStop, 0);
    run(clock.next());
    sent();
    EXPECT_EQ(node->heldNoteCount(msg::kLauncherMode), 0);
    EXPECT_EQ(node->slotTake(), TrackRecorderNode::kTakeNone);
}

// Recording blocks (stereo take, notes, automation values) neither allocate,
// free, lock nor block.
TEST_F(TrackRecorderNodeTest, RecordingBlocksAreRealtimeSafe)
{
    attach();
    node->requestArmed(true);
    inputs(true, true);
    clock.recording = true;
    run(clock.next());
    {
        realtime_kit::RealtimeScope scope("recording blocks");
        for (int32_t b = 0; b < 40; ++b) {
            for (int32_t k = 0; k < 4; ++k)
                note(k * 10, b % 2 ? engine::NoteEvent::NOTE_OFF : engine::NoteEvent::NOTE_ON, 0, 60 + k, 0.7f);
            run(clock.next());
        }
    }
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 0;
    run(stop);
    zrv::core::WriterThread::process().sync();
    EXPECT_EQ(samplewritertest::soxFrames(file(1)), 41 * kFrames);
    sent();

    // A notes take whose blocks switch overdubbing on and off: the lane
    // notes' control changes every block.
    audio.reset();
    inputs(false, true);
    clock.recording = false;
    run(clock.next());
    clock.recording = true;
    run(clock.next());
    ASSERT_EQ(node->arrangementTake(), TrackRecorderNode::kTakeNotes);
    {
        realtime_kit::RealtimeScope scope("lane notes' control");
        for (int32_t b = 0; b < 40; ++b) {
            engine::BlockTimeInfo& time = clock.next();
            time.overdubWhenRecording = static_cast<uint8_t>(b % 2);
            node->updateLaneNotesPass(time);
            run(time);
        }
    }
    sent();
}

// The launcher's blocks: a clip recorded onto the arrangement, overdubbed,
// its automation written, and a slot take beside it.
TEST_F(TrackRecorderNodeTest, LauncherBlocksAreRealtimeSafe)
{
    attach();
    node->requestArmed(true);
    launcherInputs();
    inputs(false, true);
    engine::EngineNode* clip = launcherClip();
    engine::EngineNode* slot = launcherSlot();
    auto atom = bench.object<zrv::core::VolumeValueAtom>(atom_bench::coreModule()->getVolumeValueAtomClass());
    atom->setAllowAutomationRaw(true);
    bench.attach(*atom);
    engine::NodeOwner* owner = atom.get();
    run(clock.next());
    clock.recording = true;
    {
        realtime_kit::RealtimeScope scope("launcher blocks");
        for (int32_t b = 0; b < 40; ++b) {
            if (b % 10 == 0)
                command(engine::ClipEventKind::Start, 5, clip, 8 * kStep, 4 * kStep);
            if (b % 10 == 8)
                command(engine::ClipEventKind::Stop, 5, clip);
            if (b % 20 == 3)
                command(engine::ClipEventKind::RecordStart, 0, slot);
            if (b % 20 == 13)
                command(engine::ClipEventKind::RecordStop, 0);
            if (b % 7 == 0)
                loopPass(30);
            for (int32_t k = 0; k < 4; ++k)
                note(k * 10, b % 2 ? engine::NoteEvent::NOTE_OFF : engine::NoteEvent::NOTE_ON, 0, 60 + k, 0.7f);
            node->addRecordedAutomationValue(
                {0.1 * (b % 10), 0.1 * ((b + 9) % 10), owner, 0, zrv::core::RecordedValueKind::changeWhilePlaying});
            engine::BlockTimeInfo& time = clock.next();
            time.overdubPlayingLauncherClips = static_cast<uint8_t>(b % 3 != 0);
            time.writingClipLauncherAutomation = static_cast<uint8_t>(b % 5 != 0);
            time.uiTick = static_cast<uint8_t>(b % 2);
            node->updateLaneNotesPass(time);
            run(time);
        }
    }
    engine::BlockTimeInfo& stop = clock.next();
    stop.recordStopOffset = 0;
    run(stop);
    sent();
}

} // namespace
