// The document, track, mixer and launcher model through the link: the
// stand-in peer serves testing/data/document-model.json (one object of each
// concrete class, optional members left out) from the peer side of the
// schema; the engine mirrors it in its own classes with the defaults
// filled, writes it back equal, refuses changes of members fixed at
// creation and narrow values out of range at the link's edge, and records
// its own changes as the attributes' coalescing says.

#include "engine/model/core/tests/CoreLinkFixture.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/sampling/SharedOnsetTimelines.h"
#include "engine/model/core/track/MixerModule.h"
#include "engine/model/core/track/PermanentAutomationLane.h"
#include "engine/model/core/track/PreviewNotePlayer.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackFeedback.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "zorva_core/ChannelTrackMixerModule.h"
#include "zorva_core/EditorSelectionUndoSnapshotState.h"
#include "zorva_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "zorva_core/NamedKey.h"
#include "zorva_core/SliceToDeviceOperation.h"
#include "zorva_core/TimeSelectionUndoSnapshotState.h"
#include "zorva_core/VolumeValueAtom.h"
#include "zorva_core_test/TestHolder.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/NullProtocolValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core_test::TestHolder;
using zrv::core_test::link::MirrorLink;
namespace build = standin::build;
namespace proto = ostrel::protocol;

// Object ids of the served document.
constexpr int32_t kDocument = 3, kGroup = 5, kMaster = 6, kMainTrack = 26, kMainMixer = 37;
// These are object ids inside the served document, not positions in the test holder. The device
// operation is id 73 here, yet the tests fetch it from the holder at position 16, so the two kinds
// of number must not be mixed.
constexpr int32_t kTimeSelection = 62, kEditorSelection = 64, kDeviceOperation = 73;
constexpr int32_t kBeatAction = 60, kClip = 2;
// Member ids.
constexpr int32_t kMetronomeMember = 401, kMasterTrack = 1248, kMixer = 357, kSliceSettings = 4778;
constexpr int32_t kClipMember = 1310, kSnapshotState = 10656, kPitchBendUp = 4803, kFilterNoteChannel = 9941;
constexpr int32_t kMaxSlices = 4786, kSolo = 424, kIsAssigningPreset = 5340, kSoloAsCue = 4896;
constexpr int32_t kQueuedOnEngine = 6733;

std::string documentModel() { return zrv::core_test::link::fileText(VANTOR_DOCUMENTS_DIR "/document-model.json"); }

// The served objects, as the engine holds them.
struct Mirror {
    // A root of another class, or a holder with another object count, leaves the four model
    // pointers null, so a caller can build a Mirror at any moment and test a pointer first.
    explicit Mirror(ModelObject* root) : holder(dynamic_cast<TestHolder*>(root))
    {
        // The tests address holder positions up to 16, so 17 objects have to be there. Adding or
        // removing an object in the served file means changing this count and the positions used
        // below.
        if (!holder || holder->getObjectCount() != 17)
            return;
        document = dynamic_cast<zrv::core::ZorvaDocument*>(holder->getObject(1));
        group = dynamic_cast<zrv::core::TrackGroup*>(document->getTrackGroup());
        master = dynamic_cast<zrv::core::Track*>(group->getMasterTrack());
        // main is assigned last. A non-null main therefore means that the count matched and that
        // the document and its group were reached.
        main = dynamic_cast<zrv::core::Track*>(group->getOwnedMainTrack(0));
    }
    template <typename T>
    T* held(uint64_t index) const
    {
        // The index is a position in the holder, and an object of another class comes back as
        // null, which is why callers check the result before use.
        return dynamic_cast<T*>(holder->getObject(index));
    }

    TestHolder* holder;
    zrv::core::ZorvaDocument* document = nullptr;
    zrv::core::TrackGroup* group = nullptr;
    zrv::core::Track* master = nullptr;
    zrv::core::Track* main = nullptr;
};

class TracksLink : public MirrorLink<Mirror, &Mirror::main> {
protected:
    void SetUp() override { serve(documentModel()); }
};

