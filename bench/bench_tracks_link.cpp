// Logging in to a document and having it mirrored (the stand-in peer serves
// it, the engine's client reads the login response into the registered core
// model) against reading the same JSON text alone into the engine's model:
// a document of 500 tracks, per track, and a track timeline whose automation
// timelines hold 100,000 value events, per event. Building the peer's
// document and tearing the link down are not timed.

#include "bench/CoreLink.h"

#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include "ostrel/client/Client.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/ipc/Socket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace {

using base::core::SmartPtr;
using ostrel::core::Model;

// Compares a full login over a local socket with parsing the same text in place, for two document
// shapes. Text assembles the documents as strings, and documentText() and automationText() each
// build theirs once and keep it. loginToDocument() parses that text into the peer's model, serves
// it and waits until the client reports an outcome; readFromJSON() parses it straight into the
// engine's model. The benchmarks come in pairs that share a text and an item count, so the
// difference within a pair is what the link adds.
constexpr int32_t kTracks = 500;
constexpr int32_t kAutomationTimelines = 100, kEventsPerTimeline = 1000;

// JSON text of objects numbered in the order they begin.
class Text {
public:
    // Opens an object and its data block and leaves both open, so every begin() needs a matching
    // end(). Ids start at 1 and are written twice, as object_id and as the first data field.
    // Because that field is always there, whatever follows in the object starts with a comma.
    int32_t begin(const std::string& cls)
    {
        const std::string id = std::to_string(++mLastId);
        mText += "{ class : \"" + cls + "\", object_id : " + id + ", data : { \"managed_object_ID(14)\" : " + id;
        return mLastId;
    }
    void end() { mText += " } }"; }
    // Relies on begin() having written a field already; the leading comma would be wrong at the
    // start of an object.
    void key(const std::string& key) { mText += ", \"" + key + "\" : "; }
    // Appends the text unchanged, so the caller supplies commas and brackets.
    void raw(const std::string& text) { mText += text; }
    void leaf(const std::string& key, const std::string& cls)
    {
        // The parameter hides the method of the same name, hence this->.
        this->key(key);
        begin(cls);
        end();
    }
    // Takes value without its leading comma. The nested helper is an object too, so an atom uses
    // up two ids.
    void atom(const std::string& key, const std::string& cls, const std::string& value)
    {
        this->key(key);
        begin(cls);
        raw(", " + value);
        leaf("engine_shared_memory_helper(3605)", "zorva_core.engine_shared_memory_helper(757)");
        end();
    }
    // Writes one complete track of 23 objects with no separator in front, so it fits both after a
    // key and inside an array, where the caller adds the commas. All its lists are empty, which
    // keeps every track the same size apart from the digits of its ids and index.
    void track(int32_t index)
    {
        begin("zorva_core.track(144)");
        char uuid[40];
        // The zero-padded index makes each track id unique and fills the last group: 24 characters
        // plus 12 digits plus the terminator take 37 of the 40 bytes.
        std::snprintf(uuid, sizeof(uuid), "00000000-0000-4000-8000-%012d", index);
        raw(std::string(", \"track_id(2641)\" : \"") + uuid + "\", \"displayed_title(2184)\" : \"Track " +
            std::to_string(index) + "\"");
        key("timeline(349)");
        begin("zorva_core.track_timeline(225)");
        raw(", \"time_format(509)\" : 0");
        key("clip_timeline(568)");
        begin("zorva_core.note_clip_event_timeline(82)");
        raw(", \"time_format(509)\" : 0, \"events(543)\" : [ ]");
        end();
        raw(", \"automation_timelines(569)\" : [ ]");
        // Closes the track timeline, so the fields from here on belong to the track itself.
        end();
        leaf("track_source(2198)", "zorva_core.source_selector(576)");
        raw(", \"automation_lanes(1210)\" : [ ]");
        key("matrix_slots(350)");
        begin("zorva_core.matrix_track_slots(30)");
        raw(", \"slots(561)\" : [ ]");
        end();
        key("device_chain(356)");
        begin("zorva_core.device_chain(138)");
        raw(", \"device_chain_preview_session(5442)\" : null");
        key("input_meter(2030)");
        begin("zorva_core.device_chain_meter(559)");
        leaf("vu_meter(2027)", "zorva_core.vu_meter_atom(40)");
        leaf("note_trigger_led(2028)", "zorva_core.note_led_atom(558)");
        end();
        leaf("preview_note_player(1815)", "zorva_core.preview_note_player(513)");
        key("pre_fx_audio_output_source(4130)");
        begin("zorva_core.selectable_audio_source(574)");
        raw(", \"audio_bus_type(208)\" : 1");
        end();
        raw(", \"devices(324)\" : [ ], \"playback_devices(5440)\" : [ ]");
        end();
        key("mixer(357)");
        begin("zorva_core.track_mixer_module(171)");
        atom("volume(420)", "zorva_core.volume_value_atom(1220)", "\"value(712)\" : 0.5");
        atom("pan(421)", "zorva_core.pan_value_atom(1219)", "\"value(712)\" : 0.5");
        atom("mute(422)", "zorva_core.mute_value_atom(1230)", "\"value(210)\" : false");
        raw(", \"sends(165)\" : [ ]");
        leaf("crossfade_mode(5206)", "zorva_core.crossfade_mode_value_atom(1405)");
        end();
        key("midi_parameter_container(3069)");
        begin("zorva_core.midi_parameter_container(677)");
        raw(", \"parameters(3068)\" : [ ]");
        end();
        leaf("note_output_trigger_led(7189)", "zorva_core.note_led_atom(558)");
        leaf("preview_note_player(1769)", "zorva_core.preview_note_player(513)");
        leaf("track_feedback(10357)", "zorva_core.track_feedback(3456)");
        end();
    }
    const std::string& text() const { return mText; }

private:
    std::string mText;
    int32_t mLastId = 0;
};

