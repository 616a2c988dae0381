// The document, track, mixer and launcher model: the defaults and refusals
// of reading, the classes that refuse instances, and what the engine classes
// of the mixer, the send, the preview player, the parameter container and
// the permanent lane post to their nodes, with recording nodes on a real
// node manager.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/GoldenBytes.h"
#include "engine/model/core/tests/TrackDocuments.h"
#include "engine/model/core/tests/model/TestNodes.h"

#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/track/MidiParameterContainer.h"
#include "engine/model/core/track/MixerModule.h"
#include "engine/model/core/track/PendingOperations.h"
#include "engine/model/core/track/PermanentAutomationLane.h"
#include "engine/model/core/track/PreviewNotePlayer.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "engine/nodes/sequencing/TrackSequencer.h"

#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "zorva_core/ArrangementAutomationTimelineClass.h"
#include "zorva_core/AutomationLaneClass.h"
#include "zorva_core/ChannelClass.h"
#include "zorva_core/ChannelTrackMixerModule.h"
#include "zorva_core/ClipLauncherPostRecordingAction.h"
#include "zorva_core/EditorLayerClass.h"
#include "zorva_core/EventSelectionUndoSnapshotState.h"
#include "zorva_core/LaunchClipQueuedMatrixActionClass.h"
#include "zorva_core/LaunchQuantization.h"
#include "zorva_core/MidiParameterAtomClass.h"
#include "zorva_core/MixerModuleClass.h"
#include "zorva_core/NoteEditorLayerClass.h"
#include "zorva_core/QuantizeGridSubdivision.h"
#include "zorva_core/QueuedMatrixActionClass.h"
#include "zorva_core/SendModuleClass.h"
#include "zorva_core/SharedTimelinesClass.h"
#include "zorva_core/SliceInPlaceMode.h"
#include "zorva_core/SliceInPlaceSettings.h"
#include "zorva_core/SliceSourceMode.h"
#include "zorva_core/SliceToDeviceMode.h"
#include "zorva_core/SliceToDeviceOperation.h"
#include "zorva_core/SliceToDeviceSettings.h"
#include "zorva_core/TimeSelectionUndoSnapshotState.h"
#include "zorva_core/TrackOrTrackGroupClass.h"
#include "zorva_core/TrackType.h"
#include "zorva_core/VolumeValueAtomClass.h"
#include "zorva_core_test/TestHolder.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"

#include "base/core/system/UUID.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core_test::core;
using zrv::core_test::golden;
using zrv::core_test::hexOf;
using zrv::core_test::documents::NodeFixture;
using zrv::core_test::documents::readAs;
using zrv::core_test::documents::readFailure;
using zrv::core_test::documents::RecordingNode;
using zrv::core_test::documents::Seen;
using zrv::core_test::link::DocumentText;

// The bounce options' members that have no default.
const std::string kBounceOptions = R"js("bounce_point(4772)" : 2, "bit_depth(7113)" : 1)js";

// The strict rows of the refusal table use these options, since there a missing required member
// must be reported. The other rows read with ALL_PROPERTIES.
ostrel::core::ReadOptions* const kStrict = ostrel::core::ReadOptions::DEFAULT;

// A document with its track group, whose master track is a track; members
// go after the required ones.
std::string documentText(const std::string& members = "")
{
    // The builder nests by call order: each begin needs its own end, and a key must come right
    // before the value it names.
    DocumentText doc;
    doc.begin("zorva_core.zorva_document(46)");
    doc.key("track_group(1245)").begin("zorva_core.track_group(477)");
    // The raw string stops after the opening quote of the value, so the closing quote has to be
    // added by hand after the track id.
    doc.members(std::string(R"js("track_id(2641)" : ")js") + zrv::core_test::link::kTrackId + "\"");
    doc.key("master_track(1248)");
    zrv::core_test::link::track(doc);
    doc.key("master_arrangement(88)");
    zrv::core_test::link::emptyArrangement(doc);
    // This closes the track group. The lists and extra members that follow belong to the document,
    // so they must come after it.
    doc.end();
    for (const char* list :
         {"control_script_note_sources(92)", "per_user_engine_settings(2747)", "recorded_file_name_providers(4717)"}) {
        doc.key(list).openList();
        doc.closeList();
    }
    if (!members.empty())
        doc.members(members);
    doc.end();
    return doc.text();
}

// The members are added to an otherwise complete track, so a test that reads this text sees the
// effect of its own member alone.
std::string trackText(const std::string& members = "")
{
    DocumentText doc;
    zrv::core_test::link::track(doc, members);
    return doc.text();
}

std::string objectText(const std::string& cls, const std::string& members = "")
{
    // The outer object takes number 1, so an object nested in the members needs another one, as
    // the bounce options below do with 2.
    return zrv::core_test::documents::object(cls, 1, members);
}