TEST_F(TracksLink, TheDocumentIsMirroredInItsOwnClassesAndWrittenBackWithTheDefaultsFilled)
{
    // A failed ASSERT inside this lambda leaves only the lambda, so the JSON comparisons after it
    // still run and can report more.
    onMirror([](const Mirror& m) {
        ASSERT_NE(m.document, nullptr);
        EXPECT_NE(m.document->getMetronome(), nullptr);
        ASSERT_NE(m.master, nullptr);
        // The same track is reached in two ways, as track 0 of the group and as its first owned
        // main track; comparing pointers shows that both lead to one object.
        EXPECT_EQ(m.group->getTrack(0), m.main);
        EXPECT_EQ(m.main->getParent(), m.group);
        EXPECT_TRUE(m.main->getArm());
        auto* mixer = dynamic_cast<zrv::core::ChannelTrackMixerModule*>(m.main->getMixer());
        ASSERT_NE(mixer, nullptr) << "the channel-track mixer in its engine class";
        ASSERT_EQ(mixer->getSendCount(), 1u);
        auto* send = dynamic_cast<zrv::core::SendModule*>(mixer->getSend(0));
        ASSERT_NE(send, nullptr);
        // The send refers to its channel by id in the served text. Pointer equality proves that
        // the reference was resolved to the existing master track and not to a second one.
        EXPECT_EQ(send->getChannelToSendTo(), m.master);
        EXPECT_TRUE(send->getIsActive());
        ASSERT_EQ(m.main->getAutomationLaneCount(), 1u);
        auto* lane = dynamic_cast<zrv::core::PermanentAutomationLane*>(m.main->getAutomationLane(0));
        ASSERT_NE(lane, nullptr);
        // The lane belongs to the main track but drives the volume of the master, so this
        // reference crosses from one track to another.
        EXPECT_EQ(lane->getValueAtom(), m.master->getMixer()->getVolume());
        EXPECT_TRUE(lane->getIsEnabled());
        EXPECT_NE(dynamic_cast<zrv::core::PreviewNotePlayer*>(m.main->getPreviewNotePlayer()), nullptr);
        EXPECT_NE(dynamic_cast<zrv::core::TrackFeedback*>(m.main->getTrackFeedback()), nullptr);
        auto* action = dynamic_cast<zrv::core::LaunchClipQuantizedQueuedMatrixAction*>(m.main->getQueuedMatrixAction());
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->getClip(), m.holder->getObject(0));
        auto* key = m.held<zrv::core::NamedKey>(2);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->getKey(), 36);
        EXPECT_EQ(key->getName().toStdString(), "Kick");
        auto* editor = m.held<zrv::core::EditorSelectionUndoSnapshotState>(9);
        ASSERT_NE(editor, nullptr);
        // The editor snapshot at position 9 does not hold a snapshot of its own: it points at the
        // one that the holder lists at position 7.
        EXPECT_EQ(editor->getEventOrTimeSelectionSnapshotState(), m.holder->getObject(7));
        auto* onsets = m.held<zrv::core::SharedOnsetTimelines>(12);
        ASSERT_NE(onsets, nullptr);
        EXPECT_EQ(onsets->getTimelineCount(), 1u);
        auto* op = m.held<zrv::core::SliceToDeviceOperation>(16);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->getMaxSlicesToCreate(), 128);
        EXPECT_EQ(op->getCannotSliceReason().toStdString(), "No audio");
    });
    // Equality of the two texts would also hold if both sides left a default out, so the loop
    // below looks for each filled member by its key and value in the engine's text.
    const std::string engine = engineJSON();
    EXPECT_EQ(engine, mPeer->mirror().json());
    for (const char* filled :
         {"\"launch_quantization(3035)\" : 5", "\"clip_launcher_post_recording_action_time(6159)\" : 4.0",
          "\"compensate_latency_for_audio_recording(4941)\" : true", "\"auto_monitor(2727)\" : true",
          "\"pitch_bend_range_up(4803)\" : 2", "\"pitch_bend_range_down(4804)\" : -2",
          "\"default_note_length(4980)\" : -1.0", "\"default_note_on_velocity(4981)\" : -1.0",
          "\"track_type(2343)\" : 0", "\"filter_note_channel(9941)\" : -1", "\"slice_mode(10729)\" : 1001",
          "\"slice_mode(4390)\" : 6", "\"max_slices_to_create(4786)\" : 128"})
        EXPECT_NE(engine.find(filled), std::string::npos) << filled << "\n" << engine;
}

