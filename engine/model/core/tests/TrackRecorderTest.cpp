// The track recorder's model side: its node's reports turned into the
// recorder's operations, in the order the user interface must see them,
// and the recorder buffer's thinning of points and warp markers. Reports are
// built in code as the node posts them; "flush" is the client's flush before
// a request.
#include "engine/model/core/tests/BounceRig.h"
#include "engine/model/tests/OperationLines.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/recording/TrackRecorderBuffer.h"
#include "engine/nodes/tracks/TrackRecorderMessages.h"
#include "zorva_core/ChannelTrackMixerModule.h"
#include "zorva_core/ChannelTrackMixerModuleClass.h"
#include "zorva_core/InstrumentNoteClipEventClass.h"
#include "zorva_core/PanValueAtomClass.h"
#include "zorva_core/TrackRecorderClass.h"
#include "zorva_core/VolumeValueAtomClass.h"

#include "zorva_core/VolumeValueAtom.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/FixedPoint.h"

#include "ostrel/core/registry/EnumValue.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
namespace msg = zrv::core::track_recorder_messages;

// Drives the recorder from both ends: report packs values and hands them to the recorder object as
// a node message, and sent drains the operations that came out of it. The recorder object is the
// one under test, while the inherited recorder collects the changes. Tests alternate the two
// calls, so a check covers just what happened since the previous drain.
class TrackRecorderModel : public bouncetest::SenderFixture {
protected:
    void SetUp() override
    {
        SenderFixture::SetUp();
        // Made after the base fixture is set up and let go before it is torn down, so the recorder
        // object lives entirely within the fixture's environment.
        recorderObject = modeltests::makeAs<zrv::core::TrackRecorder>(zrv::core_test::core()->getTrackRecorderClass());
    }
    void TearDown() override
    {
        // Dropped first, while everything the base fixture provides still exists.
        recorderObject = nullptr;
        SenderFixture::TearDown();
    }

    // The operations sent since the last call, as "name(arguments)".
    std::vector<std::string> sent() { return modeltests::takeOperationLines(recorder); }

    // Converts beats to the engine's fixed-point count. The cast cuts towards zero, so a part
    // smaller than one unit is lost.
    static int64_t beats(double b) { return static_cast<int64_t>(b * static_cast<double>(engine::kOneBeat)); }

    // A report as the node posts it; each value: 'b' beats, 'i' int32,
    // 'f' float, 'd' double, 'o' object.
    struct Value {
        // The tag decides how the number is packed. A double holds any int32 exactly, so one field
        // serves all the numeric kinds.
        char type;
        double number;
        engine::NodeOwner* object = nullptr;
    };
    // The order of the values is the order of the arguments in the pack, and the recorder reads
    // them by that layout, so a value of the wrong kind or place makes a different report. The
    // pack is a local and lives just for the duration of the call.
    void report(int32_t kind, std::vector<Value> values = {})
    {
        engine::Arguments pack;
        for (const Value& v : values) {
            switch (v.type) {
            case 'b': pack.addInt64(beats(v.number)); break;
            case 'i': pack.addInt(static_cast<int32_t>(v.number)); break;
            case 'f': pack.addFloat(static_cast<float>(v.number)); break;
            case 'd': pack.addDouble(v.number); break;
            // Reached by 'o'. A null object is still added and takes up its place in the pack, as
            // for a report without a clip.
            default: pack.addObject(v.object); break;
            }
        }
        recorderObject->receiveNodeMessage(kind, &pack);
    }
    static Value b(double v) { return {'b', v}; }
    static Value i(int32_t v) { return {'i', static_cast<double>(v)}; }
    static Value f(double v) { return {'f', v}; }
    static Value d(double v) { return {'d', v}; }
    static Value o(engine::NodeOwner* v) { return {'o', 0.0, v}; }

    void flush()
    {
        // The buffer is null once the last activity has ended. A failed assertion leaves this
        // helper only, so the calling test carries on after it.
        ASSERT_NE(recorderObject->getBuffer(), nullptr);
        recorderObject->getBuffer()->flush();
    }

    SmartPtr<zrv::core::VolumeValueAtom> makeVolume()
    {
        return modeltests::makeAs<zrv::core::VolumeValueAtom>(zrv::core_test::core()->getVolumeValueAtomClass());
    }

    SmartPtr<zrv::core::TrackRecorder> recorderObject;
};

