// The track recorder's writer and its reports on the model thread, and the
// file-name provider's node.
#include "engine/model/core/tests/BounceRig.h"

#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/recording/TrackRecorderSampleBackgroundWriter.h"
#include "zorva_core/EngineRecordedFileNameProviderClass.h"
#include "zorva_core/TrackRecorderClass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using base::core::SmartPtr;
using base::core::String;
using bouncetest::numberArg;
using bouncetest::stringArg;
using samplewritertest::format16;
using samplewritertest::makeBuffer;
using samplewritertest::TemporaryFolder;
using samplewritertest::WriterRig;
using zrv::core::TrackRecorderSampleBackgroundWriter;

// Id by which calls() picks out the error reports. Argument 0 is the path of the file and argument
// 1 the bare message text.
constexpr int32_t kErrorWriting = 9695;
// Id of the report that ends a recording: argument 0 is the id given at the open, 1 the length in
// frames, 2 an error message, empty on success.
constexpr int32_t kFinishedWriting = 3592;

// Lets a writer work on the rig's thread and write real files, then reads back both the file and
// the reports collected by the sender fixture.
class TrackRecorderWriter : public bouncetest::SenderFixture {
protected:
    void SetUp() override
    {
        SenderFixture::SetUp();
        recorderObject = modeltests::makeAs<zrv::core::TrackRecorder>(zrv::core_test::core()->getTrackRecorderClass());
        // The writer is handed only a name and a number, so the folder must be known before the
        // open; the files then appear under recordings/ inside it.
        zrv::core::setRecordingProjectFolder(String(folder.path()));
    }
    void TearDown() override
    {
        // The folder is set through a free function, not on the fixture, so the setting would
        // outlast this test if it were not replaced here.
        zrv::core::setRecordingProjectFolder(String(""));
        SenderFixture::TearDown();
    }

    // Records 10000 mono frames with a warp marker into file number 4 and
    // finishes it.
    void record(TrackRecorderSampleBackgroundWriter& writer, int32_t id)
    {
        writer.setRecorder(recorderObject.get(), manager.get());
        // The name and the number 4 make up "Audio 1-4.wav". A failing ASSERT here leaves only
        // record(); the calling test goes on and then fails on the missing reports.
        ASSERT_TRUE(writer.postOpenNumbered(id, String("Audio 1"), 4, format16(1), 0));
        // A ramp from 0 to 9999 / 20000, just under half scale, so no sample reaches clipping.
        const auto buffer = makeBuffer(10000, 1, [](int32_t f, int32_t) { return f / 20000.0f; });
        writer.appendFrames(*buffer, 0, 5000);
        // Posted between the two halves, so the marker has to pass through the writer in among the
        // audio blocks.
        writer.postWarpMarker(1.0, 0.1);
        writer.appendFrames(*buffer, 5000, 5000);
        // Must come before the finish, because closing the file is what turns the end beat into a
        // marker.
        writer.setEndBeat(2.0);
        writer.flushAndFinish();
        // The order matters: sync() waits for the writer's work on the rig's thread, and only then
        // can drainActions() deliver the reports that this work queued.
        rig.thread->sync();
        drainActions();
    }

    TemporaryFolder folder;
    WriterRig rig;
    SmartPtr<zrv::core::TrackRecorder> recorderObject;
};

TEST_F(TrackRecorderWriter, AFinishedRecordingIsReportedWithItsLength)
{
    TrackRecorderSampleBackgroundWriter writer(rig.thread.get());
    record(writer, 21);
    EXPECT_TRUE(calls(kErrorWriting).empty());
    const auto finished = calls(kFinishedWriting);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(numberArg(finished[0][0]), 21);
    // Both appends are counted: 5000 + 5000 frames.
    EXPECT_EQ(numberArg(finished[0][1]), 10000);
    EXPECT_EQ(stringArg(finished[0][2]), "");
    const std::string path = folder.file("recordings/Audio 1-4.wav");
    EXPECT_EQ(samplewritertest::soxFrames(path), 10000);
    EXPECT_TRUE(samplewritertest::sndfileAccepts(path));
    // The close added the end beat's marker after the recorded one.
    const auto markers = samplewritertest::readWarpMarkers(path);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_DOUBLE_EQ(markers[0].first, 1.0);
    EXPECT_DOUBLE_EQ(markers[1].first, 2.0);
    // The end marker's time comes from the frames written, 10000 / 48000 or about 0.208 seconds,
    // not from the beat.
    EXPECT_DOUBLE_EQ(markers[1].second, 10000.0 / 48000.0);
    // The 2.0 set in record() is gone after the finish; -1 stands for no end beat.
    EXPECT_EQ(writer.getEndBeat(), -1.0);
}