// A change of a member fixed at creation, or a narrow value out of range,
// is refused at the link's edge on one line each; nothing is stored and the
// link goes on.
TEST_F(TracksLink, FixedMembersAndValuesOutOfRangeAreRefusedAtTheEdge)
{
    // The line is a piece of text that the report must contain, not the full report. The requests
    // are held by the table, so they live until the test ends.
    struct Case {
        const char* name;
        SmartPtr<proto::Request> request;
        const char* line;
    };
    // The first seven rows try to replace a member fixed at creation, with null or with another
    // object. The last three send a number out of range and look for that number in the report; 16
    // and 129 are one past 15 and 128, which reading accepts.
    const std::vector<Case> cases = {
        {"metronome to null", build::pointerToNull(kDocument, kMetronomeMember),
         "The metronome member is not changed by the user interface"},
        {"metronome to another", build::pointerToObject(kDocument, kMetronomeMember, kClip),
         "The metronome member is not changed by the user interface"},
        {"master track", build::pointerToObject(kGroup, kMasterTrack, kMainTrack),
         "The master_track member is not changed by the user interface"},
        {"a track's mixer", build::pointerToNull(kMaster, kMixer),
         "The mixer member is not changed by the user interface"},
        {"a slice operation's settings", build::pointerToNull(kDeviceOperation, kSliceSettings),
         "The slice_settings member is not changed by the user interface"},
        {"a launch action's clip", build::pointerToNull(kBeatAction, kClipMember),
         "The clip member is not changed by the user interface"},
        {"a snapshot's selection", build::pointerToObject(kEditorSelection, kSnapshotState, kTimeSelection),
         "The event_or_time_selection_snapshot_state member is not changed by the user interface"},
        {"pitch-bend up 25", build::attribute<proto::Int32ValueChangeRequest>(kMaster, kPitchBendUp, 25), "25"},
        {"filter channel 16", build::attribute<proto::Int32ValueChangeRequest>(kMaster, kFilterNoteChannel, 16), "16"},
        {"129 slices", build::attribute<proto::Int32ValueChangeRequest>(kDeviceOperation, kMaxSlices, 129), "129"},
    };
    // The capture has to start before the first request goes out, or the early refusals would be
    // missing from the line count.
    const zrv::core_test::link::StderrFile reports;
    for (const Case& c : cases)
        ASSERT_TRUE(mPeer->sendUnapplied(c.request.get())) << c.name;
    // A change that the mixer takes applies after the refused ones.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::BoolValueChangeRequest>(kMainMixer, kSolo, true).get()));
    // The solo change is sent after every refused request, so once the engine shows it, the
    // refusals have been dealt with too. Reading the report before this wait could find fewer
    // lines.
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        // The mirror is built anew on each check of the condition, and main is tested first
        // because it stays null when the root does not match.
        const Mirror m(root);
        return m.main && m.main->getMixer()->getSolo();
    }));
    const std::string text = reports.text();
    // The first two rows expect the same text, so searching alone could not tell one refusal from
    // two. The count of ten lines for ten cases does.
    EXPECT_EQ(modeltests::lineCount(text), cases.size()) << text;
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_FALSE(mClient->isClosing());
    // The refused requests must leave no trace: the pointers are still set and the three numbers
    // still have their defaults, 2, -1 and 128.
    onMirror([](const Mirror& m) {
        EXPECT_NE(m.document->getMetronome(), nullptr);
        EXPECT_NE(m.master->getMixer(), nullptr);
        EXPECT_EQ(m.master->getPitchBendRangeUp(), 2);
        EXPECT_EQ(m.master->getFilterNoteChannel(), -1);
        EXPECT_EQ(m.held<zrv::core::SliceToDeviceOperation>(16)->getMaxSlicesToCreate(), 128);
    });
    // The accepted solo change is in both texts by now, and a refused value stored on either side
    // alone would make them differ.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// Two recorded changes of a preset-assigning flag arrive as two, in order;
// two of solo_as_cue as the last one; a queued launch without a clip
// carries null.
TEST_F(TracksLink, TheEnginesChangesArriveAsTheirCoalescingSays)
{
    // Both flags go to true and back to false, so their end values say nothing about what was
    // recorded. Only the requests that reach the peer show the difference in coalescing.
    onMirror([](const Mirror& m) {
        m.document->setIsAssigningPreset(true);
        m.document->setIsAssigningPreset(false);
        m.document->setSoloAsCue(true);
        m.document->setSoloAsCue(false);
        m.main->queuedOnEngine(nullptr);
    });
    // Three requests are expected from four setter calls: two for the preset flag and one for
    // solo_as_cue.
    const auto changes = received<proto::BoolValueChangeRequest>(3);
    std::vector<std::pair<int32_t, bool>> seen;
    for (const auto& change : changes)
        seen.emplace_back(change->getPropertyId(), change->getValue());
    // Everything that is not the preset flag lands in cue. A change of some other member would
    // then show up there with its own id and break the comparison. The order between the two flags
    // is left unchecked.
    std::vector<std::pair<int32_t, bool>> preset, cue;
    for (const auto& s : seen)
        (s.first == kIsAssigningPreset ? preset : cue).push_back(s);
    EXPECT_EQ(preset, (std::vector<std::pair<int32_t, bool>>{{kIsAssigningPreset, true}, {kIsAssigningPreset, false}}));
    EXPECT_EQ(cue, (std::vector<std::pair<int32_t, bool>>{{kSoloAsCue, false}}));

    const auto calls = received<proto::InvokeOperationRequest>(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getOperationId(), kQueuedOnEngine);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), kMainTrack);
    ASSERT_EQ(calls[0]->getArgumentCount(), 1u);
    // The missing clip travels as an explicit null value, so the call still has its one argument;
    // an argument list left empty would fail the count above.
    EXPECT_NE(dynamic_cast<proto::NullProtocolValue*>(calls[0]->getArgument(0)), nullptr);
    // The requests having arrived does not mean that both models have settled, so both texts are
    // taken again on each try until they agree.
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
}

} // namespace