// Built on the first call and kept until the process ends. Callers fetch it before their timing
// loop, so neither the building nor a repeated run of the benchmark adds to the measurement.
const std::string& documentText()
{
    static const std::string text = [] {
        Text doc;
        doc.begin("zorva_core.zorva_document(46)");
        doc.leaf("metronome(401)", "zorva_core.metronome(179)");
        doc.key("track_group(1245)");
        doc.begin("zorva_core.track_group(477)");
        doc.raw(", \"track_id(2641)\" : \"10000000-0000-4000-8000-000000000000\"");
        doc.key("master_track(1248)");
        // The master track takes index 0 and the main tracks 1 to 500, so the document holds 501
        // tracks with distinct ids. Object ids follow suit: the master track is object 4 and track
        // 1 is object 27.
        doc.track(0);
        doc.key("owned_main_tracks(2731)");
        doc.raw("[ ");
        for (int32_t i = 1; i <= kTracks; ++i) {
            if (i > 1)
                doc.raw(", ");
            doc.track(i);
        }
        doc.raw(" ]");
        doc.key("master_arrangement(88)");
        doc.begin("zorva_core.arrangement_timeline(121)");
        doc.raw(", \"time_format(509)\" : 0");
        doc.key("cue_marker_timeline(2447)");
        doc.begin("zorva_core.arrangement_cue_marker_timeline(618)");
        doc.raw(", \"time_format(509)\" : 0, \"events(543)\" : [ ]");
        doc.key("loop_region(2450)");
        doc.begin("zorva_core.loop_region(88)");
        doc.raw(", \"time(687)\" : 0.0, \"duration(38)\" : 0.0");
        // Four ends close the loop region, the cue marker timeline, the arrangement and the track
        // group, in that order; the lists after them are fields of the document.
        doc.end();
        doc.end();
        doc.end();
        doc.end();
        doc.raw(", \"control_script_note_sources(92)\" : [ ], \"per_user_engine_settings(2747)\" : [ ], "
                "\"recorded_file_name_providers(4717)\" : [ ]");
        doc.end();
        return doc.text();
    }();
    return text;
}

