// A document of N audio tracks made as text, for the benchmarks of whole
// documents: the end-to-end document's parts (an input bus "In" on channels
// 0/1, the master on "Main", a VU meter on each mixer) with the tracks on
// the input bus at -6 dB, each with native devices on its chain and
// post-fader sends to return tracks. The devices have no contents: each runs
// the device's dry path, a 64-frame delay line (device_contents_delay) and
// the bypass crossfader, the cost every device on a chain pays.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace track_document {

// The templates: "@n@" is the object id base + n; "@NAME@" a field.
inline const char* const kDocument =
    R"js({"class":"zorva_core.zorva_document(46)","object_id":1,"data":{"managed_object_ID(14)":1,"project_dir_path(922)":"","transport(3033)":{"class":"zorva_core.transport(215)","object_id":2,"data":{"managed_object_ID(14)":2,"tempo(529)":{"class":"zorva_core.tempo_value_atom(1217)","object_id":3,"data":{"managed_object_ID(14)":3,"value(712)":120.0}},"time_signature(530)":{"class":"zorva_core.time_signature_value_atom(2036)","object_id":4,"data":{"managed_object_ID(14)":4,"value_type(702)":{"class":"zorva_core.time_signature_value_type(275)","object_id":5,"data":{"managed_object_ID(14)":5,"default_value(7398)":67371024}},"value(7358)":67371024}},"groove(531)":{"class":"zorva_core.groove(107)","object_id":6,"data":{"managed_object_ID(14)":6,"enabled(252)":{"class":"zorva_core.groove_enabled_value_atom(1224)","object_id":7,"data":{"managed_object_ID(14)":7,"value(210)":false}},"shuffle_rate(253)":{"class":"zorva_core.groove_shuffle_rate_value_atom(1229)","object_id":8,"data":{"managed_object_ID(14)":8,"value(457)":1}},"shuffle_amount(254)":{"class":"zorva_core.groove_shuffle_value_atom(1221)","object_id":9,"data":{"managed_object_ID(14)":9,"value(712)":0.0}},"accent_rate(256)":{"class":"zorva_core.groove_accent_rate_value_atom(1227)","object_id":10,"data":{"managed_object_ID(14)":10,"value(457)":2}},"accent_amount(257)":{"class":"zorva_core.groove_accent_amount_value_atom(1222)","object_id":11,"data":{"managed_object_ID(14)":11,"value(712)":0.0}},"accent_phase(258)":{"class":"zorva_core.groove_accent_phase_value_atom(1223)","object_id":12,"data":{"managed_object_ID(14)":12,"value(712)":0.0}}}},"tonal_space(532)":{"class":"zorva_core.twelve_tone_space(251)","object_id":13,"data":{"managed_object_ID(14)":13,"root_pitch(593)":60.0,"root_frequency(594)":261.6255653005986,"current_tuning(595)":{"class":"zorva_core.equal_tempered_tuning(36)","object_id":14,"data":{"managed_object_ID(14)":14}}}},"playback_start_time(2839)":0.0,"is_playing(536)":false,"punch_in(2101)":false,"punch_out(2102)":false,"automation_write_mode(2991)":0,"crossfade(5207)":{"class":"zorva_core.crossfade_value_atom(1404)","object_id":15,"data":{"managed_object_ID(14)":15,"value(712)":0.0}}}},"metronome(401)":{"class":"zorva_core.metronome(179)","object_id":16,"data":{"managed_object_ID(14)":16}},"engine_shared_memory_helper(3602)":{"class":"zorva_core.engine_shared_memory_helper(757)","object_id":17,"data":{"managed_object_ID(14)":17,"shared_memory_id(3595)":-1}},"cue_mix(10661)":{"class":"zorva_core.cue_mix_value_atom(3511)","object_id":18,"data":{"managed_object_ID(14)":18,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":19,"data":{"managed_object_ID(14)":19,"min(292)":0.0,"max(293)":1.0,"default_value(891)":0.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.0}},"cue_level(10662)":{"class":"zorva_core.volume_value_atom(1220)","object_id":20,"data":{"managed_object_ID(14)":20,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":21,"data":{"managed_object_ID(14)":21,"min(292)":0.0,"max(293)":2.0,"default_value(891)":1.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":1.0}},"engine_hardware_audio_sources(4473)":[{"class":"zorva_core.engine_hardware_audio_source(1072)","object_id":22,"data":{"managed_object_ID(14)":22,"name(656)":"In","audio_bus_type(208)":1,"channel_routing(686)":{"type":"byte[]","data":[0,1]},"vu_meter(10296)":null}}],"engine_hardware_audio_destinations(4474)":[{"class":"zorva_core.engine_hardware_audio_destination(1020)","object_id":23,"data":{"managed_object_ID(14)":23,"name(656)":"Main","sources(2197)":[{"class":"zorva_core.track_audio_source_with_compensation_delay(1734)","object_id":24,"data":{"managed_object_ID(14)":24,"audio_bus_type(208)":1}}],"audio_bus_type(269)":1,"channel_routing(653)":{"type":"byte[]","data":[0,1]}}}],"track_group(1245)":{"class":"zorva_core.track_group(477)","object_id":25,"data":{"managed_object_ID(14)":25,"active(4992)":true,"track_id(2641)":"10000000-0000-4000-8000-000000000001","owned_effect_tracks(3002)":[@EFFECTS@],"owned_main_tracks(2731)":[@MAIN@],"master_track(1248)":@MASTER@,"tracks(1249)":[@ALL@],"master_arrangement(88)":{"class":"zorva_core.arrangement_timeline(121)","object_id":101,"data":{"managed_object_ID(14)":101,"time_format(509)":0,"cue_marker_timeline(2447)":{"class":"zorva_core.arrangement_cue_marker_timeline(618)","object_id":102,"data":{"managed_object_ID(14)":102,"time_format(509)":0,"events(543)":[],"loop_region(2450)":{"class":"zorva_core.loop_region(88)","object_id":103,"data":{"managed_object_ID(14)":103,"time(687)":0.0,"duration(38)":4.0}}}}}}}},"control_script_note_sources(92)":[],"per_user_engine_settings(2747)":[],"recorded_file_name_providers(4717)":[],"launch_quantization(3035)":5,"engine_shared_memory_name(7403)":"vantor-e2e","engine_shared_memory_block_size(7405)":65536,"engine_shared_memory_num_initial_blocks(7406)":4}})js";
