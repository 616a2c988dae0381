// JSON text of the document, track, mixer and send objects for the tests of
// their model, written with DocumentText: each builder begins and ends one
// object with the members it must have, and the caller's members after them.
#pragma once

#include "engine/model/core/tests/DocumentText.h"

#include <cstdint>
#include <string>

namespace zrv::core_test::link {

inline const char* const kTrackId = "00112233-4455-4677-8899-aabbccddeeff";

// A decimal value atom of a mixer's controls (volume, pan, send amount).
inline int32_t controlAtom(DocumentText& doc, const std::string& cls)
{
    const int32_t id = doc.begin(cls);
    doc.members(R"js("value(712)" : 0.5)js");
    doc.key("engine_shared_memory_helper(3605)").leaf("zorva_core.engine_shared_memory_helper(757)");
    doc.end();
    return id;
}

// A send to the channel of id channel, the caller's members after the
// required ones.
inline int32_t sendModule(DocumentText& doc, int32_t channel, const std::string& members = "")
{
    const int32_t id = doc.begin("zorva_core.send_module(636)");
    doc.key("send_amount(2739)");
    controlAtom(doc, "zorva_core.send_value_atom(1218)");
    doc.key("channel_to_send_to(3024)").ref(channel);
    if (!members.empty())
        doc.members(members);
    doc.end();
    return id;
}

// A track mixer (or the channel-track kind, with its crossfade) whose sends
// writes fills (none when empty).
inline int32_t mixerModule(DocumentText& doc, const std::string& cls, const Writes& sends = {},
                           const std::string& members = "")
{
    const int32_t id = doc.begin(cls);
    mixerControls(doc, sends);
    doc.key("crossfade_mode(5206)").leaf("zorva_core.crossfade_mode_value_atom(1405)");
    if (cls.find("channel_track_mixer_module") != std::string::npos) {
        doc.key("crossfade(507)").begin("zorva_core.indexed_value_atom(180)");
        doc.key("value_type(702)").begin("zorva_core.indexed_value_type(155)");
        doc.key("items(393)").openList();
        doc.closeList();
        doc.end();
        doc.key("engine_shared_memory_helper(3605)").leaf("zorva_core.engine_shared_memory_helper(757)");
        doc.end();
    }
    if (!members.empty())
        doc.members(members);
    doc.end();
    return id;
}

// A track with the members it must have; the caller's members (written out)
// follow, then those that more writes.
inline int32_t track(DocumentText& doc, const std::string& members = "", const Writes& more = {},
                     const std::string& mixerClass = "zorva_core.track_mixer_module(171)")
{
    const int32_t id = doc.begin("zorva_core.track(144)");
    doc.members(std::string(R"js("track_id(2641)" : ")js") + kTrackId + "\"");
    doc.key("timeline(349)");
    emptyTrackTimeline(doc);
    doc.key("track_source(2198)").leaf("zorva_core.source_selector(576)");
    doc.key("automation_lanes(1210)").openList();
    doc.closeList();
    doc.key("matrix_slots(350)").begin("zorva_core.matrix_track_slots(30)");
    doc.key("slots(561)").openList();
    doc.closeList();
    doc.end();
    doc.key("device_chain(356)");
    emptyChain(doc);
    doc.key("mixer(357)");
    mixerModule(doc, mixerClass);
    doc.key("midi_parameter_container(3069)").begin("zorva_core.midi_parameter_container(677)");
    doc.key("parameters(3068)").openList();
    doc.closeList();
    doc.end();
    doc.key("note_output_trigger_led(7189)").leaf("zorva_core.note_led_atom(558)");
    if (!members.empty())
        doc.members(members);
    if (more)
        more(doc);
    doc.end();
    return id;
}

} // namespace zrv::core_test::link