// A holder of a track and a send to it.
std::string holderWithSend(const std::string& sendMembers = "")
{
    // The order of the list matters to the callers: the track is object 0 and the send is object
    // 1.
    DocumentText doc;
    doc.begin("zorva_core_test.test_holder(9030)");
    doc.key("objects(9031)").openList();
    // The track has to be written first, because the send names its channel by the id returned
    // here.
    const int32_t channel = zrv::core_test::link::track(doc);
    zrv::core_test::link::sendModule(doc, channel, sendMembers);
    doc.closeList();
    doc.end();
    return doc.text();
}

// --- reading --------------------------------------------------------------

TEST(Tracks, TheDocumentPublishesItsPostRecordingActionToTheTrackSequencers)
{
    const auto document = readAs<zrv::core::ZorvaDocument>(documentText());
    ASSERT_NE(document, nullptr);
    using Seq = zrv::core::TrackSequencerProcessor;
    // Applying the action hands over the time as well: the sequencer shows 4.0, the document's
    // default, although only the action was applied.
    document->applyClipLauncherPostRecordingAction(zrv::core::ClipLauncherPostRecordingAction::play_random());
    EXPECT_EQ(Seq::postRecordingAction(), 6);
    EXPECT_EQ(Seq::postRecordingActionTime(), 4.0);
    // The reverse holds too. A new time is published together with the current action, which
    // therefore stays at 6.
    document->applyClipLauncherPostRecordingActionTime(2.5);
    EXPECT_EQ(Seq::postRecordingAction(), 6);
    EXPECT_EQ(Seq::postRecordingActionTime(), 2.5);
    // A null action is published as 0, the same value id that a document has when the member is
    // left out.
    document->applyClipLauncherPostRecordingAction(nullptr);
    EXPECT_EQ(Seq::postRecordingAction(), 0);
    // The published pair is static and outlives the document, so it is put back to zero here;
    // otherwise later tests in the same process would start from an action or time set by this
    // one.
    Seq::setPostRecordingAction(0, 0.0);
}

TEST(Tracks, MembersLeftOutOfTheDataTakeTheirDefaults)
{
    // The text carries only the required members, so each value checked below, apart from the
    // track id, was filled in by reading.
    const auto document = readAs<zrv::core::ZorvaDocument>(documentText());
    ASSERT_NE(document, nullptr);
    // Enumeration values are shared objects, so the pointer comparison checks which constant was
    // chosen, and the next line pins the number it is stored under.
    EXPECT_EQ(document->getLaunchQuantization(), zrv::core::LaunchQuantization::bar());
    EXPECT_EQ(document->getLaunchQuantization()->getValueId(), 5);
    EXPECT_EQ(document->getClipLauncherPostRecordingActionTime(), 4.0);
    EXPECT_EQ(document->getClipLauncherPostRecordingAction()->getValueId(), 0);
    EXPECT_TRUE(document->getCompensateLatencyForAudioRecording());
    EXPECT_FALSE(document->getSoloAsCue());
    EXPECT_EQ(document->getProjectDirPath().length(), 0);
    // An optional object member has no default object: left out, it reads as null, unlike the
    // project path, which reads as an empty string.
    EXPECT_EQ(document->getMetronome(), nullptr);

    auto* group = dynamic_cast<zrv::core::TrackGroup*>(document->getTrackGroup());
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->getIsInstrumentNoteEditorLayer());
    EXPECT_FALSE(group->getIsAudioNoteEditorLayer());
    auto* track = dynamic_cast<zrv::core::Track*>(group->getMasterTrack());
    ASSERT_NE(track, nullptr);
    EXPECT_FALSE(track->getArm());
    EXPECT_FALSE(track->getMonitor());
    // Monitoring by hand starts off while the automatic one starts on. The node test below relies
    // on this pair to tell which applies are changes.
    EXPECT_TRUE(track->getAutoMonitor());
    EXPECT_FALSE(track->getIsFrozen());
    EXPECT_TRUE(track->getIsArrangementActive());
    EXPECT_TRUE(track->getConvertPitchBendToPitchExpressions());
    EXPECT_EQ(track->getPitchBendRangeUp(), 2);
    EXPECT_EQ(track->getPitchBendRangeDown(), -2);
    EXPECT_EQ(track->getDefaultNoteLength(), -1.0);
    EXPECT_EQ(track->getDefaultNoteOnVelocity(), -1.0);
    EXPECT_EQ(track->getTrackSequencerDelay(), 0);
    EXPECT_EQ(track->getTrackType(), zrv::core::TrackType::instrument());
    // The channel's members.
    EXPECT_TRUE(track->getActive());
    EXPECT_EQ(track->getCompensationLatencyInSamples(), 0);
    EXPECT_EQ(track->getFilterNoteChannel(), -1);
    EXPECT_EQ(track->getOverrideNoteChannel(), 0);
    // The track id is the one value here that comes from the text, as it is required and has no
    // default.
    EXPECT_EQ(track->getTrackId().toString().toStdString(), zrv::core_test::link::kTrackId);

    auto* mixer = dynamic_cast<zrv::core::TrackMixerModule*>(track->getMixer());
    ASSERT_NE(mixer, nullptr);
    EXPECT_FALSE(mixer->getSolo());
    EXPECT_EQ(mixer->getOutputAlignmentCompensationDelay(), 0);
    // The parent is not written in the text; reading sets it when the mixer is attached to its
    // track.
    EXPECT_EQ(mixer->getParent(), track);
    EXPECT_NE(dynamic_cast<zrv::core::MidiParameterContainer*>(track->getMidiParameterContainer()), nullptr);
}

