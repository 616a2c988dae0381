// Offline rendering of a document against the same graph's blocks run
// straight on the parallel executor: what the render path adds.
//
// The document is made in code: the end-to-end document's parts (an input
// bus "In" on channels 0/1, the master on "Main", a VU meter on each mixer)
// with N audio tracks on the input bus at -6 dB, each with four native
// devices on its chain and two post-fader sends of 0.5, one to each of two
// return tracks, all into the master; read into the engine's own model and
// played by a ZorvaEngine on a device of the benchmark's own (48 kHz, 256
// frames). The devices have no contents: each runs the device's dry path,
// a 64-frame delay line (device_contents_delay) and the bypass crossfader,
// the cost every device on a chain pays. Offline rendering reads no device
// input, so the input bus's buffer is given one block of a 1 kHz sine at
// -12 dBFS before the render and keeps it; every track has signal.
//
// Render/N: Engine::renderOffline of one second into an output that keeps
// the master's peak (interleaved floats, no file), with its pre-roll and
// post-roll (65,536 frames each): the root's block (transport, outputs,
// meters, load statistics) and the render loop around it. The baseline, in
// the same iteration: the same number of blocks of the root's step list
// (the track graph the root hands its executor) run straight on a
// ParallelComponentExecutor over the engine's "audio" pool. Counters: frames
// per second of both, ratio = render time / executor time, and the output's
// peak (dBFS), which must match the closed form within 0.1 dB.
#include "bench/SinkDevice.h"

#include "engine/runtime/ZorvaEngine.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/ParallelComponentExecutor.h"
#include "engine/graph/Ports.h"
#include "engine/io/audio/IoDevice.h"
#include "engine/io/audio/OfflineRendering.h"

#include "testing/peer/Documents.h"

#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/track/SendModule.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "zorva_core/TrackAudioSourceWithCompensationDelay.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"
#include "base/core/threads/Semaphore.h"
#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 256;
constexpr int32_t kReturns = 2;
constexpr int32_t kDevices = 4;
constexpr int32_t kRangeFrames = 48000;
constexpr double kTrackVolume = 0.5011872336272722; // -6 dB, the templates' volume

