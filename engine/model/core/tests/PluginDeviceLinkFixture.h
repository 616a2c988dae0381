// The fixture of the plug-in device model's link tests: the stand-in peer
// serves a device chain with a VST 2 device (two parameters, two output
// chains, and an instrument selector with two chains in its root module)
// and a VST 3 device (two parameters), and the engine mirrors it; the
// invocations the engine sends are read back in order.
#pragma once

#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst3PluginDeviceContents.h"
#include "engine/model/core/tests/CoreLinkFixture.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "zorva_core/Vst2PluginDevice.h"
#include "zorva_core/Vst3PluginDevice.h"

#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"

#include "testing/peer/Requests.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zrv::core_test::plugin_link {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using zrv::core::DeviceChain;
namespace proto = ostrel::protocol;

// JSON text of the document: each object gets the next id as its object_id
// and managed object id.
class Document {
public:
    // Inner objects are built first, and their text is pasted into the outer ones. Ids are handed
    // out in the order of the calls, and within one + expression the language does not fix the
    // order in which the operands are evaluated. Code that needs an id should therefore take it
    // from the recorded members below and not write a number.
    Document()
    {
        const std::string paramA = parameter("vst2", 0, "", &vst2Parameters[0]);
        const std::string paramB = parameter("vst2", 1, "", &vst2Parameters[1]);
        const std::string selectorText = instrumentSelector();
        // The left chain covers the output indices 0 and 1, the right one index 2 alone, and their
        // bus types differ too, so the two cannot be mistaken for each other.
        const std::string left = outputChain("0, 1", 1, &outputLeft);
        const std::string right = outputChain("2", 0, &outputRight);
        // The id recorded in vst2 is that of the device's contents, not of the device around it,
        // which gets its own id further down without being recorded. The same holds for vst3.
        const std::string vst2Contents = object(
            "vst2_plugin_device_contents(423)",
            owned() + R"js(, "plugin_root_generic_module(6539)" : )js" +
                object("plugin_root_generic_module(1818)",
                       R"js("child_components(173)" : [ )js" + selectorText + " ]") +
                R"js(, "parameters(2950)" : [ )js" + paramA + ", " + paramB + " ], " +
                R"js("output_chains(4987)" : )js" +
                object("plugin_multiout_device_chain_container(1266)",
                       R"js("nested_device_chains(2268)" : [ )js" + left + ", " + right + " ]") +
                R"js(, "midi_note_destination(5073)" : )js" + object("engine_device_midi_note_destination(1326)", "") +
                R"js(, "device_type(909)" : 2, "supports_mpe(5813)" : true, "selected_program_index(3114)" : 3,
                "auto_suspend(5428)" : 1, "mpe_pitch_bend_range(10075)" : 96, "plugin_window_title(7410)" : "Synth",
                "vst_device_id(923)" : -1, "device_version(3165)" : 7)js",
            &vst2);
        // Index and param_id differ on both parameters, 4 with 1001 and 5 with -7, so a value
        // shows which of the two it was taken from.
        const std::string param3A = parameter("vst3", 4, R"js(, "param_id(10408)" : 1001)js", &vst3Parameters[0]);
        const std::string param3B = parameter("vst3", 5, R"js(, "param_id(10408)" : -7)js", &vst3Parameters[1]);
        // The member vst_device_id is not the one of the VST 2 contents: there it has the id 923
        // and holds a number, here it has the id 6546 and holds text.
        const std::string vst3Contents = object(
            "vst3_plugin_device_contents(1829)",
            owned() + R"js(, "output_chains(4987)" : )js" + object("plugin_multiout_device_chain_container(1266)", "") +
                R"js(, "parameters(2950)" : [ )js" + param3A + ", " + param3B + " ]" +
                R"js(, "device_type(909)" : 0, "vst_device_id(6546)" : "565354416D6F6E")js",
            &vst3);
        // The order is relied on below: vst2Contents looks at device 0 and vst3Contents at device
        // 1.
        const std::string devices = object("vst2_plugin_device(422)",
                                           R"js("device_type(895)" : 2, "device_contents(406)" : )js" + vst2Contents) +
                                    ", " +
                                    object("vst3_plugin_device(1833)",
                                           R"js("device_type(895)" : 0, "device_contents(406)" : )js" + vst3Contents);
        text = chain(R"js("devices(324)" : [ )js" + devices + R"js( ], "playback_devices(5440)" : [])js");
    }

    std::string text;
    // Filled while the constructor runs. Ids start at 1, so a 0 left here would mean that the
    // object was never built.
    int32_t vst2 = 0, vst3 = 0, outputLeft = 0, outputRight = 0, selector = 0, selectorAtom = 0;
    std::array<int32_t, 2> vst2Parameters{}, vst3Parameters{};