TEST(Tracks, NewSlicingAndSendObjectsStartFromTheirDefaults)
{
    // The bounce options are given in full because their two members have no default to fall back
    // on; everything else in the settings is left out on purpose.
    const auto settings = readAs<zrv::core::SliceToDeviceSettings>(
        objectText("zorva_core.slice_to_device_settings(900)",
                   R"js("bounce_options(4776)" : )js" +
                       zrv::core_test::documents::object("zorva_core.bounce_options(1194)", 2, kBounceOptions)));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->getSliceMode(), zrv::core::SliceToDeviceMode::eighth_note());
    // The two slicing enumerations number their values separately. An eighth is 6 here but 8 in
    // the in-place mode below, so an id from one must not be used with the other.
    EXPECT_EQ(settings->getSliceMode()->getValueId(), 6);
    EXPECT_EQ(settings->getSliceSourceMode()->getValueId(), 0);
    const auto inPlace =
        readAs<zrv::core::SliceInPlaceSettings>(objectText("zorva_core.slice_in_place_settings(3541)"));
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->getSliceMode(), zrv::core::SliceInPlaceMode::eighth());
    EXPECT_EQ(inPlace->getSliceMode()->getValueId(), 8);
    EXPECT_EQ(inPlace->getGridSubdivision()->getValueId(), 1);

    // The operation needs settings, which in turn need bounce options. The builder handles the two
    // levels of nesting and numbers the objects itself.
    DocumentText doc;
    const int32_t operation = doc.begin("zorva_core.slice_to_device_operation(1195)");
    doc.key("slice_settings(4778)").begin("zorva_core.slice_to_device_settings(900)");
    doc.key("bounce_options(4776)").begin("zorva_core.bounce_options(1194)");
    doc.members(kBounceOptions);
    doc.end();
    doc.end();
    doc.end();
    // Ids are handed out in the order of the begin calls, so the outermost object, begun first,
    // has to be 1.
    ASSERT_EQ(operation, 1);
    const auto op = readAs<zrv::core::SliceToDeviceOperation>(doc.text());
    ASSERT_NE(op, nullptr);
    EXPECT_TRUE(op->getShouldLimitNumberOfSlicesCreated());
    EXPECT_EQ(op->getMaxSlicesToCreate(), 128);
    EXPECT_EQ(op->getNumSlicesCreated(), 0);
    // A fresh operation cannot slice yet and gives an empty reason, so an empty reason does not
    // mean that slicing is possible.
    EXPECT_FALSE(op->getCanSlice());
    EXPECT_EQ(op->getCannotSliceReason().length(), 0);

    const auto holder = readAs<zrv::core_test::TestHolder>(holderWithSend());
    ASSERT_NE(holder, nullptr);
    auto* send = dynamic_cast<zrv::core::SendModule*>(holder->getObject(1));
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->getPreFaderResult());
    EXPECT_TRUE(send->getIsActive());
    EXPECT_EQ(send->getOutputAlignmentCompensationDelay(), 0);
    EXPECT_EQ(send->getReturnTrackSummationPoint(), nullptr) << "a send without a return point is valid";
    // The send's channel must be the very object in the holder's first place, which shows that the
    // reference by id was resolved while reading.
    EXPECT_EQ(send->getChannelToSendTo(), holder->getObject(0));
}