// The templates: "@n@" is the object id base + n; "@NAME@" a field.
const char* const kDocument =
    R"js({"class":"zorva_core.zorva_document(46)","object_id":1,"data":{"managed_object_ID(14)":1,"project_dir_path(922)":"","transport(3033)":{"class":"zorva_core.transport(215)","object_id":2,"data":{"managed_object_ID(14)":2,"tempo(529)":{"class":"zorva_core.tempo_value_atom(1217)","object_id":3,"data":{"managed_object_ID(14)":3,"value(712)":120.0}},"time_signature(530)":{"class":"zorva_core.time_signature_value_atom(2036)","object_id":4,"data":{"managed_object_ID(14)":4,"value_type(702)":{"class":"zorva_core.time_signature_value_type(275)","object_id":5,"data":{"managed_object_ID(14)":5,"default_value(7398)":67371024}},"value(7358)":67371024}},"groove(531)":{"class":"zorva_core.groove(107)","object_id":6,"data":{"managed_object_ID(14)":6,"enabled(252)":{"class":"zorva_core.groove_enabled_value_atom(1224)","object_id":7,"data":{"managed_object_ID(14)":7,"value(210)":false}},"shuffle_rate(253)":{"class":"zorva_core.groove_shuffle_rate_value_atom(1229)","object_id":8,"data":{"managed_object_ID(14)":8,"value(457)":1}},"shuffle_amount(254)":{"class":"zorva_core.groove_shuffle_value_atom(1221)","object_id":9,"data":{"managed_object_ID(14)":9,"value(712)":0.0}},"accent_rate(256)":{"class":"zorva_core.groove_accent_rate_value_atom(1227)","object_id":10,"data":{"managed_object_ID(14)":10,"value(457)":2}},"accent_amount(257)":{"class":"zorva_core.groove_accent_amount_value_atom(1222)","object_id":11,"data":{"managed_object_ID(14)":11,"value(712)":0.0}},"accent_phase(258)":{"class":"zorva_core.groove_accent_phase_value_atom(1223)","object_id":12,"data":{"managed_object_ID(14)":12,"value(712)":0.0}}}},"tonal_space(532)":{"class":"zorva_core.twelve_tone_space(251)","object_id":13,"data":{"managed_object_ID(14)":13,"root_pitch(593)":60.0,"root_frequency(594)":261.6255653005986,"current_tuning(595)":{"class":"zorva_core.equal_tempered_tuning(36)","object_id":14,"data":{"managed_object_ID(14)":14}}}},"playback_start_time(2839)":0.0,"is_playing(536)":false,"punch_in(2101)":false,"punch_out(2102)":false,"automation_write_mode(2991)":0,"crossfade(5207)":{"class":"zorva_core.crossfade_value_atom(1404)","object_id":15,"data":{"managed_object_ID(14)":15,"value(712)":0.0}}}},"metronome(401)":{"class":"zorva_core.metronome(179)","object_id":16,"data":{"managed_object_ID(14)":16}},"engine_shared_memory_helper(3602)":{"class":"zorva_core.engine_shared_memory_helper(757)","object_id":17,"data":{"managed_object_ID(14)":17,"shared_memory_id(3595)":-1}},"cue_mix(10661)":{"class":"zorva_core.cue_mix_value_atom(3511)","object_id":18,"data":{"managed_object_ID(14)":18,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":19,"data":{"managed_object_ID(14)":19,"min(292)":0.0,"max(293)":1.0,"default_value(891)":0.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.0}},"cue_level(10662)":{"class":"zorva_core.volume_value_atom(1220)","object_id":20,"data":{"managed_object_ID(14)":20,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":21,"data":{"managed_object_ID(14)":21,"min(292)":0.0,"max(293)":2.0,"default_value(891)":1.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":1.0}},"engine_hardware_audio_sources(4473)":[{"class":"zorva_core.engine_hardware_audio_source(1072)","object_id":22,"data":{"managed_object_ID(14)":22,"name(656)":"In","audio_bus_type(208)":1,"channel_routing(686)":{"type":"byte[]","data":[0,1]},"vu_meter(10296)":null}}],"engine_hardware_audio_destinations(4474)":[{"class":"zorva_core.engine_hardware_audio_destination(1020)","object_id":23,"data":{"managed_object_ID(14)":23,"name(656)":"Main","sources(2197)":[{"class":"zorva_core.track_audio_source_with_compensation_delay(1734)","object_id":24,"data":{"managed_object_ID(14)":24,"audio_bus_type(208)":1}}],"audio_bus_type(269)":1,"channel_routing(653)":{"type":"byte[]","data":[0,1]}}}],"track_group(1245)":{"class":"zorva_core.track_group(477)","object_id":25,"data":{"managed_object_ID(14)":25,"active(4992)":true,"track_id(2641)":"10000000-0000-4000-8000-000000000001","owned_effect_tracks(3002)":[@EFFECTS@],"owned_main_tracks(2731)":[@MAIN@],"master_track(1248)":@MASTER@,"tracks(1249)":[@ALL@],"master_arrangement(88)":{"class":"zorva_core.arrangement_timeline(121)","object_id":101,"data":{"managed_object_ID(14)":101,"time_format(509)":0,"cue_marker_timeline(2447)":{"class":"zorva_core.arrangement_cue_marker_timeline(618)","object_id":102,"data":{"managed_object_ID(14)":102,"time_format(509)":0,"events(543)":[],"loop_region(2450)":{"class":"zorva_core.loop_region(88)","object_id":103,"data":{"managed_object_ID(14)":103,"time(687)":0.0,"duration(38)":4.0}}}}}}}},"control_script_note_sources(92)":[],"per_user_engine_settings(2747)":[],"recorded_file_name_providers(4717)":[],"launch_quantization(3035)":5,"engine_shared_memory_name(7403)":"vantor-e2e","engine_shared_memory_block_size(7405)":65536,"engine_shared_memory_num_initial_blocks(7406)":4}})js";