// Each simulated error is reported once with its text, kept as it stands;
// the finish still follows with the message, and after a write error no
// further write, marker or close reaches the file.
TEST_F(TrackRecorderWriter, SimulatedErrorsAreReportedOnceAndTheFinishCarriesTheMessage)
{
    struct Case {
        int32_t mode;
        const char* text;
        // Length the finish reports: 0 when the open or the write fails, the full 10000 when only
        // the close does, since by then the frames are written.
        int64_t length;
    };
    const Case cases[] = {
        {1, "Simulated error opening file for recording", 0},
        {2, "Simulated error writing audio data", 0},
        {3, "Simulated error closing written audio file", 10000},
    };
    for (const Case& c : cases) {
        // Both lists are emptied so that the counts of one below cover this pass alone.
        recorder.entries.clear();
        recorder.allArguments.clear();
        TrackRecorderSampleBackgroundWriter writer(rig.thread.get());
        // Set before record(), which opens the file: mode 1 has to be in place by then.
        writer.setErrorSimulationMode(c.mode);
        // The ids are 31, 32 and 33, so a finish left over from another pass would show. The
        // passes share one path.
        record(writer, 30 + c.mode);
        const std::string path = folder.file("recordings/Audio 1-4.wav");
        const auto errors = calls(kErrorWriting);
        // In mode 2 two blocks are appended, so a report for each failed block would give two
        // here.
        ASSERT_EQ(errors.size(), 1u) << c.mode;
        EXPECT_EQ(stringArg(errors[0][0]), path) << c.mode;
        EXPECT_EQ(stringArg(errors[0][1]), c.text) << c.mode;
        const auto finished = calls(kFinishedWriting);
        ASSERT_EQ(finished.size(), 1u) << c.mode;
        EXPECT_EQ(numberArg(finished[0][0]), 30 + c.mode);
        EXPECT_EQ(numberArg(finished[0][1]), c.length) << c.mode;
        // The finish wraps the text in a sentence with the path, while the error report carries
        // the two as separate arguments.
        EXPECT_EQ(stringArg(finished[0][2]), "Error writing data to file \"" + path + "\": " + c.text) << c.mode;
        if (c.mode == 2) {
            // The file holds only its header: no marker, no frame.
            EXPECT_TRUE(samplewritertest::readWarpMarkers(path).empty());
            EXPECT_EQ(samplewritertest::soxFrames(path), 0);
        }
    }
}

TEST_F(TrackRecorderWriter, NothingIsSentForARecorderNoLongerConnected)
{
    TrackRecorderSampleBackgroundWriter writer(rig.thread.get());
    ostrel::core::setChangeRecorderLookup(nullptr);
    // With a write error both an error report and a finish would be due, so the empty list covers
    // both kinds.
    writer.setErrorSimulationMode(TrackRecorderSampleBackgroundWriter::SIMULATE_WRITE);
    record(writer, 5);
    EXPECT_TRUE(recorder.entries.empty());
}

TEST(EngineRecordedFileNameProvider, ItsNodeNumbersFromTheRecordingNumberAndKeepsItsCopies)
{
    auto provider = modeltests::makeAs<zrv::core::EngineRecordedFileNameProvider>(
        zrv::core_test::core()->getEngineRecordedFileNameProviderClass());
    provider->setBaseNameRaw(String("Bass"));
    provider->setRecordingNumberRaw(7);
    // createNode() hands over ownership; the node pointer below is only a view and ends with this
    // one.
    std::unique_ptr<engine::EngineNode> made(provider->createNode());
    auto* node = dynamic_cast<zrv::core::EngineRecordedFileNameProviderNode*>(made.get());
    ASSERT_NE(node, nullptr);
    // The node must lie on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 64, 0u);
    // Changed after the node exists: a node that read through to its model would answer "Other"
    // and 101 below.
    provider->setBaseNameRaw(String("Other"));
    provider->setRecordingNumberRaw(100);
    EXPECT_EQ(node->getBaseName().toStdString(), "Bass");
    // The number is raised before it is returned: from the 7 copied at creation come 8 and then 9.
    EXPECT_EQ(node->nextRecordingNumber(), 8);
    EXPECT_EQ(node->nextRecordingNumber(), 9);
    EXPECT_EQ(node->getModel(), provider.get());
}

} // namespace