// Takes ids base + 0 to base + 23. Fields are pasted as raw JSON: TITLE and UUID must bring their
// own quotes, SOURCE and MONITOR a complete value, and DEVICES, SENDS and INPUTS list items
// without brackets, where empty text leaves []. The volume 0.5011872 is 10^(-6/20), the -6 dB.
// Devices land between @5@ and @6@ and sends between @18@ and @19@, so the ids of a filled track
// do not rise in text order.
inline const char* const kTrack =
    R"js({"class":"zorva_core.track(144)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,"displayed_title(2184)":@TITLE@,"active(4992)":true,"track_id(2641)":@UUID@,"track_type(2343)":1,"timeline(349)":{"class":"zorva_core.track_timeline(225)","object_id":@1@,"data":{"managed_object_ID(14)":@1@,"time_format(509)":0,"clip_timeline(568)":{"class":"zorva_core.note_clip_event_timeline(82)","object_id":@2@,"data":{"managed_object_ID(14)":@2@,"time_format(509)":0,"events(543)":[]}},"automation_timelines(569)":[]}},"track_source(2198)":{"class":"zorva_core.source_selector(576)","object_id":@3@,"data":{"managed_object_ID(14)":@3@,"engine_source(4501)":@SOURCE@}},"automation_lanes(1210)":[],"matrix_slots(350)":{"class":"zorva_core.matrix_track_slots(30)","object_id":@4@,"data":{"managed_object_ID(14)":@4@,"slots(561)":[]}},"active_matrix_clip(351)":null,"is_arrangement_active(353)":false,"device_chain(356)":{"class":"zorva_core.device_chain(138)","object_id":@5@,"data":{"managed_object_ID(14)":@5@,"devices(324)":[@DEVICES@],"playback_devices(5440)":[],"device_chain_preview_session(5442)":null,"input_meter(2030)":{"class":"zorva_core.device_chain_meter(559)","object_id":@6@,"data":{"managed_object_ID(14)":@6@,"vu_meter(2027)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@7@,"data":{"managed_object_ID(14)":@7@}},"note_trigger_led(2028)":{"class":"zorva_core.note_led_atom(558)","object_id":@8@,"data":{"managed_object_ID(14)":@8@}}}},"preview_note_player(1815)":{"class":"zorva_core.preview_note_player(513)","object_id":@9@,"data":{"managed_object_ID(14)":@9@}},"position_of_first_instrument(4129)":-1,"pre_fx_audio_output_source(4130)":{"class":"zorva_core.selectable_audio_source(574)","object_id":@10@,"data":{"managed_object_ID(14)":@10@,"audio_bus_type(208)":1}}}},"mixer(357)":{"class":"zorva_core.track_mixer_module(171)","object_id":@11@,"data":{"managed_object_ID(14)":@11@,"volume(420)":{"class":"zorva_core.volume_value_atom(1220)","object_id":@12@,"data":{"managed_object_ID(14)":@12@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@13@,"data":{"managed_object_ID(14)":@13@,"min(292)":0.0,"max(293)":2.0,"default_value(891)":0.5011872336272722,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.5011872336272722}},"pan(421)":{"class":"zorva_core.pan_value_atom(1219)","object_id":@14@,"data":{"managed_object_ID(14)":@14@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@15@,"data":{"managed_object_ID(14)":@15@,"min(292)":-1.0,"max(293)":1.0,"default_value(891)":0.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.0}},"mute(422)":{"class":"zorva_core.mute_value_atom(1230)","object_id":@16@,"data":{"managed_object_ID(14)":@16@,"value(210)":false}},"vu_meter(423)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@17@,"data":{"managed_object_ID(14)":@17@,"engine_analysis_helper(3595)":{"class":"zorva_core.engine_shared_memory_helper(757)","object_id":@18@,"data":{"managed_object_ID(14)":@18@,"should_be_updated_by_engine(1975)":true,"shared_memory_id(3595)":-1}}}},"sends(165)":[@SENDS@],"crossfade_mode(5206)":{"class":"zorva_core.crossfade_mode_value_atom(1405)","object_id":@19@,"data":{"managed_object_ID(14)":@19@}}}},"input_summation_point(361)":{"class":"zorva_core.track_audio_destination(16)","object_id":@20@,"data":{"managed_object_ID(14)":@20@,"audio_bus_type(269)":1,"sources(2197)":[@INPUTS@]}},"post_fader_source_with_delay(6297)":{"class":"zorva_core.track_audio_source_with_compensation_delay(1734)","object_id":@21@,"data":{"managed_object_ID(14)":@21@,"audio_bus_type(208)":1}},"monitor(2726)":@MONITOR@,"auto_monitor(2727)":false,"midi_parameter_container(3069)":{"class":"zorva_core.midi_parameter_container(677)","object_id":@22@,"data":{"managed_object_ID(14)":@22@,"parameters(3068)":[]}},"transport(400)":null,"note_output_trigger_led(7189)":{"class":"zorva_core.note_led_atom(558)","object_id":@23@,"data":{"managed_object_ID(14)":@23@}}}})js";