// Values outside a member's range, nulls where none is allowed and missing
// required members are refused; the bounds themselves are kept.
TEST(Tracks, ReadingRefusesWhatTheTablesDoNotAllow)
{
    // A failure of "none" means that the text must be read without an error. Rows that name no
    // options use ALL_PROPERTIES, so a row about a missing member has to ask for kStrict.
    struct Case {
        const char* name;
        std::string json;
        const char* failure;
        ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES;
    };
    // The helpers take the number as text, so that a row decides exactly what stands in the JSON,
    // such as 4000.0 or -0.5.
    const auto postRecording = [](const char* time) {
        return documentText(std::string(R"js("clip_launcher_post_recording_action_time(6159)" : )js") + time);
    };
    const auto bendDown = [](const char* v) {
        return trackText(std::string(R"js("pitch_bend_range_down(4804)" : )js") + v);
    };
    const auto filter = [](const char* v) {
        return trackText(std::string(R"js("filter_note_channel(9941)" : )js") + v);
    };
    const auto slices = [](const char* v) {
        DocumentText doc;
        doc.begin("zorva_core.slice_to_device_operation(1195)");
        doc.key("slice_settings(4778)").begin("zorva_core.slice_to_device_settings(900)");
        doc.key("bounce_options(4776)").begin("zorva_core.bounce_options(1194)");
        doc.members(kBounceOptions);
        doc.end();
        doc.end();
        // The slice limit belongs to the operation, so it is written only after the bounce options
        // and the settings have both been closed.
        doc.members(std::string(R"js("max_slices_to_create(4786)" : )js") + v);
        doc.end();
        return doc.text();
    };
    // The member is cut out by its length: 21 characters for the key, the colon and the two
    // quotes, 36 for the id, and 2 for the separator after it, 59 in all. Another id length or
    // spacing in the builder would cut in the wrong place, and a key that is not found makes
    // replace throw.
    std::string withoutTrackId = trackText();
    withoutTrackId.replace(withoutTrackId.find(R"js("track_id(2641)")js"),
                           std::string(R"js("track_id(2641)" : "")js").size() + 36 + 2, "");
    // Most ranges are tested on both sides of a bound. For pitch-bend down, -24 and -1 are read
    // while -25 and 0 are refused, so zero is not a valid downward range. The filter channel takes
    // -1 to 15, but -2 and 16 fail. When a bound changes, the accepted and the refused row have to
    // move together.
    const std::vector<Case> cases = {
        {"post-recording time 4000.0", postRecording("4000.0"), "none"},
        {"post-recording time 0.0", postRecording("0.0"), "none"},
        {"post-recording time 4000.5", postRecording("4000.5"), "ValueOutOfRangeException"},
        {"post-recording time -0.5", postRecording("-0.5"), "ValueOutOfRangeException"},
        {"pitch-bend down -24", bendDown("-24"), "none"},
        {"pitch-bend down -1", bendDown("-1"), "none"},
        {"pitch-bend down -25", bendDown("-25"), "ValueOutOfRangeException"},
        {"pitch-bend down 0", bendDown("0"), "ValueOutOfRangeException"},
        {"pitch-bend up 25", trackText(R"js("pitch_bend_range_up(4803)" : 25)js"), "ValueOutOfRangeException"},
        {"filter channel -1", filter("-1"), "none"},
        {"filter channel 15", filter("15"), "none"},
        {"filter channel -2", filter("-2"), "ValueOutOfRangeException"},
        {"filter channel 16", filter("16"), "ValueOutOfRangeException"},
        {"override channel 16", trackText(R"js("override_note_channel(9942)" : 16)js"), "ValueOutOfRangeException"},
        {"128 slices", slices("128"), "none"},
        {"0 slices", slices("0"), "none"},
        {"129 slices", slices("129"), "ValueOutOfRangeException"},
        {"a track without track_id, strict", withoutTrackId,
         "MissingPropertyException: Required property track_id in class zorva_core.track not found.", kStrict},
        {"a track with a null mixer", trackText(R"js("mixer(357)" : null)js"), "NullValueNotAllowedException"},
        {"a send to no channel", objectText("zorva_core.send_module(636)", R"js("channel_to_send_to(3024)" : null)js"),
         "NullValueNotAllowedException"},
        {"a time selection without from_time, strict",
         objectText("zorva_core.time_selection_undo_snapshot_state(3505)", R"js("to_time(10650)" : 1.0)js"),
         "MissingPropertyException: Required property from_time in class zorva_core.time_selection_undo_snapshot_state "
         "not found.",
         kStrict},
    };
    // The comparison is with the whole failure text, so the strict rows also fix the wording of
    // the message, including the names of the member and the class.
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.json, c.options), c.failure) << c.name;
}

// The member id, not the key, names the member: the two kinds of selection
// snapshot carry their times under their own ids.
TEST(Tracks, SelectionTimesResolveToTheirOwnClasses)
{
    // Both classes use the keys from_time and to_time, but the ids differ: 10649 and 10650 here,
    // 10651 and 10652 for the event selection. Different values in the two objects make a mix-up
    // visible.
    const auto time = readAs<zrv::core::TimeSelectionUndoSnapshotState>(
        objectText("zorva_core.time_selection_undo_snapshot_state(3505)",
                   R"js("selected_items(10648)" : [], "from_time(10649)" : 1.5, "to_time(10650)" : 2.5)js"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->getFromTime(), 1.5);
    EXPECT_EQ(time->getToTime(), 2.5);
    const auto event = readAs<zrv::core::EventSelectionUndoSnapshotState>(
        objectText("zorva_core.event_selection_undo_snapshot_state(3506)",
                   R"js("selected_items(10648)" : [], "from_time(10651)" : -3.0, "to_time(10652)" : 4.0)js"));
    ASSERT_NE(event, nullptr);
    // Times below zero are kept as they are; no range applies to this -3.0.
    EXPECT_EQ(event->getFromTime(), -3.0);
    EXPECT_EQ(event->getToTime(), 4.0);
    // The other class's id is not a member of this one.
    EXPECT_NE(readFailure(objectText("zorva_core.time_selection_undo_snapshot_state(3505)",
                                     R"js("from_time(10651)" : 1.0, "to_time(10650)" : 2.0)js"),
                          kStrict),
              "none");
}

// The compact bytes of a send and the track it sends to, typed by hand from
// the ids of the tables: a slip of order or id that the shared schema hides
// on both sides shows here.
TEST(Tracks, TheCompactBytesOfASendAndItsTrackFollowTheTables)
{
    const auto holder = readAs<zrv::core_test::TestHolder>(holderWithSend());
    ASSERT_NE(holder, nullptr);
    std::vector<uint8_t> bytes;
    // The send is written on its own, without the holder, so the track it refers to has to travel
    // inside these bytes.
    holder->getObject(1)->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    // Both sides are turned into hex so that a mismatch prints readable text. A wanted change to
    // the order or the ids of these members needs a new golden file as well.
    EXPECT_EQ(hexOf(bytes), hexOf(golden("send_to_track.hex")));

    SmartPtr<ostrel::core::ModelObject> read;
    // Reading back the bytes just written proves that they are complete: the track comes out with
    // its id and with its default range of -2.
    core()->getSendModuleClass()->readObjectFromBytes(read, bytes, ostrel::core::ReadOptions::DEFAULT);
    auto* send = dynamic_cast<zrv::core::SendModule*>(read.get());
    ASSERT_NE(send, nullptr);
    auto* track = dynamic_cast<zrv::core::Track*>(send->getChannelToSendTo());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getTrackId().toString().toStdString(), zrv::core_test::link::kTrackId);
    EXPECT_EQ(track->getPitchBendRangeDown(), -2);
}

