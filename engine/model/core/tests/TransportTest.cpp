// The transport, launcher-matrix, tonal-space, event and timeline model
// without the link: the sample document's defaults, the refusals of
// reading, the classes that refuse instances, the compact bytes of a
// transport and of a note clip's content against bytes typed from the
// tables, the Link component's start-stop message, and the Link shell's
// tempo request noting its first call.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/DocumentText.h"
#include "engine/model/core/tests/GoldenBytes.h"
#include "engine/model/core/tests/TransportDocuments.h"

#include "engine/model/core/events/AudioNoteClipEvent.h"
#include "engine/model/core/events/DecimalValueEvent.h"
#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/events/OnsetEvent.h"
#include "engine/model/core/events/TimeSignatureEvent.h"
#include "engine/model/core/timeline/AbsoluteClipAutomationTimeline.h"
#include "engine/model/core/timeline/AdditiveClipAutomationTimeline.h"
#include "engine/model/core/timeline/ArrangementAutomationTimeline.h"
#include "engine/model/core/timeline/ArrangementCueMarkerTimeline.h"
#include "engine/model/core/timeline/AudioNoteClipContentTimeline.h"
#include "engine/model/core/timeline/ClipCueMarkerTimeline.h"
#include "engine/model/core/timeline/InstrumentNoteClipContentTimeline.h"
#include "engine/model/core/timeline/NoteClipEventTimeline.h"
#include "engine/model/core/timeline/OnsetEventTimeline.h"
#include "engine/model/core/timeline/TimeSignatureTimeline.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/transport/AbletonLinkComponent.h"
#include "engine/model/core/transport/Groove.h"
#include "engine/model/core/transport/TimeSignatureValueAtom.h"
#include "engine/model/core/transport/Transport.h"
#include "zorva_core/AbletonLinkTempoValueAtom.h"
#include "zorva_core/AutomationEventTimelineClass.h"
#include "zorva_core/AutomationTimelineClass.h"
#include "zorva_core/AutomationWriteMode.h"
#include "zorva_core/ClipAutomationTimelineClass.h"
#include "zorva_core/ClipContentTimelineClass.h"
#include "zorva_core/ClipEventClass.h"
#include "zorva_core/ClipEventTimelineClass.h"
#include "zorva_core/CrossfadeValueAtom.h"
#include "zorva_core/CueMarkerClass.h"
#include "zorva_core/CueMarkerTimelineClass.h"
#include "zorva_core/EnduringEventClass.h"
#include "zorva_core/EnduringEventTimelineClass.h"
#include "zorva_core/EqualTemperedTuning.h"
#include "zorva_core/EventTimelineClass.h"
#include "zorva_core/FadeShape.h"
#include "zorva_core/FollowAction.h"
#include "zorva_core/GrooveShuffleRateValueAtom.h"
#include "zorva_core/InstrumentNoteClipContentTimelineClass.h"
#include "zorva_core/LaunchMode.h"
#include "zorva_core/LaunchQuantization.h"
#include "zorva_core/NoteClipContentTimelineClass.h"
#include "zorva_core/NoteClipEventClass.h"
#include "zorva_core/NoteOrClipEventClass.h"
#include "zorva_core/NoteOrClipEventTimelineClass.h"
#include "zorva_core/SlotOrSceneClass.h"
#include "zorva_core/SlotsOrScenesClass.h"
#include "zorva_core/TempoAutomationEventTimeline.h"
#include "zorva_core/TempoValueAtom.h"
#include "zorva_core/TempoValueEvent.h"
#include "zorva_core/TemporalEventClass.h"
#include "zorva_core/TimeFormat.h"
#include "zorva_core/TimelineClass.h"
#include "zorva_core/TitledCueMarker.h"
#include "zorva_core/TonalSpaceClass.h"
#include "zorva_core/TopLevelTimelineClass.h"
#include "zorva_core/TransportClass.h"
#include "zorva_core/TuningClass.h"
#include "zorva_core/TwelveToneSpace.h"
#include "zorva_core/ValueEventClass.h"
#include "zorva_core/ValueEventTimelineClass.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"

#include <gtest/gtest.h>

#include <cstring>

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
using zrv::core_test::transport::Sample;

// DEFAULT is the setting under which the absent tempo is reported as a MissingPropertyException.
// The two strict rows of the reading test name it; the other rows take ALL_PROPERTIES from the
// Case struct.
ostrel::core::ReadOptions* const kStrict = ostrel::core::ReadOptions::DEFAULT;