// Takes ids base + 0 to base + 22, one fewer than a track. Its post-fader source is the literal
// reference 24, the object listed as the source of "Main" in the document template, so the two
// share one object; the number is not shifted by base and must change together with that template.
// With no such object of its own, @21@ is a different object here than in kTrack, and
// kPostFaderSource does not apply.
inline const char* const kMaster =
    R"js({"class":"zorva_core.track(144)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,"displayed_title(2184)":"Master","active(4992)":true,"track_id(2641)":"20000000-0000-4000-8000-000000000001","track_type(2343)":1,"timeline(349)":{"class":"zorva_core.track_timeline(225)","object_id":@1@,"data":{"managed_object_ID(14)":@1@,"time_format(509)":0,"clip_timeline(568)":{"class":"zorva_core.note_clip_event_timeline(82)","object_id":@2@,"data":{"managed_object_ID(14)":@2@,"time_format(509)":0,"events(543)":[]}},"automation_timelines(569)":[]}},"track_source(2198)":{"class":"zorva_core.source_selector(576)","object_id":@3@,"data":{"managed_object_ID(14)":@3@}},"automation_lanes(1210)":[],"matrix_slots(350)":{"class":"zorva_core.matrix_track_slots(30)","object_id":@4@,"data":{"managed_object_ID(14)":@4@,"slots(561)":[]}},"active_matrix_clip(351)":null,"is_arrangement_active(353)":false,"device_chain(356)":{"class":"zorva_core.device_chain(138)","object_id":@5@,"data":{"managed_object_ID(14)":@5@,"devices(324)":[],"playback_devices(5440)":[],"device_chain_preview_session(5442)":null,"input_meter(2030)":{"class":"zorva_core.device_chain_meter(559)","object_id":@6@,"data":{"managed_object_ID(14)":@6@,"vu_meter(2027)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@7@,"data":{"managed_object_ID(14)":@7@}},"note_trigger_led(2028)":{"class":"zorva_core.note_led_atom(558)","object_id":@8@,"data":{"managed_object_ID(14)":@8@}}}},"preview_note_player(1815)":{"class":"zorva_core.preview_note_player(513)","object_id":@9@,"data":{"managed_object_ID(14)":@9@}},"position_of_first_instrument(4129)":-1,"pre_fx_audio_output_source(4130)":{"class":"zorva_core.selectable_audio_source(574)","object_id":@10@,"data":{"managed_object_ID(14)":@10@,"audio_bus_type(208)":1}}}},"mixer(357)":{"class":"zorva_core.track_mixer_module(171)","object_id":@11@,"data":{"managed_object_ID(14)":@11@,"volume(420)":{"class":"zorva_core.volume_value_atom(1220)","object_id":@12@,"data":{"managed_object_ID(14)":@12@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@13@,"data":{"managed_object_ID(14)":@13@,"min(292)":0.0,"max(293)":2.0,"default_value(891)":1.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":1.0}},"pan(421)":{"class":"zorva_core.pan_value_atom(1219)","object_id":@14@,"data":{"managed_object_ID(14)":@14@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@15@,"data":{"managed_object_ID(14)":@15@,"min(292)":-1.0,"max(293)":1.0,"default_value(891)":0.0,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.0}},"mute(422)":{"class":"zorva_core.mute_value_atom(1230)","object_id":@16@,"data":{"managed_object_ID(14)":@16@,"value(210)":false}},"vu_meter(423)":{"class":"zorva_core.vu_meter_atom(40)","object_id":@17@,"data":{"managed_object_ID(14)":@17@,"engine_analysis_helper(3595)":{"class":"zorva_core.engine_shared_memory_helper(757)","object_id":@18@,"data":{"managed_object_ID(14)":@18@,"should_be_updated_by_engine(1975)":true,"shared_memory_id(3595)":-1}}}},"sends(165)":[],"crossfade_mode(5206)":{"class":"zorva_core.crossfade_mode_value_atom(1405)","object_id":@19@,"data":{"managed_object_ID(14)":@19@}}}},"input_summation_point(361)":{"class":"zorva_core.track_audio_destination(16)","object_id":@20@,"data":{"managed_object_ID(14)":@20@,"audio_bus_type(269)":1,"sources(2197)":[@INPUTS@]}},"post_fader_source_with_delay(6297)":{"object_ref":24},"monitor(2726)":false,"auto_monitor(2727)":false,"prerequisite_tracks(2055)":[@PREREQUISITES@],"midi_parameter_container(3069)":{"class":"zorva_core.midi_parameter_container(677)","object_id":@21@,"data":{"managed_object_ID(14)":@21@,"parameters(3068)":[]}},"transport(400)":null,"note_output_trigger_led(7189)":{"class":"zorva_core.note_led_atom(558)","object_id":@22@,"data":{"managed_object_ID(14)":@22@}}}})js";