TEST(Tracks, AbstractClassesRefuseInstances)
{
    auto* c = core();
    // These classes only serve as bases for others. A new abstract class of this model belongs in
    // this list, so that an attempt to create one is refused as well.
    zrv::core_test::expectNoInstances({c->getChannelClass(), c->getTrackOrTrackGroupClass(), c->getMixerModuleClass(),
                                       c->getQueuedMatrixActionClass(), c->getLaunchClipQueuedMatrixActionClass(),
                                       c->getAutomationLaneClass(), c->getEditorLayerClass(),
                                       c->getNoteEditorLayerClass(), c->getSharedTimelinesClass()});
}

// --- node messages ----------------------------------------------------------

using TrackNodes = NodeFixture;

// Recorded float arguments are compared as raw bits. Going through an unsigned type keeps the
// upper half zero: -1.5f becomes 0xBFC00000, that is 3217031168, and not a negative number.
int64_t floatBits(float v) { return std::bit_cast<uint32_t>(v); }

// The mixer posts every applied value, changed or not; a value that arrives
// before the node only is stored.
TEST_F(TrackNodes, TheMixerAndTheSendPostEveryAppliedValue)
{
    DocumentText doc;
    zrv::core_test::link::mixerModule(doc, "zorva_core.track_mixer_module(171)");
    // The same text is read twice. This mixer gets no node, the second one gets a recording node,
    // so the two differ only in whether there is something to post to.
    auto* bare = readObject<zrv::core::TrackMixerModule>(doc.text(), nullptr);
    RecordingNode* node = nullptr;
    auto* mixer = readObject<zrv::core::TrackMixerModule>(doc.text(), &node);
    onModel([&] {
        bare->applySolo(true);
        // Without a node the apply must queue nothing, yet the value has to be stored, as the next
        // line checks.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        EXPECT_TRUE(bare->getSolo());
        mixer->applySolo(false); // unchanged: posted all the same
        mixer->applySolo(true);
        mixer->applyMutedBySoloInPlace(true);
        mixer->applyOutputAlignmentCompensationDelay(-64);
    });
    // The node sees its messages when a block runs, so they can be taken only after this call.
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 4u);
    // Each pair is a message id and its value, in the order of the applies. The ids do not follow
    // that order: solo is 1, muted by solo is 2 and the compensation delay is 0.
    const std::vector<std::pair<int32_t, int64_t>> expected = {{1, 0}, {1, 1}, {2, 1}, {0, -64}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].id, expected[i].first) << i;
        EXPECT_EQ(seen[i].count, 1) << i;
        // Narrowing to 32 bits recovers the sign: a slot holding 4294967232 and one holding -64
        // both compare equal to -64.
        EXPECT_EQ(static_cast<int32_t>(seen[i].values[0]), expected[i].second) << i;
    }
    EXPECT_EQ(seen[3].types[0], engine::Arguments::INT);

    RecordingNode* sendNode = nullptr;
    auto* holder = readObject<zrv::core_test::TestHolder>(holderWithSend(), nullptr);
    auto* send = static_cast<zrv::core::SendModule*>(holder->getObject(1));
    onModel([&] {
        // The send is read inside a holder and so has no node yet. It has to get one before the
        // applies, since an apply without a node posts nothing.
        sendNode = giveNode(send, new RecordingNode(send));
        send->applyPreFaderResult(false);
        send->applyIsActive(false); // reaches no message
        send->applyOutputAlignmentCompensationDelay(7);
    });
    block();
    const std::vector<Seen> sent = sendNode->take();
    // Three applies give two messages. The value false for the pre-fader result is already the
    // default and is posted all the same, while the active flag is not posted at all.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 0);
    EXPECT_EQ(sent[0].types[0], engine::Arguments::BOOL);
    EXPECT_EQ(sent[0].values[0], 0);
    // The numbering is the send's own: its delay is message 1, whereas the mixer's delay is
    // message 0.
    EXPECT_EQ(sent[1].id, 1);
    EXPECT_EQ(sent[1].values[0], 7);
}