// A track timeline with kAutomationTimelines arrangement automation
// timelines of kEventsPerTimeline decimal value events each.
const std::string& automationText()
{
    static const std::string text = [] {
        Text doc;
        doc.begin("zorva_core.track_timeline(225)");
        doc.raw(", \"time_format(509)\" : 0");
        doc.key("clip_timeline(568)");
        doc.begin("zorva_core.note_clip_event_timeline(82)");
        doc.raw(", \"time_format(509)\" : 0, \"events(543)\" : [ ]");
        doc.end();
        doc.key("automation_timelines(569)");
        doc.raw("[ ");
        for (int32_t i = 0; i < kAutomationTimelines; ++i) {
            if (i > 0)
                doc.raw(", ");
            doc.begin("zorva_core.arrangement_automation_timeline(290)");
            doc.raw(", \"time_format(509)\" : 0");
            doc.key("automation_event_timeline(1166)");
            doc.begin("zorva_core.float_automation_event_timeline(110)");
            doc.raw(", \"time_format(509)\" : 0");
            doc.key("events(543)");
            doc.raw("[ ");
            for (int32_t e = 0; e < kEventsPerTimeline; ++e) {
                if (e > 0)
                    doc.raw(", ");
                doc.begin("zorva_core.decimal_value_event(264)");
                // Joining the fraction on as text keeps it short, where std::to_string of a double
                // would print six decimals. Event 250 gets time 250.25 and value 50.5; times rise
                // within a timeline and start again at 0.25 in the next.
                doc.raw(", \"time(687)\" : " + std::to_string(e) + ".25, \"value(655)\" : " + std::to_string(e % 100) +
                        ".5, \"curvature(2982)\" : 0.125");
                doc.end();
            }
            doc.raw(" ]");
            // Closes the event timeline, then the arrangement timeline around it, before the next
            // array element.
            doc.end();
            doc.end();
        }
        doc.raw(" ]");
        doc.end();
        return doc.text();
    }();
    return text;
}

using core_link_bench::EngineClient;
using core_link_bench::engineModel;
using core_link_bench::peerModel;

// Logs in to the peer serving text once per iteration, timing the login.
void loginToDocument(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a new document and peer, so no login finds state left by the one
        // before. The text goes into the peer's model here, apart from the engine's model that the
        // client fills.
        const SmartPtr<ostrel::core::ModelObject> root = standin::readJSON(text, peerModel());
        auto peer = std::make_unique<standin::DocumentPeer>(root.get(), peerModel());
        state.ResumeTiming();
        // The timed part starts with the connection, so it covers connecting, the service request
        // and the login as well as the mirroring.
        const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(peer->port());
        socket->requestService("ostrel", "document");
        const SmartPtr<EngineClient> client(new EngineClient(
            ostrel::client::RemoteServerConnection::create(socket.get()).get(), "engine", "", engineModel()));
        client->start();
        // done stays 0 until the client has an outcome; 1 means success and any other value a
        // failure. Yielding instead of sleeping keeps a timer's granularity out of the result.
        while (client->done.load() == 0)
            std::this_thread::yield();
        state.PauseTiming();
        // SkipWithError does not leave the function, so the client and peer are still shut down
        // after a failed login.
        if (client->done.load() != 1)
            state.SkipWithError("the login failed");
        client->close();
        client->join();
        peer->stop();
        state.ResumeTiming();
    }
}

// The baseline: the JSON reader alone on the same text, into the engine's
// model.
void readFromJSON(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        SmartPtr<ostrel::core::ModelObject> root = standin::readJSON(text, engineModel());
        benchmark::DoNotOptimize(root.get());
        state.PauseTiming();
        // Drops the object tree while the clock is stopped; left to the end of the scope, its
        // release would be timed.
        root = nullptr;
        state.ResumeTiming();
    }
}

void BM_LoginMirrorsTracks(benchmark::State& state)
{
    loginToDocument(state, documentText());
    // Counts the 500 main tracks; the master track is mirrored too but not counted.
    state.SetItemsProcessed(state.iterations() * kTracks);
}
// Wall time, because the login also waits on work outside this thread, which this thread's CPU
// time would miss. The JSON baseline uses the same clock so that the two compare.
BENCHMARK(BM_LoginMirrorsTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTracksFromJSON(benchmark::State& state)
{
    readFromJSON(state, documentText());
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_ReadTracksFromJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoginMirrorsAutomationEvents(benchmark::State& state)
{
    loginToDocument(state, automationText());
    // iterations() comes first and is 64 bits wide, so the product with 100,000 events per
    // iteration does not overflow an int32_t.
    state.SetItemsProcessed(state.iterations() * kAutomationTimelines * kEventsPerTimeline);
}
BENCHMARK(BM_LoginMirrorsAutomationEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAutomationEventsFromJSON(benchmark::State& state)
{
    readFromJSON(state, automationText());
    state.SetItemsProcessed(state.iterations() * kAutomationTimelines * kEventsPerTimeline);
}
BENCHMARK(BM_ReadAutomationEventsFromJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