const char* const kTrack =
    R"js({"class":"zorva_core.track(144)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,"displayed_title(2184)":@TITLE@,"active(4992)":true,"track_id(2641)":@UUID@,"track_type(2343)":1,"timeline(349)":{"class":"zorva_core.track_timeline(225)","object_id":@1@,"data":{"managed_object_ID(14)":@1@,"time_format(509)":0,"clip_timeline(568)":{"class":"zorva_core.note_clip_event_timeline(82)","object_id":@2@,"data":{"managed_object_ID(14)":@2@,"time_format(509)":0,"events(543)":[]}},"automation_timelines(569)":[]}},"track_source(2198)":{"class":"zorva_core.source_selector(576)","object_id":@3@,"data":{"managed_object_ID(14)":@3@,"engine_source(4501)":@SOURCE@}},"automation_lanes(1210)":[],"matrix_slots(350)":{"class":"zorva_core.matrix_track_slots(30)","object_id":@4@,"data":{"managed_object_ID(14)":@4@,"slots(561)":[]}},"active_matrix_clip(351)":null,"is_arrangement_active(353)":false,"device_chain(356)":{"class":"zorva_core.device_chain(138)","object_id":@5@,"data":{"managed_object_ID(14)":@5@,"devices(324)":[@DEVICES@],"playback_devices(5440)":[],"device_chain_preview_session(5442)":null,"input_meter(2030)":{"class":"zorva_core.device_chain_meter(559)","object_id":@6@,"data":{"managed_object_ID(14)":@6@,"vu_meter(2027)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@7@,"data":{"managed_object_ID(14)":@7@}},"note_trigger_led(2028)":{"class":"zorva_core.note_led_atom(558)","object_id":@8@,"data":{"managed_object_ID(14)":@8@}}}},"preview_note_player(1815)":{"class":"zorva_core.preview_note_player(513)","object_id":@9@,"data":{"managed_object_ID(14)":@9@}},"position_of_first_instrument(4129)":-1,"pre_fx_audio_output_source(4130)":{"class":"zorva_core.selectable_audio_source(574)","object_id":@10@,"data":{"managed_object_ID(14)":@10@,"audio_bus_type(208)":1}}}},"mixer(357)":{"class":"zorva_core.track_mixer_module(171)","object_id":@11@,"data":{"managed_object_ID(14)":@11@,"volume(420)":{"class":"zorva_core.volume_value_atom(1220)","object_id":@12@,"data":{"managed_object_ID(14)":@12@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@13@,"data":{"managed_object_ID(14)":@13@,"min(292)":0.0,"max(293)":2.0,"default_value(891)":0.5011872336272722,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.5011872336272722}},"pan(421)":{"class":"zorva_core.pan_value_atom(1219)","object_id":@14@,"data":{"managed_object_ID(14)":@14@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@15@,"data":{"managed_object_ID(14)":@15@,"min(292)":-1.0,"max(293)":1.0,"default_value(891)":0.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.0}},"mute(422)":{"class":"zorva_core.mute_value_atom(1230)","object_id":@16@,"data":{"managed_object_ID(14)":@16@,"value(210)":false}},"vu_meter(423)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@17@,"data":{"managed_object_ID(14)":@17@,"engine_analysis_helper(3595)":{"class":"zorva_core.engine_shared_memory_helper(757)","object_id":@18@,"data":{"managed_object_ID(14)":@18@,"should_be_updated_by_engine(1975)":true,"shared_memory_id(3595)":-1}}}},"sends(165)":[@SENDS@],"crossfade_mode(5206)":{"class":"zorva_core.crossfade_mode_value_atom(1405)","object_id":@19@,"data":{"managed_object_ID(14)":@19@}}}},"input_summation_point(361)":{"class":"zorva_core.track_audio_destination(16)","object_id":@20@,"data":{"managed_object_ID(14)":@20@,"audio_bus_type(269)":1,"sources(2197)":[@INPUTS@]}},"post_fader_source_with_delay(6297)":{"class":"zorva_core.track_audio_source_with_compensation_delay(1734)","object_id":@21@,"data":{"managed_object_ID(14)":@21@,"audio_bus_type(208)":1}},"monitor(2726)":@MONITOR@,"auto_monitor(2727)":false,"midi_parameter_container(3069)":{"class":"zorva_core.midi_parameter_container(677)","object_id":@22@,"data":{"managed_object_ID(14)":@22@,"parameters(3068)":[]}},"transport(400)":null,"note_output_trigger_led(7189)":{"class":"zorva_core.note_led_atom(558)","object_id":@23@,"data":{"managed_object_ID(14)":@23@}}}})js";