// Text of a single object with flat members. With the default empty members the object carries
// nothing but its class, so what a test then reads from it are the defaults. Nested documents go
// through DocumentText instead.
std::string objectText(const std::string& cls, const std::string& members = "")
{
    return zrv::core_test::documents::object(cls, 1, members);
}

// A special value atom with its value.
void atom(DocumentText& doc, const std::string& cls, const std::string& value)
{
    // Works for any object whose members are plain text with nothing nested, so the cue markers
    // and the timeline events below go through it too. It closes what it opens; the caller must
    // have written a key or opened a list just before, since the object is placed wherever the
    // document stands.
    doc.begin(cls);
    doc.members(value);
    doc.end();
}

// A transport with every member that is not optional (the optional ones
// left out), or without the member named by without.
std::string transportText(const std::string& without = "")
{
    // The only name acted on is "tempo"; any other text gives the full transport. The full form
    // serves both the strict reading case and the hand-typed transport.hex, so a value changed
    // here changes the bytes expected there.
    DocumentText doc;
    doc.begin("zorva_core.transport(215)");
    // Written as null instead of being left out: the strict case reads this text without failure,
    // so null counts as a value for settings.
    doc.members(R"js("settings(6194)" : null)js");
    // The key and its atom are skipped together, because a key left without a value would spoil
    // the document around it.
    if (without != "tempo") {
        doc.key("tempo(529)");
        atom(doc, "zorva_core.tempo_value_atom(1217)", R"js("value(712)" : 120.0)js");
    }
    doc.key("time_signature(530)").begin("zorva_core.time_signature_value_atom(2036)");
    doc.key("value_type(702)").begin("zorva_core.time_signature_value_type(275)");
    // 67371024 is 0x04040010, the same word the sample document's time signature is checked
    // against in hexadecimal below. The value type's default and the atom's own value are both set
    // to it.
    doc.members(R"js("default_value(7398)" : 67371024)js");
    doc.end();
    doc.members(R"js("value(7358)" : 67371024)js");
    doc.end();
    doc.key("groove(531)").begin("zorva_core.groove(107)");
    doc.key("enabled(252)");
    // The member that holds the value depends on the kind of atom: 210 for the switch, 457 for the
    // whole-number rates, 712 for the decimal amounts and the phase. A new atom here needs the id
    // that goes with its class.
    atom(doc, "zorva_core.groove_enabled_value_atom(1224)", R"js("value(210)" : true)js");
    doc.key("shuffle_rate(253)");
    atom(doc, "zorva_core.groove_shuffle_rate_value_atom(1229)", R"js("value(457)" : 1)js");
    doc.key("shuffle_amount(254)");
    atom(doc, "zorva_core.groove_shuffle_value_atom(1221)", R"js("value(712)" : 0.5)js");
    doc.key("accent_rate(256)");
    atom(doc, "zorva_core.groove_accent_rate_value_atom(1227)", R"js("value(457)" : 2)js");
    doc.key("accent_amount(257)");
    atom(doc, "zorva_core.groove_accent_amount_value_atom(1222)", R"js("value(712)" : 0.25)js");
    doc.key("accent_phase(258)");
    atom(doc, "zorva_core.groove_accent_phase_value_atom(1223)", R"js("value(712)" : 0.0)js");
    doc.end();
    doc.key("tonal_space(532)").begin("zorva_core.twelve_tone_space(251)");
    doc.members(R"js("root_pitch(593)" : 60.0, "root_frequency(594)" : 440.0)js");
    // The tuning has no members, so leaf writes it complete. The end that follows therefore closes
    // the tonal space, not the tuning.
    doc.key("current_tuning(595)").leaf("zorva_core.equal_tempered_tuning(36)");
    doc.end();
    // Members may be added in several calls between nested objects; these still belong to the
    // transport, because the tonal space has been closed by now.
    doc.members(R"js("current_timeline(533)" : null, "playback_start_time(2839)" : 4.0, "punch_in(2101)" : true)js");
    doc.members(R"js("automation_write_mode(2991)" : 2, "pre_roll_on_transport_start(4864)" : -1)js");
    doc.key("crossfade(5207)");
    atom(doc, "zorva_core.crossfade_value_atom(1404)", R"js("value(712)" : -1.0)js");
    doc.end();
    return doc.text();
}