private:
    // The members must not begin with a comma, since one is put in front of them when there are
    // any. With an empty text the object has only its managed object id. A null id pointer means
    // that the caller does not need the number.
    std::string object(const std::string& cls, const std::string& members, int32_t* id = nullptr)
    {
        // An outer object gets a higher number than the objects inside it, because the text of its
        // members is finished before this line runs.
        const std::string me = std::to_string(++mLastId);
        if (id != nullptr)
            *id = mLastId;
        return "{ class : \"zorva_core." + cls + "\", object_id : " + me +
               ", data : { \"managed_object_ID(14)\" : " + me + (members.empty() ? "" : ", " + members) + " } }";
    }

    // A device chain with the members it must have, and more.
    std::string chain(const std::string& members)
    {
        // Made anew on every call. The chains nested in the outputs and in the selector thus have
        // meters with ids of their own, and no id appears twice in the document.
        const std::string meter = object("device_chain_meter(559)",
                                         R"js("vu_meter(2027)" : )js" + object("vu_meter_atom(40)", "") +
                                             R"js(, "note_trigger_led(2028)" : )js" + object("note_led_atom(558)", ""));
        // The fixed members follow with a leading comma, so the caller's members must not be
        // empty. That is why even an empty chain spells out its two device lists.
        return object("device_chain(138)",
                      members + R"js(, "device_chain_preview_session(5442)" : null, "input_meter(2030)" : )js" + meter +
                          R"js(, "preview_note_player(1815)" : )js" + object("preview_note_player(513)", "") +
                          R"js(, "pre_fx_audio_output_source(4130)" : )js" +
                          object("selectable_audio_source(574)", R"js("audio_bus_type(208)" : 1)js"));
    }

    std::string emptyChain() { return chain(R"js("devices(324)" : [], "playback_devices(5440)" : [])js"); }

    std::string outputChain(const std::string& indices, int32_t busType, int32_t* id)
    {
        // The indices are pasted unchanged between the brackets of the array, so "0, 1" becomes
        // data : [0, 1].
        return object("plugin_output_nested_device_chain(1392)",
                      R"js("device_chain(834)" : )js" + emptyChain() +
                          R"js(, "mixer(2080)" : null, "output_indices(5347)" : { type : "int32[]", data : [)js" +
                          indices + R"js(] }, "bus_type(5348)" : )js" + std::to_string(busType),
                      id);
    }

    // A parameter atom of the format with its value type and plug-in view.
    std::string parameter(const std::string& format, int32_t index, const std::string& extra, int32_t* id)
    {
        const std::string type =
            object("decimal_value_type(123)", R"js("min(292)" : 0.0, "max(293)" : 1.0, "default_value(891)" : 0.5,
                "domain(294)" : 0, "engine_domain(295)" : 0, "unit(296)" : 0)js");
        // The format makes up the class name and also picks the class id: "vst2" gives 1930 and
        // everything else 1931, so only "vst2" and "vst3" fit. The extra members come last and
        // need their own leading comma. The default of 0.25 differs from both the gui_value and
        // the value type's default, which are 0.5.
        return object(format + "_plugin_device_parameter_atom(" + (format == "vst2" ? "1930" : "1931") + ")",
                      R"js("value_type(702)" : )js" + type + R"js(, "plugin_param_index(10483)" : )js" +
                          std::to_string(index) + R"js(, "gui_value(2952)" : 0.5, "default_value(2977)" : 0.25,
                "is_obsolete(10414)" : false)js" +
                          extra,
                      id);
    }

    // An instrument selector with its atom (two items) and two chains.
    std::string instrumentSelector()
    {
        const std::string items = object("indexed_value_item(258)", R"js("id(650)" : 0)js") + ", " +
                                  object("indexed_value_item(258)", R"js("id(650)" : 1)js");
        const std::string type = object("indexed_value_type(155)",
                                        R"js("items(393)" : [ )js" + items + R"js( ], "default_value(6958)" : 0)js");
        // The value 1 is the id of the second item and differs from the type's default of 0, so a
        // value that was really read can be told from the default.
        const std::string atom =
            object("chain_selector_indexed_value_atom(3287)",
                   R"js("value_type(702)" : )js" + type + R"js(, "value(457)" : 1)js", &selectorAtom);
        // The two nested chains have the same content but are built separately, because reusing
        // one text would repeat its ids.
        const std::string a = object("nested_device_chain(585)",
                                     R"js("device_chain(834)" : )js" + emptyChain() + R"js(, "mixer(2080)" : null)js");
        const std::string b = object("nested_device_chain(585)",
                                     R"js("device_chain(834)" : )js" + emptyChain() + R"js(, "mixer(2080)" : null)js");
        return object("instrument_selector(2068)",
                      R"js("nested_device_chains(2268)" : [ )js" + a + ", " + b +
                          R"js( ], "has_mute(2077)" : true, "indexed_value_atom(7347)" : )js" + atom,
                      &selector);
    }

    // The contents' owned objects that have no default.
    std::string owned()
    {
        // Called once for each contents, so the VST 2 and the VST 3 device own separate objects.
        // The text has no leading comma and has to come first among the members.
        const std::string sidechain = object("plugin_audio_sidechain_routing_component(3407)", "");
        return R"js("audio_sidechain_routing_component(4985)" : )js" + sidechain +
               R"js(, "output_fx_chain(5371)" : )js" + object("nested_device_chain_slot(587)", "");
    }

    int32_t mLastId = 0;
};