const char* const kMaster =
    R"js({"class":"zorva_core.track(144)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,"displayed_title(2184)":"Master","active(4992)":true,"track_id(2641)":"20000000-0000-4000-8000-000000000001","track_type(2343)":1,"timeline(349)":{"class":"zorva_core.track_timeline(225)","object_id":@1@,"data":{"managed_object_ID(14)":@1@,"time_format(509)":0,"clip_timeline(568)":{"class":"zorva_core.note_clip_event_timeline(82)","object_id":@2@,"data":{"managed_object_ID(14)":@2@,"time_format(509)":0,"events(543)":[]}},"automation_timelines(569)":[]}},"track_source(2198)":{"class":"zorva_core.source_selector(576)","object_id":@3@,"data":{"managed_object_ID(14)":@3@}},"automation_lanes(1210)":[],"matrix_slots(350)":{"class":"zorva_core.matrix_track_slots(30)","object_id":@4@,"data":{"managed_object_ID(14)":@4@,"slots(561)":[]}},"active_matrix_clip(351)":null,"is_arrangement_active(353)":false,"device_chain(356)":{"class":"zorva_core.device_chain(138)","object_id":@5@,"data":{"managed_object_ID(14)":@5@,"devices(324)":[],"playback_devices(5440)":[],"device_chain_preview_session(5442)":null,"input_meter(2030)":{"class":"zorva_core.device_chain_meter(559)","object_id":@6@,"data":{"managed_object_ID(14)":@6@,"vu_meter(2027)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@7@,"data":{"managed_object_ID(14)":@7@}},"note_trigger_led(2028)":{"class":"zorva_core.note_led_atom(558)","object_id":@8@,"data":{"managed_object_ID(14)":@8@}}}},"preview_note_player(1815)":{"class":"zorva_core.preview_note_player(513)","object_id":@9@,"data":{"managed_object_ID(14)":@9@}},"position_of_first_instrument(4129)":-1,"pre_fx_audio_output_source(4130)":{"class":"zorva_core.selectable_audio_source(574)","object_id":@10@,"data":{"managed_object_ID(14)":@10@,"audio_bus_type(208)":1}}}},"mixer(357)":{"class":"zorva_core.track_mixer_module(171)","object_id":@11@,"data":{"managed_object_ID(14)":@11@,"volume(420)":{"class":"zorva_core.volume_value_atom(1220)","object_id":@12@,"data":{"managed_object_ID(14)":@12@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@13@,"data":{"managed_object_ID(14)":@13@,"min(292)":0.0,"max(293)":2.0,"default_value(891)":1.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":1.0}},"pan(421)":{"class":"zorva_core.pan_value_atom(1219)","object_id":@14@,"data":{"managed_object_ID(14)":@14@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@15@,"data":{"managed_object_ID(14)":@15@,"min(292)":-1.0,"max(293)":1.0,"default_value(891)":0.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.0}},"mute(422)":{"class":"zorva_core.mute_value_atom(1230)","object_id":@16@,"data":{"managed_object_ID(14)":@16@,"value(210)":false}},"vu_meter(423)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@17@,"data":{"managed_object_ID(14)":@17@,"engine_analysis_helper(3595)":{"class":"zorva_core.engine_shared_memory_helper(757)","object_id":@18@,"data":{"managed_object_ID(14)":@18@,"should_be_updated_by_engine(1975)":true,"shared_memory_id(3595)":-1}}}},"sends(165)":[],"crossfade_mode(5206)":{"class":"zorva_core.crossfade_mode_value_atom(1405)","object_id":@19@,"data":{"managed_object_ID(14)":@19@}}}},"input_summation_point(361)":{"class":"zorva_core.track_audio_destination(16)","object_id":@20@,"data":{"managed_object_ID(14)":@20@,"audio_bus_type(269)":1,"sources(2197)":[@INPUTS@]}},"post_fader_source_with_delay(6297)":{"object_ref":24},"monitor(2726)":false,"auto_monitor(2727)":false,"prerequisite_tracks(2055)":[@PREREQUISITES@],"midi_parameter_container(3069)":{"class":"zorva_core.midi_parameter_container(677)","object_id":@21@,"data":{"managed_object_ID(14)":@21@,"parameters(3068)":[]}},"transport(400)":null,"note_output_trigger_led(7189)":{"class":"zorva_core.note_led_atom(558)","object_id":@22@,"data":{"managed_object_ID(14)":@22@}}}})js";
const char* const kSend =
    R"js({"class":"zorva_core.send_module(636)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,"send_amount(2739)":{"class":"zorva_core.send_value_atom(1218)","object_id":@1@,"data":{"managed_object_ID(14)":@1@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@2@,"data":{"managed_object_ID(14)":@2@,"min(292)":0.0,"max(293)":1.0,"default_value(891)":0.5,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.5}},"pre_fader_result(2760)":false,"send_output(2740)":{"class":"zorva_core.send_audio_source(637)","object_id":@3@,"data":{"managed_object_ID(14)":@3@,"audio_bus_type(208)":1}},"channel_to_send_to(3024)":@RETURN@,"return_track_summation_point(2742)":@RETURN_INPUT@,"is_active(2761)":true}})js";
const char* const kDevice =
    R"js({"class":"zorva_core.native_device(163)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,)js"
    R"js("enabled(405)":{"class":"zorva_core.device_enabled_value_atom(1497)","object_id":@1@,"data":{)js"
    R"js("managed_object_ID(14)":@1@,"value(210)":true}},"has_audio_input(2109)":true,)js"
    R"js("device_type(895)":0,"has_audio_output(2110)":true,"device_contents_delay(3358)":64,)js"
    R"js("effective_active(5343)":true}})js";