TEST_F(TrackRecorderModel, ARecordingWithANoteLeavesInOrderAndClosesItsUndoableStep)
{
    report(msg::kStartRecording, {b(0)});
    // The start of a recording leaves at once, without a flush, and opens the undoable step before
    // itself. The extra parentheses keep the commas of the list from splitting the macro's
    // arguments.
    EXPECT_EQ(sent(), (std::vector<std::string>{"start_undoable_recording()", "start_recording(0)"}));

    // The note id is 3 * 256 + 60 = 828, made from the two numbers 3 and 60 that follow it. The
    // later reports name the note by this id alone, so it has to match in all of them.
    report(msg::kNoteStart, {i(msg::kArrangementMode), b(1), i(3 * 256 + 60), i(3), i(60), f(0.75)});
    report(msg::kNoteLength, {i(msg::kArrangementMode), i(3 * 256 + 60), b(0.5)});
    report(msg::kNoteTranspose, {i(msg::kArrangementMode), b(1.25), i(3 * 256 + 60), f(2)});
    report(msg::kNoteEnd, {i(msg::kArrangementMode), b(2), i(3 * 256 + 60), f(0.5)});
    // Nothing leaves before the client's flush.
    EXPECT_TRUE(sent().empty());
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "start_instrument_note(arrangement,1,828,3,60,0.75)", "set_note_length(arrangement,828,0.5)",
                          "set_note_transpose(arrangement,1.25,828,2)", "end_instrument_note(arrangement,2,828,0.5)"}));

    // The stop leaves without a flush and closes the undoable step after itself. With no activity
    // left, the buffer is released too.
    report(msg::kStopRecording, {b(4)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"stop_recording(4)", "stop_undoable_recording()"}));
    EXPECT_EQ(recorderObject->getBuffer(), nullptr);
}

TEST_F(TrackRecorderModel, TheStopFlushesANoteStillWaiting)
{
    report(msg::kStartRecording, {b(0)});
    report(msg::kNoteStart, {i(msg::kLauncherMode), b(1), i(64), i(0), i(64), f(1)});
    report(msg::kNoteEnd, {i(msg::kLauncherMode), b(2), i(64), f(0.5)});
    // Throws away the lines of the start. The two note reports are not among them: they are still
    // in the buffer and appear with the stop.
    sent();
    report(msg::kStopRecording, {b(3)});
    // The waiting note goes out ahead of the stop, so it reaches the client while the recording is
    // still open.
    EXPECT_EQ(sent(), (std::vector<std::string>{"start_instrument_note(launcher,1,64,0,64,1)",
                                                "end_instrument_note(launcher,2,64,0.5)", "stop_recording(3)",
                                                "stop_undoable_recording()"}));
}

TEST_F(TrackRecorderModel, OverlappingActivitiesShareOneUndoableStep)
{
    report(msg::kStartRecording, {b(0)});
    report(msg::kBeginTrackAutomationWrite, {b(0)});
    // The recording ends at beat 2, but the automation write is still running, so the undoable
    // step stays open and no closing line follows.
    report(msg::kStopRecording, {b(2)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"start_undoable_recording()", "start_recording(0)",
                                                "begin_track_automation_write(0)", "stop_recording(2)"}));
    // The last running activity closes the shared step, and the buffer goes with it. Closing it at
    // the earlier stop would have left this write outside the step.
    report(msg::kEndTrackAutomationWrite, {b(3)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"end_track_automation_write(3)", "stop_undoable_recording()"}));
    EXPECT_EQ(recorderObject->getBuffer(), nullptr);
}

TEST_F(TrackRecorderModel, ContiguousClearedRangesMergeAndAGapSendsTheFirst)
{
    report(msg::kClearRange, {b(0), b(4)});
    // Begins exactly where the pending range ends, so 0 to 4 and 4 to 8 become 0 to 8, and nothing
    // is sent yet.
    report(msg::kClearRange, {b(4), b(8)});
    EXPECT_TRUE(sent().empty());
    // Starts at 10, beyond the pending end at 8. The merged range is sent at once and 10 to 12
    // takes its place as the pending one, to leave with the next flush.
    report(msg::kClearRange, {b(10), b(12)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"clear_arrangement_range(0,8)"}));
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{"clear_arrangement_range(10,12)"}));
    // A range that has been sent is no longer pending, so a second flush repeats nothing.
    flush();
    EXPECT_TRUE(sent().empty());
}