// Takes ids base + 0 to base + 3. RETURN is pasted inside the send and can be a whole track object
// instead of a reference; that track then needs ids outside the send's four. RETURN_INPUT takes a
// complete JSON value, here null.
inline const char* const kSend =
    R"js({"class":"zorva_core.send_module(636)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,"send_amount(2739)":{"class":"zorva_core.send_value_atom(1218)","object_id":@1@,"data":{"managed_object_ID(14)":@1@,"value_type(702)":{"class":"zorva_core.decimal_value_type(123)","object_id":@2@,"data":{"managed_object_ID(14)":@2@,"min(292)":0.0,"max(293)":1.0,"default_value(891)":0.5,"domain(294)":0,"engine_domain(295)":0,"unit(296)":0,"parameter_smoothing(4433)":false}},"value(712)":0.5}},"pre_fader_result(2760)":false,"send_output(2740)":{"class":"zorva_core.send_audio_source(637)","object_id":@3@,"data":{"managed_object_ID(14)":@3@,"audio_bus_type(208)":1}},"channel_to_send_to(3024)":@RETURN@,"return_track_summation_point(2742)":@RETURN_INPUT@,"is_active(2761)":true}})js";
// Takes ids base + 0 and base + 1 and names no fields, so an empty map fills it. The adjacent raw
// strings join without a separator, so the commas must stay inside the pieces.
inline const char* const kDevice =
    R"js({"class":"zorva_core.native_device(163)","object_id":@0@,"data":{"managed_object_ID(14)":@0@,)js"
    R"js("enabled(405)":{"class":"zorva_core.device_enabled_value_atom(1497)","object_id":@1@,"data":{)js"
    R"js("managed_object_ID(14)":@1@,"value(210)":true}},"has_audio_input(2109)":true,)js"
    R"js("device_type(895)":0,"has_audio_output(2110)":true,"device_contents_delay(3358)":64,)js"
    R"js("effective_active(5343)":true}})js";