// arm, monitor and auto_monitor are posted by the generated applies, on a
// change only.
TEST_F(TrackNodes, TheTracksRecordingStateIsPostedOnAChangeOnly)
{
    RecordingNode* node = nullptr;
    auto* track = readObject<zrv::core::Track>(trackText(), &node);
    onModel([&] {
        // Arm starts as false, so the first call is a change and the second is not. Auto monitor
        // starts as true, so applying false further down is a change. That makes two messages out
        // of four calls.
        track->applyArm(true);
        track->applyArm(true);
        track->applyMonitor(false); // unchanged
        track->applyAutoMonitor(false);
    });
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(seen[0].id), 0x400000F2u);
    EXPECT_EQ(seen[0].types[0], engine::Arguments::BOOL);
    EXPECT_EQ(seen[0].values[0], 1);
    // The low part 0xAA7 is 2727, the member id of auto_monitor, with bit 30 set on top of it. The
    // cast to unsigned lets the id be compared with the hex literal.
    EXPECT_EQ(static_cast<uint32_t>(seen[1].id), 0x40000AA7u);
    EXPECT_EQ(seen[1].values[0], 0);
}

// Sends and parameters join child container 0 of their owner's node at
// their index after the list insert and leave it before the list changes;
// remove all clears the container first, also when the list is empty.
// Without the owner's node only the list changes.
TEST_F(TrackNodes, SendsAndParametersFollowTheirListsInChildContainerZero)
{
    DocumentText doc;
    zrv::core_test::link::mixerModule(doc, "zorva_core.track_mixer_module(171)");
    auto* mixer = readObject<zrv::core::TrackMixerModule>(doc.text(), nullptr);
    // The empty list is given explicitly, so the container starts with no parameters and the
    // indices below count from 0.
    auto* container = readObject<zrv::core::MidiParameterContainer>(
        objectText("zorva_core.midi_parameter_container(677)", R"js("parameters(3068)" : [])js"), nullptr);
    std::vector<SmartPtr<zrv::core::SendModule>> sends;
    std::vector<SmartPtr<zrv::core::MidiParameterAtom>> parameters;
    zrv::core_test::TestContainerNode* mixerNode = nullptr;
    zrv::core_test::TestContainerNode* containerNode = nullptr;
    onModel([&] {
        // Three of each are made: number 2 serves the part without nodes, and 0 and 1 the part
        // with nodes, so neither part depends on what the other left behind.
        for (int i = 0; i < 3; ++i) {
            sends.push_back(modeltests::makeAs<zrv::core::SendModule>(core()->getSendModuleClass()));
            parameters.push_back(modeltests::makeAs<zrv::core::MidiParameterAtom>(core()->getMidiParameterAtomClass()));
        }
        // No node yet: the lists change, nothing is queued.
        mixer->insertSend(sends[2].get(), 0);
        container->insertParameter(parameters[2].get(), 0);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        // Both lists are emptied again before the owners get their nodes, so that list and child
        // container start out equal.
        mixer->removeSend(sends[2].get(), 0, false);
        container->removeParameter(parameters[2].get(), 0, false);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);

        // From here on the owners have nodes, so each change of a list must also reach child
        // container 0.
        mixerNode = giveNode(mixer, new zrv::core_test::TestContainerNode(mixer, "mixer"));
        containerNode = giveNode(container, new zrv::core_test::TestContainerNode(container, "parameters"));
        for (int i = 0; i < 2; ++i) {
            // Each child gets its node here, which gives the test known pointers to compare with
            // the children of the owner's node.
            giveNode(sends[i].get(), new RecordingNode(sends[i].get()));
            giveNode(parameters[i].get(), new RecordingNode(parameters[i].get()));
        }
        mixer->insertSend(sends[0].get(), 0);
        // Inserting at 0 again pushes the first send to index 1, so the order becomes 1, 0.
        // Appending instead would give 0, 1 and fail the checks below.
        mixer->insertSend(sends[1].get(), 0);
        container->insertParameter(parameters[0].get(), 0);
        container->insertParameter(parameters[1].get(), 0);
    });
    block();
    ASSERT_EQ(mixerNode->children().size(), 2u);
    EXPECT_EQ(mixerNode->children().at(0), sends[1]->getNode()) << "a send inserted at 0 is child 0";
    EXPECT_EQ(mixerNode->children().at(1), sends[0]->getNode());
    ASSERT_EQ(containerNode->children().size(), 2u);
    EXPECT_EQ(containerNode->children().at(0), parameters[1]->getNode());

    onModel([&] {
        // Index 0 now holds send 1, so the object and the index passed here must match. What stays
        // is send 0, which moves up to child 0.
        mixer->removeSend(sends[1].get(), 0, false);
        container->removeParameter(parameters[1].get(), 0, false);
        // The model's own list is already shorter here, before any block has run; the node's
        // children are checked only after the block.
        EXPECT_EQ(mixer->getSendCount(), 1u);
    });
    block();
    ASSERT_EQ(mixerNode->children().size(), 1u);
    EXPECT_EQ(mixerNode->children().at(0), sends[0]->getNode());
    ASSERT_EQ(containerNode->children().size(), 1u);
    EXPECT_EQ(containerNode->children().at(0), parameters[0]->getNode());

    onModel([&] {
        // The transaction stays open across the calls, so the operations can be counted while they
        // wait. Clearing a container is one operation, however many children it has.
        const engine::NodeManager::Transaction transaction(*mNodes);
        mixer->removeAllSends();
        container->removeAllParameters();
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 2u);
        EXPECT_EQ(mixer->getSendCount(), 0u);
        container->removeAllParameters(); // empty: the container is cleared again
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 3u);
    });
    block();
    // The sends themselves are still alive in the vector above, so an empty container proves that
    // the clear removed them, not that they were destroyed.
    EXPECT_TRUE(mixerNode->children().isEmpty()) << "the mixer node runs no send that is gone";
    EXPECT_TRUE(containerNode->children().isEmpty());
}