TEST_F(TrackRecorderModel, AutomationBelowAnObjectBeingDeletedIsIgnored)
{
    auto mixer = modeltests::makeAs<zrv::core::ChannelTrackMixerModule>(
        zrv::core_test::core()->getChannelTrackMixerModuleClass());
    auto underMixer = makeVolume();
    // Makes the mixer the parent of the volume atom. The test rests on this link, because the
    // recorder is told about the mixer and never about the atom.
    mixer->setVolumeRaw(underMixer.get());
    ASSERT_EQ(underMixer->getParent(), mixer.get());
    auto elsewhere = makeVolume();
    // The node manager reports the removal of objects with a node.
    struct StubNode final : engine::EngineNode {};
    StubNode stub;
    // An object counts as being deleted only if it has a node when it is reported, so the mixer
    // needs one, if only a stub.
    mixer->setNode(&stub);

    report(msg::kStartClipAutomationWrite, {b(0), o(nullptr)});
    report(msg::kClipAutomationPoint, {o(underMixer.get()), b(0), d(0.2)});
    recorderObject->addChangedObject(mixer.get());
    // The mixer was reported, and the atom below it is found through its parent. The atom with no
    // such parent stays unaffected.
    EXPECT_TRUE(recorderObject->isBeingDeleted(underMixer.get()));
    EXPECT_FALSE(recorderObject->isBeingDeleted(elsewhere.get()));
    // The point already kept is dropped with it; later ones are ignored.
    report(msg::kClipAutomationPoint, {o(underMixer.get()), b(1), d(0.3)});
    // Of the three points reported, this is the one that survives: the point at 0 was dropped
    // along with the mixer and the one with 0.3 came too late.
    report(msg::kClipAutomationPoint, {o(elsewhere.get()), b(1), d(0.6)});
    sent();
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{"begin_clip_automation_points_for_param(obj)",
                                                "write_launcher_clip_automation_point(1,0.6)"}));
    // Nothing, or an object without a node, is not kept.
    recorderObject->addChangedObject(nullptr);
    auto nodeless = modeltests::makeAs<zrv::core::ChannelTrackMixerModule>(
        zrv::core_test::core()->getChannelTrackMixerModuleClass());
    auto underNodeless = makeVolume();
    // This mixer never had a node, so reporting it must not mark the volume atom below it.
    nodeless->setVolumeRaw(underNodeless.get());
    recorderObject->addChangedObject(nodeless.get());
    EXPECT_FALSE(recorderObject->isBeingDeleted(elsewhere.get()));
    EXPECT_FALSE(recorderObject->isBeingDeleted(underNodeless.get()));
    // The stub is declared after the mixer and is destroyed before it, so the mixer has to give up
    // its pointer first.
    mixer->setNode(nullptr);
}

TEST_F(TrackRecorderModel, AFlatStretchKeepsItsEndsAndASecondBatchBeginsAgain)
{
    auto atom = makeVolume();
    report(msg::kBeginTrackAutomationWrite, {b(0)});
    // The point at beat 1 lies between two equal values and is left out. The one at beat 2 must
    // stay, since it marks where the value starts to move: without it the curve would slope from
    // beat 0 to beat 3 instead of from 2 to 3.
    for (const auto& [beat, value] : std::vector<std::pair<double, double>>{{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.7}})
        report(msg::kTrackAutomationPoint, {o(atom.get()), b(beat), d(value)});
    sent();
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "begin_track_automation_points_for_param(obj)", "write_track_automation_point(0,0.5)",
                          "write_track_automation_point(2,0.5)", "write_track_automation_point(3,0.7)"}));
    // The extension carries no value of its own. The last one, 0.7, is held up to beat 4 and
    // written there, after the extension itself and under a new begin line for the parameter.
    report(msg::kExtendTrackAutomationWrite, {b(4)});
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{"extend_track_automation_write(4)",
                                                "begin_track_automation_points_for_param(obj)",
                                                "write_track_automation_point(4,0.7)"}));
    // Ending a single parameter needs no flush: it writes the held value at beat 5, then the
    // finishing line.
    report(msg::kEndTrackAutomation, {o(atom.get()), b(5)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"begin_track_automation_points_for_param(obj)",
                                                "write_track_automation_point(5,0.7)",
                                                "finished_write_track_automation_for_param(obj)"}));
    // The parameter is gone from the buffer, but the buffer itself remains, because the automation
    // write as a whole has not been ended.
    EXPECT_TRUE(recorderObject->getBuffer()->trackAutomations().empty());
}

