// JSON text of the core model's documents for the link tests, and the
// device chains they are built from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zrv::core_test::link {

// JSON text of a document, written in the order objects begin: each object
// gets the next id as its object_id (what an object_ref names) and as its
// managed object id.
class DocumentText {
public:
    int32_t begin(const std::string& cls)
    {
        item();
        const std::string id = std::to_string(++mLastId);
        mText += "{ class : \"" + cls + "\", object_id : " + id + ", data : { \"managed_object_ID(14)\" : " + id;
        mFirst.push_back(false);
        return mLastId;
    }
    void end()
    {
        mText += " } }";
        mFirst.pop_back();
    }
    // A member whose value follows: a scalar, an object, or a list.
    DocumentText& key(const std::string& key)
    {
        mText += ", \"" + key + "\" : ";
        mPendingValue = true;
        return *this;
    }
    void value(const std::string& text)
    {
        item();
        mText += text;
    }
    void openList()
    {
        item();
        mText += "[ ";
        mFirst.push_back(true);
    }
    void closeList()
    {
        mText += " ]";
        mFirst.pop_back();
    }
    // Members written out as they stand, after the ones before.
    void members(const std::string& text) { mText += ", " + text; }
    void ref(int32_t id) { value("{ object_ref : " + std::to_string(id) + " }"); }
    // An object without members of its own in the document.
    int32_t leaf(const std::string& cls)
    {
        const int32_t id = begin(cls);
        end();
        return id;
    }
    const std::string& text() const { return mText; }

private:
    // Separates list items; a member's value follows its key directly.
    void item()
    {
        if (mPendingValue) {
            mPendingValue = false;
            return;
        }
        if (!mFirst.empty() && !mFirst.back())
            mText += ", ";
        if (!mFirst.empty())
            mFirst.back() = false;
    }

    std::string mText;
    std::vector<bool> mFirst;
    int32_t mLastId = 0;
    bool mPendingValue = false;
};

// Writes one value into a document: an object, a list, or a scalar.
using Writes = std::function<void(DocumentText&)>;

// The controls a mixer module must have: its volume, pan and mute atoms,
// and its list of sends, filled by sends (empty without).
inline void mixerControls(DocumentText& doc, const Writes& sends = {})
{
    const auto atom = [&doc](const std::string& cls, const char* value) {
        doc.begin(cls);
        doc.members(value);
        doc.key("engine_shared_memory_helper(3605)").leaf("zorva_core.engine_shared_memory_helper(757)");
        doc.end();
    };
    doc.key("volume(420)");
    atom("zorva_core.volume_value_atom(1220)", R"js("value(712)" : 0.5)js");
    doc.key("pan(421)");
    atom("zorva_core.pan_value_atom(1219)", R"js("value(712)" : 0.5)js");
    doc.key("mute(422)");
    atom("zorva_core.mute_value_atom(1230)", R"js("value(210)" : false)js");
    doc.key("sends(165)").openList();
    if (sends)
        sends(doc);
    doc.closeList();
}

// The objects a device chain must have: its input meter, its preview note
// player and its pre-effects source.
inline void chainMembers(DocumentText& doc)
{
    doc.key("input_meter(2030)");
    doc.begin("zorva_core.device_chain_meter(559)");
    doc.key("vu_meter(2027)").leaf("zorva_core.vu_meter_atom(40)");
    doc.key("note_trigger_led(2028)").leaf("zorva_core.note_led_atom(558)");
    doc.end();
    doc.key("preview_note_player(1815)").leaf("zorva_core.preview_note_player(513)");
    doc.key("pre_fx_audio_output_source(4130)").leaf("zorva_core.selectable_audio_source(574)");
}

// A device chain with the members it must have, its preview session written
// by session (null without); the caller adds more and ends it.
inline int32_t beginChain(DocumentText& doc, const Writes& session = {})
{
    const int32_t id = doc.begin("zorva_core.device_chain(138)");
    doc.key("device_chain_preview_session(5442)");
    if (session)
        session(doc);
    else
        doc.value("null");
    chainMembers(doc);
    return id;
}

inline void emptyChain(DocumentText& doc, const Writes& session = {})
{
    beginChain(doc, session);
    doc.key("devices(324)").openList();
    doc.closeList();
    doc.key("playback_devices(5440)").openList();
    doc.closeList();
    doc.end();
}

// The objects a track timeline must have: an empty clip timeline and an
// empty list of automation timelines.
inline int32_t emptyTrackTimeline(DocumentText& doc)
{
    const int32_t id = doc.begin("zorva_core.track_timeline(225)");
    doc.members(R"js("time_format(509)" : 0)js");
    doc.key("clip_timeline(568)").begin("zorva_core.note_clip_event_timeline(82)");
    doc.members(R"js("time_format(509)" : 0)js");
    doc.key("events(543)").openList();
    doc.closeList();
    doc.end();
    doc.key("automation_timelines(569)").openList();
    doc.closeList();
    doc.end();
    return id;
}

// An arrangement with an empty cue-marker timeline and its loop region.
inline int32_t emptyArrangement(DocumentText& doc)
{
    const int32_t id = doc.begin("zorva_core.arrangement_timeline(121)");
    doc.members(R"js("time_format(509)" : 0)js");
    doc.key("cue_marker_timeline(2447)").begin("zorva_core.arrangement_cue_marker_timeline(618)");
    doc.members(R"js("time_format(509)" : 0)js");
    doc.key("events(543)").openList();
    doc.closeList();
    doc.key("loop_region(2450)").begin("zorva_core.loop_region(88)");
    doc.members(R"js("time(687)" : 0.0, "duration(38)" : 0.0)js");
    doc.end();
    doc.end();
    doc.end();
    return id;
}

inline int32_t nestedChain(DocumentText& doc, const std::string& members, bool mixer, const Writes& session = {})
{
    const int32_t id = doc.begin("zorva_core.nested_device_chain(585)");
    if (!members.empty())
        doc.members(members);
    doc.key("device_chain(834)");
    emptyChain(doc, session);
    doc.key("mixer(2080)");
    if (mixer) {
        doc.begin("zorva_core.device_chain_mixer_module(569)");
        mixerControls(doc);
        doc.key("pre_fader_audio_output_source(5158)").leaf("zorva_core.engine_device_chain_audio_source(1381)");
        doc.key("post_fader_audio_output_source(5211)").leaf("zorva_core.engine_device_chain_audio_source(1381)");
        doc.key("post_fader_audio_output_source_with_compensation_delay(6470)")
            .leaf("zorva_core.engine_device_chain_audio_source_with_compensation_delay(1794)");
        doc.end();
    } else {
        doc.value("null");
    }
    doc.end();
    return id;
}

} // namespace zrv::core_test::link