// A clip cue-marker timeline with one titled marker, its loop region and
// its start and stop markers.
void clipCueMarkers(DocumentText& doc)
{
    // Appends to the caller's document at the place of an already written key, as atom does, and
    // leaves the document open for the caller's next member.
    doc.begin("zorva_core.clip_cue_marker_timeline(615)");
    doc.members(R"js("time_format(509)" : 0)js");
    // Only the titled marker is an entry of the events list. The loop region and the start and
    // stop markers are members of their own, each under its own key, although they are timed
    // objects as well.
    doc.key("events(543)").openList();
    atom(doc, "zorva_core.titled_cue_marker(614)", R"js("time(687)" : 2.0, "name(2443)" : "Drop")js");
    doc.closeList();
    doc.members(R"js("is_loop_enabled(2449)" : true)js");
    doc.key("loop_region(2450)");
    // A region has a duration where a marker has only a time: this one runs from 0.0 for 4.0, so
    // it ends at 4.0, where the stop marker is put.
    atom(doc, "zorva_core.loop_region(88)", R"js("time(687)" : 0.0, "duration(38)" : 4.0)js");
    doc.key("start_marker(2444)");
    atom(doc, "zorva_core.start_marker(617)", R"js("time(687)" : 0.0)js");
    doc.key("stop_marker(2445)");
    atom(doc, "zorva_core.stop_marker(616)", R"js("time(687)" : 4.0)js");
    doc.end();
}

// The body shared by instrument and audio clip contents; cls alone decides which one is made. The
// caller's members come last, after the common ones, which matters to the accent cases of the
// reading test.
void contentTimeline(DocumentText& doc, const std::string& cls, const std::string& members)
{
    doc.begin(cls);
    doc.members(R"js("time_format(509)" : 0)js");
    doc.key("cue_marker_timeline(2447)");
    clipCueMarkers(doc);
    // The three automation lists are written empty, not left out, so the text has a value for each
    // of them.
    for (const char* list : {"absolute_automation_timelines(1181)", "additive_automation_timelines(2988)",
                             "multiplicative_automation_timelines(2989)"}) {
        doc.key(list).openList();
        doc.closeList();
    }
    // 50593808 is 0x03040010, a different word from the transport's 0x04040010. The accent of -0.5
    // lies inside the range the reading test probes.
    doc.members(R"js("shuffle(641)" : false, "accent(2368)" : -0.5, "time_signature(7499)" : 50593808)js");
    // A byte array is written as an object with a type and a list of numbers. The content has
    // three bytes here, while clipText gives its fade events an empty array, so both forms are
    // read.
    doc.members(R"js("engine_playback_events(6639)" : { type : "byte[]", data : [1, 2, 3] })js");
    // Skipped for the empty default, so no empty piece is put into the object. The accent cases
    // pass an accent here although one of -0.5 is already written above; that 2.0 is refused shows
    // that the later value is read and checked too.
    if (!members.empty())
        doc.members(members);
    doc.end();
}

// With no arguments this is the instrument content behind note_clip_content_timeline.hex, so a
// change of the defaults or of the shared body has to be matched in that file. The accent cases
// pass the audio class and their own member.
std::string contentTimelineText(const std::string& cls = "zorva_core.instrument_note_clip_content_timeline(191)",
                                const std::string& members = "")
{
    DocumentText doc;
    contentTimeline(doc, cls, members);
    return doc.text();
}

// A clip of class cls whose content is of class content, with every member
// that is not optional and the caller's members after them.
std::string clipText(const std::string& cls, const std::string& content, const std::string& members)
{
    // The clip's class and its content's class are separate arguments so that a pair which does
    // not belong together can be written as well: an audio clip with an instrument content is one
    // of the refused cases.
    DocumentText doc;
    doc.begin(cls);
    doc.members(R"js("time(687)" : 0.0, "duration(38)" : 4.0)js");
    doc.key("content_timeline(648)");
    contentTimeline(doc, content, "");
    doc.members(R"js("launch_mode(10309)" : 0, "launch_quantization(2379)" : 0)js");
    doc.members(R"js("engine_clip_fade_events(6669)" : { type : "byte[]", data : [] })js");
    // Each caller in this test passes a follow_action here, the one member that differs between
    // the clip cases apart from the classes.
    doc.members(members);
    doc.end();
    return doc.text();
}

// --- reading --------------------------------------------------------------