constexpr int32_t kTrackIds = 24, kSendIds = 4, kDeviceIds = 2;
// The input bus's id in the document template.
constexpr int32_t kHardwareSource = 22;

std::string fill(const std::string& text, int32_t base, const std::map<std::string, std::string>& fields)
{
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t open = text.find('@', at);
        if (open == std::string::npos)
            break;
        const size_t close = text.find('@', open + 1);
        out.append(text, at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && name[0] >= '0' && name[0] <= '9')
            out += std::to_string(base + std::stoi(name));
        else
            out += fields.at(name);
        at = close + 1;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Appends an item to a comma-separated list.
void add(std::string& list, const std::string& item)
{
    if (!list.empty())
        list += ',';
    list += item;
}

std::string ref(int32_t id) { return "{\"object_ref\":" + std::to_string(id) + "}"; }

std::string uuid(int32_t n)
{
    std::string digits = std::to_string(n);
    return "\"50000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits + "\"";
}

// A track that stands in where the text needs a send's return track before
// the code gives it the real one.
std::string placeholder(int32_t base)
{
    return fill(kTrack, base,
                {{"TITLE", "\"Placeholder\""},
                 {"UUID", uuid(base)},
                 {"SOURCE", "null"},
                 {"MONITOR", "false"},
                 {"SENDS", ""},
                 {"DEVICES", ""},
                 {"INPUTS", ""}});
}

// The document's text: the tracks, the first one's sends holding the
// return tracks (as the end-to-end document's send holds its return; the
// later sends hold a placeholder track until the code gives them the
// returns: a send needs its return track), then the master. The reader
// resolves a reference only to an object it has finished, in the classes'
// member order, so every reference between tracks is made in code
// (RenderRig).
std::string documentText(int32_t tracks)
{
    int32_t next = 1000;
    std::vector<std::string> returns;
    for (int32_t r = 0; r < kReturns; ++r) {
        const int32_t base = next;
        next += kTrackIds;
        returns.push_back(fill(kTrack, base,
                               {{"TITLE", "\"Return " + std::to_string(r) + "\""},
                                {"UUID", uuid(base)},
                                {"SOURCE", "null"},
                                {"MONITOR", "false"},
                                {"SENDS", ""},
                                {"DEVICES", ""},
                                {"INPUTS", ""}}));
    }
    std::string main;
    for (int32_t t = 0; t < tracks; ++t) {
        const int32_t base = next;
        next += kTrackIds;
        std::string devices;
        for (int32_t d = 0; d < kDevices; ++d) {
            add(devices, fill(kDevice, next, {}));
            next += kDeviceIds;
        }
        std::string sends;
        for (int32_t r = 0; r < kReturns; ++r) {
            add(sends, fill(kSend, next,
                            {{"RETURN", t == 0 ? returns[static_cast<size_t>(r)] : placeholder(next + kSendIds)},
                             {"RETURN_INPUT", "null"}}));
            if (t > 0)
                next += kTrackIds;
            next += kSendIds;
        }
        add(main, fill(kTrack, base,
                       {{"TITLE", "\"Track " + std::to_string(t) + "\""},
                        {"UUID", uuid(base)},
                        {"SOURCE", ref(kHardwareSource)},
                        {"MONITOR", "true"},
                        {"SENDS", sends},
                        {"DEVICES", devices},
                        {"INPUTS", ""}}));
    }
    const std::string master = fill(kMaster, next, {{"PREREQUISITES", ""}, {"INPUTS", ""}});
    return fill(kDocument, 0, {{"EFFECTS", ""}, {"MAIN", main}, {"MASTER", master}, {"ALL", ""}});
}

ostrel::core::Model* engineModel()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        base::core::initPoolAllocator();
        SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::core::registerCoreModules(*m);
        return m;
    }();
    return model.get();
}