// How many ids one filled template takes: its highest @n@ plus one, so 23 + 1 = 24 for a track.
// documentText steps its counter by these; a marker added to a template without raising its count
// would give two objects the same id. The master needs no count because nothing is numbered after
// it.
inline constexpr int32_t kTrackIds = 24, kSendIds = 4, kDeviceIds = 2;
// The input bus's id in the document template.
inline constexpr int32_t kHardwareSource = 22;
// A track's post-fader source in the track template.
inline constexpr int32_t kPostFaderSource = 21;

// Copies text and replaces its markers in one pass from left to right. Pasted values are not
// scanned again, so a field may hold a template already filled with another base, as the tracks in
// the document are. An '@' in text is read as a marker's delimiter, so templates need them in
// pairs and cannot use one as plain data.
inline std::string fill(const std::string& text, int32_t base, const std::map<std::string, std::string>& fields)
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
        // A leading digit makes the marker an id: with base 1024, @21@ becomes 1045. Anything else
        // is a field name, and at() throws std::out_of_range when the map lacks it, so a forgotten
        // field does not slip into the JSON.
        if (!name.empty() && name[0] >= '0' && name[0] <= '9')
            out += std::to_string(base + std::stoi(name));
        else
            out += fields.at(name);
        // Resuming on the closing '@' itself would take it for the start of the next marker.
        at = close + 1;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Appends an item to a comma-separated list.
inline void add(std::string& list, const std::string& item)
{
    // The comma goes in only once the list holds something, so adding A and then B gives A,B. JSON
    // allows no leading or trailing comma.
    if (!list.empty())
        list += ',';
    list += item;
}

inline std::string ref(int32_t id) { return "{\"object_ref\":" + std::to_string(id) + "}"; }

inline std::string uuid(int32_t n)
{
    // Pads to 12 digits, so 1024 ends in 000000001024. An int32_t prints as at most 11 characters,
    // so the subtraction cannot wrap. The quotes are part of the result because the template has
    // none around @UUID@. Callers pass a track's base id, which differs from track to track.
    std::string digits = std::to_string(n);
    return "\"50000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits + "\"";
}

// A track that stands in where the text needs a send's return track before
// the code gives it the real one.
inline std::string placeholder(int32_t base)
{
    // Takes the kTrackIds ids from base, which the caller has to reserve. Its send list is empty,
    // so it needs no return track itself and the nesting ends here.
    return fill(kTrack, base,
                {{"TITLE", "\"Placeholder\""},
                 {"UUID", uuid(base)},
                 {"SOURCE", "null"},
                 {"MONITOR", "false"},
                 {"SENDS", ""},
                 {"DEVICES", ""},
                 {"INPUTS", ""}});
}

// The text with its objects numbered 1, 2, ... in the order they appear, the
// references and managed ids following: the peer's reader resolves a
// reference only by that order.
inline std::string renumbered(const std::string& text)
{
    // Matches the three keys that carry object numbers, and only with digits straight after the
    // colon, so a space added there in a template or in ref() would leave that number unchanged.
    const std::regex field("\"(object_id|managed_object_ID\\(14\\)|object_ref)\":(\\d+)");
    std::map<std::string, int32_t> ids;
    std::string out;
    auto at = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) {
        const std::smatch& match = *it;
        out.append(at, match[0].first);
        const std::string old = match[2].str();
        // Only a definition hands out a number: the count so far plus one. In the templates
        // object_id stands before the managed id of the same object, so the lookup below finds the
        // new number for both. The document's objects 1 to 25 come first and keep their numbers;
        // without returns, the first track then goes from 1000 to 26 and its first device from
        // 1024 to 32.
        if (match[1].str() == "object_id")
            ids.emplace(old, static_cast<int32_t>(ids.size()) + 1);
        // A number not defined so far stays as it is. A reference ahead of its object would keep
        // an old id that may now belong to something else, so references have to follow their
        // objects in the text. Those made by documentText do: the input bus and object 24 precede
        // the track group, and the tracks precede the master.
        const auto known = ids.find(old);
        // Appended piece by piece: GCC 12 at -O3 sees an overlap (-Wrestrict)
        // in the chain of operator+ that is not there.
        out += '"';
        out += match[1].str();
        out += "\":";
        out += known != ids.end() ? std::to_string(known->second) : old;
        at = match[0].second;
    }
    out.append(at, text.cend());
    return out;
}