TEST(Transport, TheSampleDocumentTakesTheTablesDefaults)
{
    // The root must live until the end of the test: the sample and the pointers taken from it
    // below are borrowed from this tree and own nothing.
    const auto root = readAs<zrv::core_test::TestHolder>(zrv::core_test::transport::sampleDocument());
    ASSERT_NE(root, nullptr);
    const Sample s(root.get());
    // Stops the test when a part of the sample was not found, since the lines below use its
    // pointers without asking again.
    ASSERT_TRUE(s.complete());
    zrv::core::Transport* t = s.transport;
    // A duration of -1.0 means that no stop is set; the transport's node turns it into
    // kNoBeatTime. The queued launch position has the same default.
    EXPECT_EQ(t->getPlaybackStopAfterDuration(), -1.0);
    EXPECT_EQ(t->getQueuedArrangerLaunchPosition(), -1.0);
    EXPECT_TRUE(t->getQueuedArrangerLaunchPositionIsQuantized());
    EXPECT_EQ(t->getPlaybackStartTimeInSeconds(), 0.0);
    EXPECT_FALSE(t->getIsPlaying());
    EXPECT_FALSE(t->getRecord());
    EXPECT_EQ(t->getPreRollOnTransportStart(), INT32_MIN) << "the whole 32-bit range";
    EXPECT_EQ(t->getAutomationWriteMode(), zrv::core::AutomationWriteMode::touch());
    // The current timeline is a reference, not a child: it has to resolve to the very arrangement
    // object found in the document, not to an equal copy. The tempo lane's value atom is checked
    // in the same way further down.
    EXPECT_EQ(t->getCurrentTimeline(), s.arrangement);
    EXPECT_EQ(t->getEngineSharedMemoryHelper(), nullptr);
    EXPECT_EQ(t->getMidiClockSlaveComponent(), nullptr);
    // The cast checks which class the reader made. A document object must come out as the engine's
    // own class, not merely as the schema's, or the engine's behaviour would be absent from it;
    // the casts of the time signature, the clips and the timelines serve the same end.
    auto* link = dynamic_cast<zrv::core::AbletonLinkComponent*>(t->getAbletonLinkComponent());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getQuantum(), 0);
    EXPECT_EQ(link->getNumPeers(), 0);
    EXPECT_FALSE(link->getUseStarStopSync());
    ASSERT_NE(link->getTempo(), nullptr);
    EXPECT_EQ(link->getTempo()->getValue(), 120.0);

    auto* signature = dynamic_cast<zrv::core::TimeSignatureValueAtom*>(t->getTimeSignature());
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->getStartTime(), 0.0);
    EXPECT_EQ(signature->getStartMeasure(), 0);
    EXPECT_EQ(signature->getStartTicks(), 0);
    EXPECT_EQ(signature->getDisplayValue().length(), 0);
    // The hexadecimal form of the 67371024 that transportText writes in decimal.
    EXPECT_EQ(signature->getValue(), 0x04040010);
    EXPECT_NE(dynamic_cast<zrv::core::TempoValueAtom*>(t->getTempo()), nullptr);
    EXPECT_EQ(t->getTempo()->getValueType(), nullptr) << "the special atoms' value type is optional";
    auto* space = dynamic_cast<zrv::core::TwelveToneSpace*>(t->getTonalSpace());
    ASSERT_NE(space, nullptr);
    EXPECT_NE(dynamic_cast<zrv::core::EqualTemperedTuning*>(space->getCurrentTuning()), nullptr);
    EXPECT_EQ(space->getCurrentTuning()->getParent(), space);
    EXPECT_EQ(t->getGroove()->getShuffleRate()->getValue(), 1);

    EXPECT_EQ(s.metronome->getLevel(), -12.0);
    EXPECT_EQ(s.metronome->getTimeAlignmentDelay(), 0);
    EXPECT_EQ(s.metronome->getOutput(), nullptr);

    EXPECT_EQ(s.track->getTitle().toStdString(), "Untitled");
    auto* clips = dynamic_cast<zrv::core::NoteClipEventTimeline*>(s.track->getClipTimeline());
    ASSERT_NE(clips, nullptr);
    // The count is asserted before the event is taken, so that an empty list ends the test instead
    // of being indexed. The slots, lanes and points below follow the same pattern.
    ASSERT_EQ(clips->getEventCount(), 1u);
    auto* audio = dynamic_cast<zrv::core::AudioNoteClipEvent*>(clips->getEvent(0));
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->getShouldUseTrackColor());
    EXPECT_FALSE(audio->getUseLoopStartAsQuantizationReference());
    EXPECT_EQ(audio->getBPM(), -1.0);
    EXPECT_EQ(audio->getKeywords().length(), 0);
    for (double gain : {audio->getFadeInCenterGain(), audio->getFadeOutCenterGain(), audio->getFadeInCurveExponent(),
                        audio->getFadeOutCurveExponent()})
        EXPECT_EQ(gain, 1.0);
    // An enumeration member gives an object, and the comparison is of that object itself. The next
    // line therefore checks the number it carries separately.
    EXPECT_EQ(audio->getLaunchMode(), zrv::core::LaunchMode::continue_immediately());
    EXPECT_EQ(audio->getLaunchMode()->getValueId(), 2) << "the value, not the place in the enumeration";
    EXPECT_EQ(audio->getLaunchQuantization(), zrv::core::LaunchQuantization::eight());
    EXPECT_EQ(audio->getFollowAction(), zrv::core::FollowAction::play_next());
    EXPECT_EQ(audio->getFadeOutShape(), zrv::core::FadeShape::s_curve());
    EXPECT_EQ(audio->getOriginalEvent(), nullptr);
    auto* audioContent = dynamic_cast<zrv::core::AudioNoteClipContentTimeline*>(audio->getContentTimeline());
    ASSERT_NE(audioContent, nullptr);
    EXPECT_EQ(audioContent->getLoopFadeTime(), 0.02);
    EXPECT_TRUE(audioContent->getShuffle());
    EXPECT_EQ(audioContent->getAccent(), 0.0);
    EXPECT_NE(dynamic_cast<zrv::core::ClipCueMarkerTimeline*>(audioContent->getCueMarkerTimeline()), nullptr);
    ASSERT_EQ(s.track->getAutomationTimelineCount(), 1u);
    auto* lane = s.track->getAutomationTimeline(0);
    EXPECT_TRUE(lane->getIsEnabled());
    // The lane automates the transport's own tempo atom by reference, so both getters must give
    // the same address.
    EXPECT_EQ(lane->getValueAtom(), t->getTempo());
    auto* tempos = dynamic_cast<zrv::core::TempoAutomationEventTimeline*>(lane->getAutomationEventTimeline());
    ASSERT_NE(tempos, nullptr);
    ASSERT_EQ(tempos->getEventCount(), 2u);
    auto* point = dynamic_cast<zrv::core::TempoValueEvent*>(tempos->getEvent(0));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->getCurvature(), 0.0);
    EXPECT_EQ(point->getPreviewIndex(), -1);
    // The two points show both cases: the first has the default curvature of 0.0, the second
    // carries -1.0, which is the lowest value the reading test accepts.
    EXPECT_EQ(static_cast<zrv::core::TempoValueEvent*>(tempos->getEvent(1))->getCurvature(), -1.0);

    ASSERT_EQ(s.slots->getSlotCount(), 2u);
    zrv::core::MatrixSlot* slot = s.slots->getSlot(0);
    EXPECT_FALSE(slot->getIsRecordingQueued());
    EXPECT_FALSE(slot->getIsPreviewingClipDeletion());
    EXPECT_TRUE(slot->getHasStopButton());
    EXPECT_EQ(s.slots->getSlot(1)->getClip(), nullptr) << "a slot may be empty";
    auto* clip = dynamic_cast<zrv::core::InstrumentNoteClipEvent*>(slot->getClip());
    ASSERT_NE(clip, nullptr);
    // 20 is the last follow action there is; the reading test has 21 refused as an unknown value.
    EXPECT_EQ(clip->getFollowAction()->getValueId(), 20);
    EXPECT_EQ(clip->getBPM(), 128.0);
    auto* content = dynamic_cast<zrv::core::InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
    ASSERT_NE(content, nullptr);
    // The number of bytes in the sample document's own array, so it changes with that document.
    EXPECT_EQ(content->getEnginePlaybackEvents().size(), 38u);
    ASSERT_EQ(content->getAbsoluteAutomationTimelineCount(), 1u);
    ASSERT_EQ(content->getAdditiveAutomationTimelineCount(), 1u);
    // The absolute and the additive timeline differ in free_run, so a reader that mixed up the two
    // lists would fail one of these two lines.
    EXPECT_FALSE(content->getAbsoluteAutomationTimeline(0)->getFreeRun());
    EXPECT_TRUE(content->getAdditiveAutomationTimeline(0)->getFreeRun());
    // The lane knows its target as a plain ValueAtom, so the crossfade is cast up to that base to
    // compare like with like.
    EXPECT_EQ(content->getAbsoluteAutomationTimeline(0)->getValueAtom(),
              static_cast<zrv::core::ValueAtom*>(t->getCrossfade()));
    auto* curve = dynamic_cast<zrv::core::DecimalValueEvent*>(
        content->getAbsoluteAutomationTimeline(0)->getAutomationEventTimeline()->getEvent(0));
    ASSERT_NE(curve, nullptr) << "a float automation timeline takes decimal value events";
    EXPECT_EQ(curve->getCurvature(), 0.5);

    // The 5 here and the 7 below tie the test to the sample document's layout: objects added or
    // moved there may need new numbers here.
    auto* onsets = s.held<zrv::core::OnsetEventTimeline>(5);
    ASSERT_NE(onsets, nullptr);
    EXPECT_EQ(onsets->getEngineLookupId(), -1);
    EXPECT_EQ(onsets->getTimeFormat(), zrv::core::TimeFormat::seconds());
    EXPECT_EQ(static_cast<zrv::core::OnsetEvent*>(onsets->getEvent(0))->getIntensity(), 1.0);
    auto* signatures = s.held<zrv::core::TimeSignatureTimeline>(7);
    ASSERT_NE(signatures, nullptr);
    auto* change = dynamic_cast<zrv::core::TimeSignatureEvent*>(signatures->getEvent(0));
    ASSERT_NE(change, nullptr);
    // Gathered in one list so that a failure prints the nine fields together. For 4/4 the first
    // sub-numerator has the whole numerator, 4, and the other three are 0; then come the
    // denominator 4, the tick rate 16, and measure and ticks at 0.
    const std::vector<int32_t> fields = {
        change->getNumerator(),     change->getSubNumerator1(), change->getSubNumerator2(),
        change->getSubNumerator3(), change->getSubNumerator4(), change->getDenominator(),
        change->getTickRate(),      change->getMeasure(),       change->getTicks()};
    EXPECT_EQ(fields, (std::vector<int32_t>{4, 4, 0, 0, 0, 4, 16, 0, 0})) << "4/4";
    auto* cues = dynamic_cast<zrv::core::ArrangementCueMarkerTimeline*>(s.arrangement->getCueMarkerTimeline());
    ASSERT_NE(cues, nullptr);
    EXPECT_TRUE(cues->getIsLoopEnabled());
    EXPECT_EQ(static_cast<zrv::core::TitledCueMarker*>(cues->getEvent(0))->getName().toStdString(), "Verse");
}