inline SmartPtr<proto::ProtocolValue> int32(int32_t v) { return standin::build::value<proto::Int32ProtocolValue>(v); }
inline SmartPtr<proto::ProtocolValue> text(const char* v)
{
    return standin::build::value<proto::StringProtocolValue>(String(v));
}
inline SmartPtr<proto::ProtocolValue> flag(bool v) { return standin::build::value<proto::BoolProtocolValue>(v); }

// A load the engine refuses at once (a relative location): answered with
// engine_failed_to_load_plugin under the id, so that what was sent before it
// has been handled once the answer is there.
inline std::vector<SmartPtr<proto::ProtocolValue>> refusedLoadArguments(int32_t requestId)
{
    // The location has no leading slash, which makes it relative and leads to the refusal. The
    // request id comes first and is what ties the answer to this call.
    return {int32(requestId), text("plugin.so"), flag(true), flag(false), text(""), text(""), flag(true)};
}
inline constexpr int32_t kLoadOperation = 3138;
inline constexpr int32_t kFailedToLoadOperation = 6948;

class PluginDeviceLink : public zrv::core_test::link::CoreLink {
protected:
    // gtest builds a new fixture for every test, so the document is complete before it is served
    // and no test sees another's changes to the model.
    void SetUp() override { serve(mDocument.text); }

    // Runs f on the engine's chain, inside one batch.
    void onChain(const std::function<void(DeviceChain*)>& f)
    {
        onEngine([&](ModelObject* root) {
            // A failed assertion leaves only this lambda: f is then not run and the test is marked
            // as failed, but the code after onChain still continues.
            auto* chain = dynamic_cast<DeviceChain*>(root);
            ASSERT_NE(chain, nullptr);
            f(chain);
        });
    }

    // The invocations the engine sent after the login, in order.
    std::vector<SmartPtr<proto::InvokeOperationRequest>> invocations() const
    {
        // A snapshot taken at the time of the call; invocations that arrive later need another
        // call. Requests of other kinds are left out, so positions here are not positions in
        // received().
        std::vector<SmartPtr<proto::InvokeOperationRequest>> found;
        for (const SmartPtr<proto::Request>& r : mLink->received())
            if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(r.get()))
                found.emplace_back(call);
        return found;
    }

    // Waits for at least n invocations, then for a while for any further.
    std::vector<SmartPtr<proto::InvokeOperationRequest>> waitForInvocations(size_t n) const
    {
        // Nothing here reports that the wait ran out, so a caller has to check the size of the
        // result before it reads an element.
        zrv::core_test::link::waitUntil([&] { return invocations().size() >= n; });
        // Gives surplus invocations 150 ms to arrive: after waiting for 1, a second one sent by
        // mistake shows up in the result. With n = 0 the wait above ends at once and this pause is
        // the whole check that nothing was sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return invocations();
    }

    bool send(const SmartPtr<proto::Request>& request) { return mPeer->sendUnapplied(request.get()); }

    // Constant, so the recorded ids remain those of the text that was served.
    const Document mDocument;
};

inline zrv::core::Vst2PluginDeviceContents* vst2Contents(DeviceChain* chain)
{
    // Null when another kind of device stands first or when its contents have another type, so
    // callers should check the result before using it.
    auto* device = dynamic_cast<zrv::core::Vst2PluginDevice*>(chain->getDevice(0));
    return device == nullptr ? nullptr
                             : dynamic_cast<zrv::core::Vst2PluginDeviceContents*>(device->getDeviceContents());
}

inline zrv::core::Vst3PluginDeviceContents* vst3Contents(DeviceChain* chain)
{
    auto* device = dynamic_cast<zrv::core::Vst3PluginDevice*>(chain->getDevice(1));
    return device == nullptr ? nullptr
                             : dynamic_cast<zrv::core::Vst3PluginDeviceContents*>(device->getDeviceContents());
}

inline int32_t int32Argument(const proto::InvokeOperationRequest& call, uint64_t index)
{
    // An argument of another type fails the test and yields 0. As 0 can also be a real argument,
    // it is the recorded failure that tells the two apart.
    auto* value = dynamic_cast<proto::Int32ProtocolValue*>(call.getArgument(index));
    EXPECT_NE(value, nullptr) << "argument " << index;
    return value == nullptr ? 0 : value->getValue();
}

inline std::string stringArgument(const proto::InvokeOperationRequest& call, uint64_t index)
{
    // As with the numbers, a wrong type is recorded as a failure and an empty string is returned,
    // so the test can go on without reading through null.
    auto* value = dynamic_cast<proto::StringProtocolValue*>(call.getArgument(index));
    EXPECT_NE(value, nullptr) << "argument " << index;
    return value == nullptr ? std::string() : value->getValue().toStdString();
}

} // namespace zrv::core_test::plugin_link