// The document's text: `tracks` audio tracks on the input bus at -6 dB,
// each with `devices` native devices and a post-fader send of 0.5 to each of
// `returnCount` return tracks, then the master. The first track's sends
// hold the return tracks (as the end-to-end document's send holds its
// return; the later sends hold a placeholder track until the code gives
// them the returns: a send needs its return track). The reader resolves a
// reference only to an object it has finished, in the classes' member
// order. With masterInText the text itself lists the tracks in the group
// and feeds each into the master, its objects renumbered, so that the
// stand-in peer serves the document as it stands (the returns' own inputs
// are still left to code);
// without it every reference between tracks is made in code
// (bench_document_render's RenderRig).
inline std::string documentText(int32_t tracks, int32_t returnCount, int32_t devices, bool masterInText)
{
    // Starts above the fixed ids of the document template, whose highest is 103. With two tracks,
    // one return and one device each, the return takes 1000 to 1023, the first track 1024 to 1047,
    // its device 1048 and 1049, its send 1050 to 1053, and the second track starts at 1054.
    int32_t next = 1000;
    std::vector<std::string> returns;
    // Made before the tracks because the first track's sends embed these texts whole. They are
    // numbered first but appear in the text only inside that track; with no tracks they do not
    // appear at all.
    for (int32_t r = 0; r < returnCount; ++r) {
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
    std::string all;
    std::string inputs;
    for (int32_t t = 0; t < tracks; ++t) {
        // Reserves the track's own block first: its devices and sends are filled before the track
        // itself and take the ids after that block.
        const int32_t base = next;
        next += kTrackIds;
        std::string chain;
        for (int32_t d = 0; d < devices; ++d) {
            add(chain, fill(kDevice, next, {}));
            next += kDeviceIds;
        }
        std::string sends;
        for (int32_t r = 0; r < returnCount; ++r) {
            // Embedding the real returns in the first track alone defines each of them once;
            // repeating the text would repeat its ids. A later track's send embeds a placeholder
            // numbered right behind the send's four ids: a send at 1080 has its placeholder at
            // 1084.
            add(sends, fill(kSend, next,
                            {{"RETURN", t == 0 ? returns[static_cast<size_t>(r)] : placeholder(next + kSendIds)},
                             {"RETURN_INPUT", "null"}}));
            // The returns already took their ids in the loop above, so a send of the first track
            // moves the counter by 4, and a later one, with its placeholder, by 28.
            if (t > 0)
                next += kTrackIds;
            next += kSendIds;
        }
        // The input bus stands before the track group in the document, so SOURCE points back to a
        // finished object.
        add(main, fill(kTrack, base,
                       {{"TITLE", "\"Track " + std::to_string(t) + "\""},
                        {"UUID", uuid(base)},
                        {"SOURCE", ref(kHardwareSource)},
                        {"MONITOR", "true"},
                        {"SENDS", sends},
                        {"DEVICES", chain},
                        {"INPUTS", ""}}));
        // all serves twice, as the group's track list and as the master's prerequisites; it holds
        // neither the returns nor the master. inputs names each track's post-fader source, object
        // 1045 for a track at 1024, so the master takes the signal after the fader. Without
        // masterInText both lists stay empty in the text.
        if (masterInText) {
            add(all, ref(base));
            add(inputs, ref(base + kPostFaderSource));
        }
    }
    // The master takes the last ids, so the counter is not moved on. Its text lands behind the
    // main tracks, which its references need.
    const std::string master = fill(kMaster, next, {{"PREREQUISITES", all}, {"INPUTS", inputs}});
    // The document template has no numeric markers, so its ids stay fixed whatever the base;
    // kHardwareSource and the master's reference 24 rely on that. EFFECTS is empty because the
    // returns sit inside the sends.
    const std::string text = fill(kDocument, 0, {{"EFFECTS", ""}, {"MAIN", main}, {"MASTER", master}, {"ALL", all}});
    // Renumbering comes last because it needs the final order of the complete text. Afterwards a
    // track can no longer be found by the base id it was given above.
    return masterInText ? renumbered(text) : text;
}

} // namespace track_document