TEST_F(TrackRecorderModel, CollinearWarpMarkersMergeAndEachLeavesOnce)
{
    // Starting the file also places a first marker at (0, 0). No report asks for it, yet it is the
    // first one to leave with the flush.
    report(msg::kStartAudioFile, {i(7), o(nullptr), i(3), i(48000), i(2)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"start_recording_audio_file(7,null,3,48000,2)"}));
    // At 120 beats a minute (4, 2) lies on the line from (0, 0) to (8, 4).
    report(msg::kWarpMarker, {b(4), d(2)});
    report(msg::kWarpMarker, {b(8), d(4)});
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{"insert_audio_warp_marker(0,0)", "insert_audio_warp_marker(8,4)"}));
    // From (8, 4) this is 2 beats in 1.5 seconds, where the line so far takes 1 second for 2
    // beats. The tempo changes, so the marker is kept, and just this one leaves because the
    // earlier two have been sent.
    report(msg::kWarpMarker, {b(10), d(5.5)});
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{"insert_audio_warp_marker(10,5.5)"}));
    // Not beyond the last marker in both coordinates: dropped.
    report(msg::kWarpMarker, {b(8), d(4)});
    // Moves on in beats, from 10 to 12, but stays at 5.5 seconds. Going forward in one coordinate
    // is not enough.
    report(msg::kWarpMarker, {b(12), d(5.5)});
    flush();
    EXPECT_TRUE(sent().empty());
}

// A launcher clip recorded onto the arrangement: of the ends reported (35)
// only the latest leaves, with the next flush and once; its stop (29)
// flushes a pending end first and closes the marker, after which an end is
// ignored.
TEST_F(TrackRecorderModel, ALauncherClipOnTheArrangementSendsItsLatestEndOnce)
{
    auto clip = modeltests::makeAs<zrv::core::InstrumentNoteClipEvent>(
        zrv::core_test::core()->getInstrumentNoteClipEventClass());
    report(msg::kStartRecording, {b(0)});
    report(msg::kStartLauncherClipOnArrangement, {b(1), b(0.25), o(clip.get()), b(2)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"start_undoable_recording()", "start_recording(0)",
                                                "start_recording_launcher_clip_on_arrangement(1,0.25,obj,2)"}));
    report(msg::kLauncherClipEnd, {b(1.5)});
    // Replaces the end at 1.5 that was still waiting, so one update with 2 is sent instead of two.
    report(msg::kLauncherClipEnd, {b(2)});
    EXPECT_TRUE(sent().empty());
    flush();
    EXPECT_EQ(sent(), (std::vector<std::string>{"update_end_time_of_launcher_clip_being_recorded_on_arrangement(2)"}));
    flush();
    EXPECT_TRUE(sent().empty());
    // Left pending on purpose: the stop that follows has to send 2.5 before its own line, while
    // the clip is still open on the client's side.
    report(msg::kLauncherClipEnd, {b(2.5)});
    report(msg::kStopLauncherClipOnArrangement, {b(3), b(0.25)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"update_end_time_of_launcher_clip_being_recorded_on_arrangement(2.5)",
                                                "stop_recording_launcher_clip_on_arrangement(3,0.25)"}));
    // The recording is still running, so the buffer exists and the flush is possible, but there is
    // no open clip for this end to belong to.
    report(msg::kLauncherClipEnd, {b(4)});
    flush();
    EXPECT_TRUE(sent().empty());
    report(msg::kStopRecording, {b(5)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"stop_recording(5)", "stop_undoable_recording()"}));
}

// The launcher's own activities: an overdub's notes leave before its stop;
// a notes slot take sends its duration and its notes, and both close the
// undoable step they opened.
TEST_F(TrackRecorderModel, OverdubAndSlotTakeNotesLeaveBeforeTheirStops)
{
    auto clip = modeltests::makeAs<zrv::core::InstrumentNoteClipEvent>(
        zrv::core_test::core()->getInstrumentNoteClipEventClass());
    report(msg::kStartOverdub, {b(0.5), o(clip.get())});
    report(msg::kNoteStart, {i(msg::kLauncherMode), b(0.5), i(60), i(0), i(60), f(0.75)});
    report(msg::kNoteEnd, {i(msg::kLauncherMode), b(1), i(60), f(0.5)});
    // There is no flush in this test. The stop brings the waiting notes out ahead of itself and
    // then closes the step.
    report(msg::kStopOverdub, {b(1.5)});
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "start_undoable_recording()", "start_launcher_clip_overdubbing(0.5,obj)",
                          "start_instrument_note(launcher,0.5,60,0,60,0.75)", "end_instrument_note(launcher,1,60,0.5)",
                          "stop_launcher_clip_overdubbing(1.5)", "stop_undoable_recording()"}));
    // The overdub was the only activity, so nothing of it remains and the slot take below opens an
    // undoable step of its own.
    EXPECT_EQ(recorderObject->getBuffer(), nullptr);

    report(msg::kStartInstrumentSlot, {b(4), o(nullptr)});
    report(msg::kNoteStart, {i(msg::kLauncherMode), b(0), i(62), i(0), i(62), f(1)});
    report(msg::kSlotDuration, {b(1)});
    report(msg::kNoteEnd, {i(msg::kLauncherMode), b(1), i(62), f(0.5)});
    // Replaces the duration of 1 reported before. Though the first duration came between the
    // note's start and end, the one that is sent follows both note lines.
    report(msg::kSlotDuration, {b(2)});
    report(msg::kStopInstrumentSlot, {b(6)});
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"start_undoable_recording()", "start_recording_instrument_slot(4,null)",
                                        "start_instrument_note(launcher,0,62,0,62,1)",
                                        "end_instrument_note(launcher,1,62,0.5)", "update_launcher_clip_duration(2)",
                                        "stop_recording_instrument_slot(6)", "stop_undoable_recording()"}));
}