// Values outside a member's range, objects a narrowed member does not hold,
// unknown enumeration values and missing required members are refused; the
// bounds themselves are kept.
TEST(Transport, ReadingRefusesWhatTheTablesDoNotAllow)
{
    // One document and what reading it should give: "none" for success, otherwise the failure's
    // text, which must match in full. For the missing tempo that text includes the message, for
    // the other refusals just the exception's name.
    struct Case {
        const char* name;
        std::string json;
        const char* failure;
        // Being last with a default, it can be left out of a row; only the strict rows set it.
        ostrel::core::ReadOptions* options = ostrel::core::ReadOptions::ALL_PROPERTIES;
    };
    // The value is spliced into the text as it stands, so a row decides exactly what the reader
    // sees, for example "-48.0".
    const auto level = [](const char* v) {
        return objectText("zorva_core.metronome(179)", std::string(R"js("level(455)" : )js") + v);
    };
    const auto curvature = [](const char* v) {
        return objectText("zorva_core.decimal_value_event(264)",
                          std::string(R"js("time(687)" : 0.0, "value(655)" : 1.0, "curvature(2982)" : )js") + v);
    };
    // The shared body has already written an accent of -0.5, so the value under test is the second
    // one in the object.
    const auto accent = [](const char* v) {
        return contentTimelineText("zorva_core.audio_note_clip_content_timeline(261)",
                                   std::string(R"js("accent(2368)" : )js") + v);
    };
    // One event of class cls in a timeline of class timeline.
    const auto holding = [](const char* timeline, const char* cls, const char* members) {
        // The timeline takes any event class as text, so a pair that does not fit is refused by
        // the reader and not by this helper.
        DocumentText doc;
        doc.begin(timeline);
        doc.members(R"js("time_format(509)" : 0)js");
        doc.key("events(543)").openList();
        atom(doc, cls, members);
        doc.closeList();
        doc.end();
        return doc.text();
    };
    // The number rows come in pairs, one on a bound and one beyond it: level keeps -48.0 and 0.0
    // but refuses -60.0 and 0.5, and accent keeps 1.0 but refuses 2.0. The event rows show that
    // narrowing goes one way: a tempo change may stand among float points, but a decimal point may
    // not stand among tempo changes. Null is likewise judged per member: a slot's clip may be
    // null, a track's clip timeline may not.
    const std::vector<Case> cases = {
        {"level -48.0", level("-48.0"), "none"},
        {"level 0.0", level("0.0"), "none"},
        {"level -60", level("-60.0"), "ValueOutOfRangeException"},
        {"level 0.5", level("0.5"), "ValueOutOfRangeException"},
        {"curvature -1.0", curvature("-1.0"), "none"},
        {"curvature 1.5", curvature("1.5"), "ValueOutOfRangeException"},
        {"accent 1.0", accent("1.0"), "none"},
        {"accent 2", accent("2.0"), "ValueOutOfRangeException"},
        {"an unknown follow action",
         clipText("zorva_core.instrument_note_clip_event(71)", "zorva_core.instrument_note_clip_content_timeline(191)",
                  R"js("follow_action(1186)" : 21)js"),
         "UnknownEnumValueException"},
        {"the last follow action",
         clipText("zorva_core.instrument_note_clip_event(71)", "zorva_core.instrument_note_clip_content_timeline(191)",
                  R"js("follow_action(1186)" : 20)js"),
         "none"},
        {"an audio clip with an instrument clip's content",
         clipText("zorva_core.audio_note_clip_event(238)", "zorva_core.instrument_note_clip_content_timeline(191)",
                  R"js("follow_action(1186)" : 0)js"),
         "UnexpectedObjectTypeException"},
        {"a launch marker among an arrangement's cue markers",
         holding("zorva_core.arrangement_cue_marker_timeline(618)", "zorva_core.launch_marker(770)",
                 R"js("time(687)" : 0.0)js"),
         "UnexpectedObjectTypeException"},
        {"a decimal point among tempo changes",
         holding("zorva_core.tempo_automation_event_timeline(905)", "zorva_core.decimal_value_event(264)",
                 R"js("time(687)" : 0.0, "value(655)" : 1.0)js"),
         "UnexpectedObjectTypeException"},
        {"a tempo change among float points",
         holding("zorva_core.float_automation_event_timeline(110)", "zorva_core.tempo_value_event(903)",
                 R"js("time(687)" : 0.0, "value(655)" : 1.0)js"),
         "none"},
        {"a transport without tempo, strict", transportText("tempo"),
         "MissingPropertyException: Required property tempo in class zorva_core.transport not found.", kStrict},
        {"a transport with every required member, strict", transportText(), "none", kStrict},
        {"a slot without its clip", objectText("zorva_core.matrix_slot(227)", R"js("clip(576)" : null)js"), "none"},
        {"a track timeline with a null clip timeline",
         objectText("zorva_core.track_timeline(225)", R"js("clip_timeline(568)" : null)js"),
         "NullValueNotAllowedException"},
    };
    // EXPECT and not ASSERT, so one wrong row does not hide the ones after it; the name tells
    // which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.json, c.options), c.failure) << c.name;
}