// Each call is one message, its id the operation's place and its arguments
// the parameters in order; note calls outside 16 channels by 128 keys are
// dropped with one report line per kind.
TEST_F(TrackNodes, ThePreviewPlayerSendsEachCallAndDropsNotesOutsideTheTables)
{
    RecordingNode* node = nullptr;
    auto* player = readObject<zrv::core::PreviewNotePlayer>(objectText("zorva_core.preview_note_player(513)"), &node);
    // This player has no node. Its one call below is valid, so it shows that a missing node leads
    // neither to a message nor to a report.
    auto* bare = readObject<zrv::core::PreviewNotePlayer>(objectText("zorva_core.preview_note_player(513)"), nullptr);
    const zrv::core_test::link::StderrFile reports;
    onModel([&] {
        // Each call uses its own channel, key and value, so that swapped arguments or a message
        // sent under another operation's id would show.
        player->doStartPlayingNote(0, 60, 0.75f);
        player->doStopPlayingNote(1, 61, 0.25f);
        // The range check is for notes only: 0xB0 is far above channel 15, but as the first of
        // three plain MIDI values it goes through.
        player->doSendMidi(0xB0, 7, 100);
        player->doUpdateNoteTranspose(2, 62, -1.5f);
        player->doUpdateNoteAmplitude(3, 63, 0.5f);
        player->doUpdateNotePan(4, 64, -0.5f);
        player->doUpdateNoteTimbre(5, 65, 0.125f);
        // Channel 15 and key 127 are the highest ones allowed, so this call must still arrive.
        player->doUpdateNotePressure(15, 127, 1.0f);
        // The next four calls go one step past each bound: channel 16 and -1, then key 128 and -1.
        // None of them may reach the node.
        player->doStartPlayingNote(16, 60, 1.0f);
        player->doStartPlayingNote(-1, 60, 1.0f);
        player->doUpdateNotePan(0, 128, 0.0f);
        player->doStopPlayingNote(0, -1, 0.0f);
        bare->doStartPlayingNote(0, 60, 1.0f);
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
    });
    block();
    const std::vector<Seen> seen = node->take();
    // Eight of the twelve calls on this player arrive, and since the dropped ones leave no gap,
    // the position in the list can be compared with the message id.
    ASSERT_EQ(seen.size(), 8u);
    // The three arrays are read in parallel by call number. The 0.0f at place 2 is only a filler,
    // because the MIDI call carries an integer there and is checked in its own branch.
    const float values[] = {0.75f, 0.25f, 0.0f, -1.5f, 0.5f, -0.5f, 0.125f, 1.0f};
    const int64_t channels[] = {0, 1, 0xB0, 2, 3, 4, 5, 15};
    const int64_t keys[] = {60, 61, 7, 62, 63, 64, 65, 127};
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Seen& s = seen[static_cast<size_t>(i)];
        EXPECT_EQ(s.id, i);
        // The count is asserted first because the checks after it read three argument slots.
        ASSERT_EQ(s.count, 3);
        EXPECT_EQ(s.types[0], engine::Arguments::INT);
        EXPECT_EQ(s.types[1], engine::Arguments::INT);
        EXPECT_EQ(s.values[0], channels[i]);
        EXPECT_EQ(s.values[1], keys[i]);
        if (i == 2) {
            EXPECT_EQ(s.types[2], engine::Arguments::INT) << "send MIDI carries three Int32 values";
            EXPECT_EQ(s.values[2], 100);
        } else {
            EXPECT_EQ(s.types[2], engine::Arguments::FLOAT);
            EXPECT_EQ(s.values[2], floatBits(values[i]));
        }
    }
    const std::string text = reports.text();
    // Four notes were dropped but only two lines appear: the first bad channel, 16, and the first
    // bad key, 128. The two calls with -1 come later and stay silent.
    EXPECT_EQ(modeltests::lineCount(text), 2u) << text;
    EXPECT_NE(text.find("channel 16 outside 0 to 15"), std::string::npos) << text;
    EXPECT_NE(text.find("key 128 outside 0 to 127"), std::string::npos) << text;
}