TEST_F(TrackRecorderModel, DroppedClipAutomationSendsNothing)
{
    auto atom = makeVolume();
    report(msg::kStartClipAutomationWrite, {b(0), o(nullptr)});
    report(msg::kClipAutomationPoint, {o(atom.get()), b(0), d(0.1)});
    report(msg::kClipAutomationPoint, {o(atom.get()), b(1), d(0.9)});
    sent();
    // Unlike waiting notes, clip automation points still in the buffer are discarded by the stop.
    // To keep them, a flush has to come before it.
    report(msg::kStopClipAutomationWrite, {b(2)});
    EXPECT_EQ(sent(),
              (std::vector<std::string>{"stop_launcher_clip_automation_write(2)", "stop_undoable_recording()"}));
}

TEST_F(TrackRecorderModel, BadReportsAreRefusedWithoutLosingTheRecording)
{
    report(msg::kStartRecording, {b(0)});
    sent();
    // An unknown id, an unknown mode, a short pack, an end of nothing.
    report(msg::kNoteLength, {i(msg::kArrangementMode), i(99), b(1)});
    report(msg::kNoteStart, {i(5), b(1), i(1), i(0), i(1), f(1)});
    // The pack ends after the mode. The missing values must be noticed, not read as if they were
    // there.
    report(msg::kNoteStart, {i(msg::kArrangementMode)});
    report(msg::kNoteEnd, {i(msg::kArrangementMode), b(1), i(42), f(0.5)});
    report(18, {});
    report(1000, {});
    // Flushing before the check shows that the refused reports were not merely waiting in the
    // buffer.
    flush();
    EXPECT_TRUE(sent().empty());
    // The recording opened at the top still closes in the normal way, along with its undoable
    // step.
    report(msg::kStopRecording, {b(1)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"stop_recording(1)", "stop_undoable_recording()"}));
}

TEST_F(TrackRecorderModel, AReportWithoutAClientIsDropped)
{
    // Without a lookup the recorder finds no client to send to. The report is then dropped before
    // a buffer is made, so no half-open recording is left behind.
    ostrel::core::setChangeRecorderLookup(nullptr);
    report(msg::kStartRecording, {b(0)});
    EXPECT_EQ(recorderObject->getBuffer(), nullptr);
    EXPECT_TRUE(recorder.entries.empty());
}

// The buffer alone: note expressions thinned like automation, unknown mode.
TEST(TrackRecorderBufferPoints, PointsThinAndNaNCountsAsEqual)
{
    struct Case {
        std::vector<zrv::core::BeatValue> in;
        std::vector<zrv::core::BeatValue> out;
    };
    // NaN is not equal to itself, so a plain comparison would see a change at every point and thin
    // nothing. Here three NaN points count as flat and become two, at beats 0 and 2.
    const double nan = std::nan("");
    const Case cases[] = {
        {{{0, 0.5}, {1, 0.5}, {2, 0.5}, {3, 0.7}}, {{0, 0.5}, {2, 0.5}, {3, 0.7}}},
        {{{0, 0.5}, {1, 0.5}}, {{0, 0.5}, {1, 0.5}}},
        {{{0, 1}, {1, 2}, {2, 3}}, {{0, 1}, {1, 2}, {2, 3}}},
        {{{0, nan}, {1, nan}, {2, nan}}, {{0, nan}, {2, nan}}},
    };
    for (const Case& c : cases) {
        std::vector<zrv::core::BeatValue> points;
        // Points are added one at a time, as they would arrive, and the thinning happens within
        // the vector on the way.
        for (const auto& p : c.in)
            zrv::core::addBeatValuePoint(points, p.beats, p.value);
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(points.size(), c.out.size());
        // Compares the beats alone. The values cannot be compared for equality, since the expected
        // NaN would never match.
        for (size_t k = 0; k < points.size(); ++k)
            EXPECT_EQ(points[k].beats, c.out[k].beats) << k;
    }
}

} // namespace