// The list is kept by hand: an abstract class added to the schema is not covered until its getter
// is added here. Classes that do make instances, such as the matrix slot, must stay out of it.
TEST(Transport, AbstractClassesRefuseInstances)
{
    auto* c = core();
    zrv::core_test::expectNoInstances({c->getSlotOrSceneClass(),
                                       c->getSlotsOrScenesClass(),
                                       c->getTuningClass(),
                                       c->getTonalSpaceClass(),
                                       c->getTemporalEventClass(),
                                       c->getEnduringEventClass(),
                                       c->getValueEventClass(),
                                       c->getCueMarkerClass(),
                                       c->getNoteOrClipEventClass(),
                                       c->getClipEventClass(),
                                       c->getNoteClipEventClass(),
                                       c->getTimelineClass(),
                                       c->getEventTimelineClass(),
                                       c->getEnduringEventTimelineClass(),
                                       c->getNoteOrClipEventTimelineClass(),
                                       c->getClipEventTimelineClass(),
                                       c->getCueMarkerTimelineClass(),
                                       c->getTopLevelTimelineClass(),
                                       c->getClipContentTimelineClass(),
                                       c->getNoteClipContentTimelineClass(),
                                       c->getValueEventTimelineClass(),
                                       c->getAutomationEventTimelineClass(),
                                       c->getAutomationTimelineClass(),
                                       c->getClipAutomationTimelineClass()});
}