// The timeline and the value atom are posted on every apply, a cleared one
// as a null object pointer; the enable flag posts nothing.
TEST_F(TrackNodes, ThePermanentLanePostsItsTimelineAndValueAtomEveryTime)
{
    RecordingNode* node = nullptr;
    auto* lane =
        readObject<zrv::core::PermanentAutomationLane>(objectText("zorva_core.permanent_automation_lane(573)"), &node);
    SmartPtr<zrv::core::ArrangementAutomationTimeline> timeline;
    SmartPtr<zrv::core::ValueAtom> atom;
    RecordingNode* atomNode = nullptr;
    onModel([&] {
        EXPECT_TRUE(lane->getIsEnabled()) << "a new lane starts enabled";
        // The timeline is deliberately left without a node, while the atom is given one below, so
        // that both ways of finding the node for a message are covered.
        timeline = modeltests::makeAs<zrv::core::ArrangementAutomationTimeline>(
            core()->getArrangementAutomationTimelineClass());
        atom = modeltests::makeAs<zrv::core::ValueAtom>(core()->getVolumeValueAtomClass());
        atomNode = giveNode(atom.get(), new RecordingNode(atom.get()));
        // The same timeline is set twice and then cleared, which must give three messages. The
        // atom goes through the same steps, for six in all.
        lane->setArrangementTrackAutomationTimeline(timeline.get());
        lane->setArrangementTrackAutomationTimeline(timeline.get());
        lane->setArrangementTrackAutomationTimeline(nullptr);
        lane->setValueAtom(atom.get());
        lane->setValueAtom(atom.get());
        lane->setValueAtom(nullptr);
        lane->applyIsEnabled(false);
        // The null is stored in the model as well as posted, so the lane no longer refers to the
        // timeline.
        EXPECT_EQ(lane->getArrangementTrackAutomationTimeline(), nullptr);
    });
    block();
    const std::vector<Seen> seen = node->take();
    ASSERT_EQ(seen.size(), 6u);
    // Object arguments are recorded as addresses in a 64-bit slot, so the expected node pointers
    // are turned into the same form.
    const int64_t atomNodeBits = static_cast<int64_t>(reinterpret_cast<uintptr_t>(atomNode));
    // This must be checked before the address is taken. With a null node the expected value would
    // be 0, the same as for a cleared timeline, and the comparison would prove little.
    ASSERT_NE(timeline->getNode(), nullptr) << "made for the message";
    const int64_t timelineNodeBits = static_cast<int64_t>(reinterpret_cast<uintptr_t>(timeline->getNode()));
    // Id 0 stands for the timeline and id 1 for the value atom. In both groups the third entry is
    // 0, the null pointer posted by the clearing call.
    const std::vector<std::pair<int32_t, int64_t>> expected = {{0, timelineNodeBits}, {0, timelineNodeBits}, {0, 0},
                                                               {1, atomNodeBits},     {1, atomNodeBits},     {1, 0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].id, expected[i].first) << i;
        EXPECT_EQ(seen[i].types[0], engine::Arguments::OBJECT) << i;
        EXPECT_EQ(seen[i].values[0], expected[i].second) << i;
    }
    // The last references held by the test are dropped inside onModel, where the objects were
    // made, and not when the test body ends.
    onModel([&] {
        timeline = nullptr;
        atom = nullptr;
    });
}

// An operation still to be carried out notes its call once, while debug
// lines are on.
TEST(Tracks, PendingOperationsNoteTheirFirstCallWhileDebugLinesAreOn)
{
    // The flag belongs to the caller and remembers whether the operation has been noted. It must
    // still be false after the call made with debug lines off, or the next call would write
    // nothing.
    static std::atomic<bool> seen{false};
    const zrv::core_test::link::StderrFile reports;
    zrv::core::PendingOperations::called(seen, "track.some_operation"); // debug lines off: nothing
    // The switch is static and so shared by the whole process, which is why it is turned off again
    // before the report is read.
    zrv::core::PendingOperations::setDebugLines(true);
    zrv::core::PendingOperations::called(seen, "track.some_operation");
    // The flag has been set by the call before, so this one must stay silent; the count of one
    // line below depends on it.
    zrv::core::PendingOperations::called(seen, "track.some_operation");
    zrv::core::PendingOperations::setDebugLines(false);
    const std::string text = reports.text();
    EXPECT_EQ(modeltests::lineCount(text), 1u) << text;
    EXPECT_NE(text.find("track.some_operation is not carried out yet"), std::string::npos) << text;
}

} // namespace