// The render's output: the source's peak, nothing stored.
class PeakOutput final : public engine::OfflineRenderingTask {
public:
    explicit PeakOutput(engine::AudioOutport* source) : mSource(source) {}
    engine::AudioOutport* getSourceOutport() override { return mSource; }
    int32_t getStartOffset() override { return 0; }
    void open(const engine::SampleFileFormat&, bool) override {}
    void write(const float* frames, int32_t count) override
    {
        for (int32_t i = 0; i < 2 * count; ++i)
            peak = std::max(peak, std::fabs(frames[i]));
        written += count;
    }
    void finish(bool) override {}
    float peak = 0.0f;
    int64_t written = 0;

private:
    engine::AudioOutport* mSource;
};

// The range: kRangeFrames frames from the block after the pre-roll.
class Range final : public engine::Engine::RenderFinishedCallback {
public:
    int32_t framesInRange() override
    {
        const int32_t m = std::min(kFrames, mLeft);
        mLeft -= m;
        return m;
    }
    void preRollStarts() override { mLeft = kRangeFrames; }
    void preRollDone() override {}
    void renderingDone() override {}

private:
    int32_t mLeft = kRangeFrames;
};

struct RenderRig {
    explicit RenderRig(int32_t tracks) : device(new bench::SinkDevice(kFrames))
    {
        const std::string text = documentText(tracks);
        SmartPtr<ostrel::core::ModelObject> root;
        try {
            root = standin::readJSON(text, engineModel());
        } catch (const base::core::Exception& e) {
            error = e.getMessage().toStdString();
            return;
        }
        document = SmartPtr<zrv::core::ZorvaDocument>(dynamic_cast<zrv::core::ZorvaDocument*>(root.get()));
        if (!document)
            return;
        // What the reader cannot resolve from the text: the group's track
        // lists (the returns join the effect tracks), the later sends' return
        // tracks, the returns' and the master's inputs and prerequisite
        // tracks, the sends' return summation points.
        zrv::core::TrackGroup* group = document->getTrackGroup();
        zrv::core::Track* master = group->getMasterTrack();
        std::vector<zrv::core::Track*> feeding;
        std::vector<zrv::core::Track*> returns;
        for (uint64_t i = 0; i < group->getOwnedMainTrackCount(); ++i) {
            auto* track = dynamic_cast<zrv::core::Track*>(group->getOwnedMainTrack(i));
            group->insertTrack(track, group->getTrackCount());
            feeding.push_back(track);
            for (uint64_t r = 0; r < kReturns; ++r) {
                auto* send = dynamic_cast<zrv::core::SendModule*>(track->getMixer()->getSend(r));
                if (i == 0)
                    returns.push_back(dynamic_cast<zrv::core::Track*>(send->getChannelToSendTo()));
                else
                    send->setChannelToSendToRaw(returns[r]);
                zrv::core::Track* target = returns[r];
                target->getInputSummationPoint()->insertSource(send->getSendOutput(),
                                                               target->getInputSummationPoint()->getSourceCount());
                target->insertPrerequisiteTrack(track, target->getPrerequisiteTrackCount());
                send->setReturnTrackSummationPointRaw(target->getInputSummationPoint());
            }
        }
        for (zrv::core::Track* target : returns)
            group->insertOwnedEffectTrack(target, group->getOwnedEffectTrackCount());
        feeding.insert(feeding.end(), returns.begin(), returns.end());
        for (zrv::core::Track* track : feeding) {
            master->getInputSummationPoint()->insertSource(track->getPostFaderSourceWithDelay(),
                                                           master->getInputSummationPoint()->getSourceCount());
            master->insertPrerequisiteTrack(track, master->getPrerequisiteTrackCount());
        }
        engine = std::make_unique<zrv::core::ZorvaEngine>(*document, nullptr, device.get());
        engine->open();
        rootNode = dynamic_cast<zrv::core::ZorvaDocumentNode*>(document->getNode());
        auto* input = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(
            document->getEngineHardwareAudioSource(0)->getNode());
        auto* output = dynamic_cast<zrv::core::AudioSourceNode*>(
            document->getEngineHardwareAudioDestination(0)->getSource(0)->getNode());
        if (rootNode == nullptr || input == nullptr || output == nullptr)
            return;
        engine::AudioBuffer& in = *input->ownOutport().buffer();
        in.mode = 2;
        const float level = std::pow(10.0f, -12.0f / 20.0f);
        for (int32_t i = 0; i < kFrames; ++i) {
            const float v =
                level * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * static_cast<float>(i) / 48000.0f);
            in.samples()[2 * i] = v;
            in.samples()[2 * i + 1] = v;
        }
        source = dynamic_cast<engine::AudioOutport*>(output->getOutport(0));
        ready = source != nullptr;
    }
    ~RenderRig()
    {
        if (engine) {
            engine->setState(engine::kEngineIdle);
            engine::Engine::setRunning(false);
            engine.reset();
        }
    }

    SmartPtr<bench::SinkDevice> device;
    SmartPtr<zrv::core::ZorvaDocument> document;
    std::unique_ptr<zrv::core::ZorvaEngine> engine;
    zrv::core::ZorvaDocumentNode* rootNode = nullptr;
    engine::AudioOutport* source = nullptr;
    bool ready = false;
    std::string error = "the document did not play";
};