// The compact bytes typed by hand from the ids and the order of the tables:
// a slip of order or id that the shared schema hides on both sides shows
// here.
TEST(Transport, TheCompactBytesOfATransportAndANoteClipContentFollowTheTables)
{
    struct Case {
        const char* file;
        std::string json;
        // Needed for the way back: an object writes its own bytes, but reading them starts from a
        // class definition, so each row names the class its text is made of.
        ostrel::core::ClassDefinition* cls;
    };
    const std::vector<Case> cases = {
        {"transport.hex", transportText(), core()->getTransportClass()},
        {"note_clip_content_timeline.hex", contentTimelineText(), core()->getInstrumentNoteClipContentTimelineClass()},
    };
    for (const Case& c : cases) {
        // Adds the file's name to any failure below, since the checks themselves do not say which
        // row they are in.
        SCOPED_TRACE(c.file);
        const auto object = readAs<ostrel::core::ModelObject>(c.json);
        ASSERT_NE(object, nullptr);
        std::vector<uint8_t> bytes;
        object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
        // Compared as hexadecimal text so that a failure shows the bytes in the notation of the
        // golden file.
        EXPECT_EQ(hexOf(bytes), hexOf(golden(c.file)));
        SmartPtr<ostrel::core::ModelObject> read;
        // The second half checks the reader: the bytes just written are read into a fresh object
        // and written again. Any member lost or changed on the way makes the second output differ
        // from the first.
        c.cls->readObjectFromBytes(read, bytes, ostrel::core::ReadOptions::DEFAULT);
        ASSERT_NE(read, nullptr);
        std::vector<uint8_t> again;
        read->writeToBytes(again, ostrel::core::WriteOptions::DEFAULT);
        EXPECT_EQ(again, bytes);
    }
}