void Render(benchmark::State& state)
{
    const auto tracks = static_cast<int32_t>(state.range(0));
    RenderRig rig(tracks);
    if (!rig.ready || rig.engine->getAudioPool() == nullptr) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    zrv::core::StepList steps;
    steps.reserve(4096);
    base::core::Semaphore done;
    double renderSeconds = 0.0;
    double executorSeconds = 0.0;
    int64_t frames = 0;
    float peak = 0.0f;
    for (auto _ : state) {
        PeakOutput output(rig.source);
        engine::OfflineRenderingTask* outputs[] = {&output};
        Range range;
        const uint64_t before = rig.engine->timeInfo().totalFrames;
        auto start = Clock::now();
        rig.engine->renderOffline(std::span<engine::OfflineRenderingTask* const>(outputs), range, 4, false);
        const double render = std::chrono::duration<double>(Clock::now() - start).count();
        const auto blocks = static_cast<int64_t>(rig.engine->timeInfo().totalFrames - before) / kFrames;
        peak = std::max(peak, output.peak);

        engine::BlockTimeInfo time = rig.rootNode->documentTime();
        time.frames = kFrames;
        start = Clock::now();
        for (int64_t b = 0; b < blocks; ++b) {
            steps.clear();
            rig.rootNode->collectSteps(&time, steps);
            zrv::core::ParallelComponentExecutor executor(*rig.engine->getAudioPool(), done);
            const zrv::core::Step* step = steps.begin();
            while (step != steps.end() && executor.add(step->node, step->time))
                ++step;
            executor.run();
            for (; step != steps.end(); ++step)
                engine::ProcessCallback::invoke(step->node->processCallback(), step->time);
        }
        const double straight = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(render);
        renderSeconds += render;
        executorSeconds += straight;
        frames += blocks * kFrames;
        state.counters["steps"] = static_cast<double>(steps.size());
    }
    // The closed form: the input at -12 dBFS, each track at -6 dB, its two
    // sends of 0.5 through returns at -6 dB, every mixer's centred pan law
    // (1.18051207 - 0.180356), all in phase at the master (0 dB).
    const double pan = 1.1805120706558228 - 0.1803559958934784;
    const double track = std::pow(10.0, -12.0 / 20.0) * kTrackVolume * pan;
    const double expected = tracks * (track + kReturns * 0.5 * track * kTrackVolume * pan) * pan;
    const double peakDb = 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-12));
    if (std::fabs(peakDb - 20.0 * std::log10(expected)) > 0.1)
        state.SkipWithError("the render's output is not the closed-form sum of the tracks and returns");
    state.counters["render_frames_per_s"] = renderSeconds > 0.0 ? static_cast<double>(frames) / renderSeconds : 0.0;
    state.counters["executor_frames_per_s"] =
        executorSeconds > 0.0 ? static_cast<double>(frames) / executorSeconds : 0.0;
    state.counters["ratio"] = executorSeconds > 0.0 ? renderSeconds / executorSeconds : 0.0;
    state.counters["peak_dbfs"] = peakDb;
}
BENCHMARK(Render)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