// --- the engine classes ---------------------------------------------------------

// Every applied use_star_stop_sync reaches the node as message 7, changed
// or not; without a node the value is only stored.
TEST_F(NodeFixture, TheLinkComponentPostsEveryAppliedStartStopSync)
{
    // No members are given, so the start-stop switch begins at its default, false. The first call
    // on link below relies on that: it applies the value already stored.
    const std::string text = objectText("zorva_core.ableton_link_component(2003)");
    // Passing nullptr asks for a component without a node, the case in which a call has nobody to
    // post to.
    auto* bare = readObject<zrv::core::AbletonLinkComponent>(text, nullptr);
    RecordingNode* node = nullptr;
    // Here the fixture also makes a recording node and hands it back through the pointer, which is
    // valid only after this call.
    auto* link = readObject<zrv::core::AbletonLinkComponent>(text, &node);
    onModel([&] {
        bare->applyUseStarStopSync(true);
        EXPECT_TRUE(bare->getUseStarStopSync());
        // Has to stand before the calls on link: those do queue operations, and the count could
        // then no longer show that bare posted nothing.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        link->applyUseStarStopSync(false); // the stored value: posted all the same
        link->applyUseStarStopSync(true);
        link->applyQuantum(4); // reaches no message
    });
    // What was posted waits in a queue until a block is run; taking the node's record before that
    // would miss the messages.
    block();
    const std::vector<Seen> seen = node->take();
    // Two messages from three calls on link: the two switch changes, and none for the quantum.
    // Asserted, because the loop reads the entries by index.
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].id, 7) << i;
        EXPECT_EQ(seen[i].count, 1) << i;
        EXPECT_EQ(seen[i].types[0], engine::Arguments::BOOL) << i;
        // The index doubles as the expected value: entry 0 must carry false as 0 and entry 1 true
        // as 1, so this checks the order of the messages too.
        EXPECT_EQ(seen[i].values[0], static_cast<int64_t>(i)) << i;
    }
}

// request_set_tempo reaches the node as message 0 with the tempo, each
// call; without a node nothing is posted.
TEST_F(NodeFixture, TheLinkComponentPostsEveryTempoRequest)
{
    const std::string text = objectText("zorva_core.ableton_link_component(2003)");
    auto* bare = readObject<zrv::core::AbletonLinkComponent>(text, nullptr);
    RecordingNode* node = nullptr;
    auto* link = readObject<zrv::core::AbletonLinkComponent>(text, &node);
    onModel([&] {
        bare->requestSetTempo(128.0);
        // Checked while only the component without a node has been called, as in the test above.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        // The same tempo is asked for twice on purpose: both requests must arrive, so neither a
        // comparison with the last value nor a merging of equal messages may come between.
        link->requestSetTempo(128.0);
        link->requestSetTempo(128.0);
    });
    block();
    const std::vector<Seen> seen = node->take();
    // A count of 1 would mean that the repeated request was swallowed. The loop then holds both
    // messages to the same expectations, so their order plays no part.
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& one : seen) {
        EXPECT_EQ(one.id, 0);
        EXPECT_EQ(one.count, 1);
        EXPECT_EQ(one.types[0], engine::Arguments::DOUBLE);
        double tempo = 0.0;
        // The record keeps each argument in an integer slot, and a double lies there as its bit
        // pattern. Copying the bytes restores it; a cast would convert the integer instead and
        // turn 128.0, stored as 0x4060000000000000, into a number of about 4.6e18.
        std::memcpy(&tempo, &one.values[0], sizeof tempo);
        EXPECT_EQ(tempo, 128.0);
    }
}

} // namespace
