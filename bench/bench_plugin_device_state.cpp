// A plug-in's instance state applied over the link: the VST 2 device contents
// define 1,000 parameters (begin, 1,000 define_parameter, end, the program
// list, key names, supports flags) to the stand-in peer, timed from the model
// thread's batch until the peer has processed every operation of it; against
// 1,000 plain value changes to the same peer (a parameter's value from the
// plug-in, each in a batch of its own, applied and sent on as
// update_value_from_plugin), timed until the peer has the last value. The
// login and the state's making are not timed. ApplyAgainstValueChanges
// takes the two in turn on one link and reports the ratio of their times
// (counter apply_per_changes).
#include "bench/CoreLink.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"

#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginParameterInfo.h"

#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include "ostrel/client/Client.h"
#include "ostrel/core/manager/ObjectManager.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include "base/core/ipc/Socket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using ostrel::core::Model;

constexpr int32_t kParameters = 1000;
constexpr int32_t kChanges = 1000;
constexpr int32_t kValueFromPlugin = 5341; // update_value_from_plugin

using core_link_bench::engineModel;
using core_link_bench::peerModel;

// VST 2 device contents as the document's root, with one parameter atom.
std::string documentText()
{
    int32_t id = 0;
    const auto object = [&id](const std::string& cls, const std::string& members) {
        const std::string me = std::to_string(++id);
        return "{ class : \"zorva_core." + cls + "\", object_id : " + me +
               ", data : { \"managed_object_ID(14)\" : " + me + (members.empty() ? "" : ", " + members) + " } }";
    };
    const std::string type = object("decimal_value_type(123)", R"js("min(292)" : 0.0, "max(293)" : 1.0,
        "default_value(891)" : 0.5, "domain(294)" : 0, "engine_domain(295)" : 0, "unit(296)" : 0)js");
    const std::string parameter =
        object("vst2_plugin_device_parameter_atom(1930)", R"js("value_type(702)" : )js" + type +
                                                              R"js(, "plugin_param_index(10483)" : 0,
            "gui_value(2952)" : 0.5, "default_value(2977)" : 0.25, "is_obsolete(10414)" : false)js");
    const std::string sidechain = object("plugin_audio_sidechain_routing_component(3407)", "");
    const std::string slot = object("nested_device_chain_slot(587)", "");
    const std::string root = object("plugin_root_generic_module(1818)", R"js("child_components(173)" : [ ])js");
    const std::string outputs =
        object("plugin_multiout_device_chain_container(1266)", R"js("nested_device_chains(2268)" : [ ])js");
    const std::string notes = object("engine_device_midi_note_destination(1326)", "");
    return object("vst2_plugin_device_contents(423)",
                  R"js("audio_sidechain_routing_component(4985)" : )js" + sidechain +
                      R"js(, "output_fx_chain(5371)" : )js" + slot + R"js(, "plugin_root_generic_module(6539)" : )js" +
                      root + R"js(, "output_chains(4987)" : )js" + outputs +
                      R"js(, "midi_note_destination(5073)" : )js" + notes + R"js(, "parameters(2950)" : [ )js" +
                      parameter + R"js( ], "device_type(909)" : 2, "supports_mpe(5813)" : false,
        "selected_program_index(3114)" : 0, "auto_suspend(5428)" : 1, "mpe_pitch_bend_range(10075)" : 48,
        "plugin_window_title(7410)" : "Plug-in", "vst_device_id(923)" : -1, "device_version(3165)" : 1)js");
}

// The state of a plug-in with kParameters parameters and one program.
SmartPtr<pluginhost::PluginInstanceState> largeState()
{
    auto state = makeRef<pluginhost::PluginInstanceState>();
    for (int32_t i = 0; i < kParameters; ++i) {
        auto info = makeRef<pluginhost::PluginParameterInfo>(nullptr, i, i);
        info->mName = String("Parameter ") + String::valueOf(i);
        info->mUnit = String("dB");
        info->mIsAutomatable = true;
        state->mParameters.push_back(makeRef<pluginhost::PluginParameterState>(0.5, String("0.0 dB"), info));
    }
    state->mPrograms.push_back(makeRef<pluginhost::Program>(String("Init")));
    return state;
}

// The peer serving the contents, the engine logged in; the operations the
// peer has processed are counted.
class Rig {
public:
    Rig()
    {
        const SmartPtr<ostrel::core::ModelObject> root = standin::readJSON(documentText(), peerModel());
        mPeer = std::make_unique<standin::DocumentPeer>(root.get(), peerModel());
        mPeer->setReceivedListener([this](ostrel::core::ModelObject* object) { count(object); });
        const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(mPeer->port());
        socket->requestService("ostrel", "document");
        mClient.reset(new core_link_bench::EngineClient(
            ostrel::client::RemoteServerConnection::create(socket.get()).get(), "engine", "", engineModel()));
        mClient->start();
        while (mClient->done.load() == 0)
            std::this_thread::yield();
    }
    ~Rig()
    {
        mClient->close();
        mClient->join();
        mPeer->stop();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool loggedIn() const { return mClient->done.load() == 1; }

    // Runs f on the contents in one batch of the model thread.
    void onContents(const std::function<void(zrv::core::Vst2PluginDeviceContents&)>& f)
    {
        ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) {
            f(*dynamic_cast<zrv::core::Vst2PluginDeviceContents*>(mClient->getRootObject()));
        });
        mClient->getObjectManager()->syncExec(action);
    }

    int64_t operations() const { return mOperations.load(std::memory_order_acquire); }
    // False when the peer has not processed n operations within a minute.
    bool waitForOperations(int64_t n) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (operations() < n)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::yield();
        return true;
    }

    // Applies the state; the peer's operations it took.
    int64_t apply(const pluginhost::PluginInstanceState& state)
    {
        const int64_t before = operations();
        onContents(
            [&](zrv::core::Vst2PluginDeviceContents& contents) { contents.applyInstanceState(1, state, false); });
        return before;
    }
    // kChanges values from the plug-in, each in a batch of its own as the
    // host's notifications come; the last one is new to the peer. The
    // engine may merge values the sender has not sent yet, so the peer is
    // waited for until it has the last value.
    bool changeValues()
    {
        double last = 0.0;
        for (int32_t i = 0; i < kChanges; ++i) {
            last = static_cast<double>(++mValueCount % 1000000) / 1000000.0;
            onContents([last](zrv::core::Vst2PluginDeviceContents& contents) {
                contents.getParameterAt(0)->updateValueFromPluginChange(last);
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (mLastValue.load(std::memory_order_acquire) != last)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                std::this_thread::yield();
        return true;
    }

private:
    void count(ostrel::core::ModelObject* object)
    {
        if (auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(object)) {
            for (uint64_t i = 0; i < composite->getRequestCount(); ++i)
                count(composite->getRequest(i));
        } else if (auto* call = dynamic_cast<ostrel::protocol::InvokeOperationRequest*>(object)) {
            if (call->getOperationId() == kValueFromPlugin && call->getArgumentCount() > 0)
                if (auto* value = dynamic_cast<ostrel::protocol::DoubleProtocolValue*>(call->getArgument(0)))
                    mLastValue.store(value->getValue(), std::memory_order_release);
            mOperations.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    std::unique_ptr<standin::DocumentPeer> mPeer;
    SmartPtr<core_link_bench::EngineClient> mClient;
    std::atomic<int64_t> mOperations{0};
    std::atomic<double> mLastValue{-1.0};
    int64_t mValueCount = 0;
};

// The operations one application sends, learnt from an untimed run; 0 (the
// benchmark skipped) when the login failed or the peer did not get the
// definitions.
int64_t operationsPerApply(Rig& rig, const pluginhost::PluginInstanceState& instanceState, benchmark::State& state)
{
    int64_t taken = 0;
    if (rig.loggedIn()) {
        const int64_t before = rig.apply(instanceState);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        taken = rig.operations() - before;
    }
    if (taken < kParameters) {
        state.SkipWithError("the peer did not get the definitions");
        return 0;
    }
    return taken;
}

// One application, until the peer has processed it.
void applyOnce(Rig& rig, const pluginhost::PluginInstanceState& instanceState, int64_t perApply,
               benchmark::State& state)
{
    if (!rig.waitForOperations(rig.apply(instanceState) + perApply))
        state.SkipWithError("the peer did not get every operation");
}

// kChanges value changes, until the peer has the last.
void changeOnce(Rig& rig, benchmark::State& state)
{
    if (!rig.changeValues())
        state.SkipWithError("the peer did not get the last change");
}

void BM_ApplyInstanceState1000Parameters(benchmark::State& state)
{
    Rig rig;
    const SmartPtr<pluginhost::PluginInstanceState> instanceState = largeState();
    const int64_t perApply = operationsPerApply(rig, *instanceState, state);
    if (perApply == 0)
        return;
    for (auto _ : state)
        applyOnce(rig, *instanceState, perApply, state);
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_ApplyInstanceState1000Parameters)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainValueChanges1000(benchmark::State& state)
{
    Rig rig;
    if (!rig.loggedIn()) {
        state.SkipWithError("the login failed");
        return;
    }
    for (auto _ : state)
        changeOnce(rig, state);
    state.SetItemsProcessed(state.iterations() * kChanges);
}
BENCHMARK(BM_PlainValueChanges1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn on one link: the ratio of the application's time to the
// value changes' time.
void BM_ApplyAgainstValueChanges(benchmark::State& state)
{
    Rig rig;
    const SmartPtr<pluginhost::PluginInstanceState> instanceState = largeState();
    const int64_t perApply = operationsPerApply(rig, *instanceState, state);
    if (perApply == 0)
        return;
    std::chrono::duration<double> applying{0}, changing{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        applyOnce(rig, *instanceState, perApply, state);
        const auto applied = std::chrono::steady_clock::now();
        changeOnce(rig, state);
        changing += std::chrono::steady_clock::now() - applied;
        applying += applied - start;
    }
    state.counters["apply_per_changes"] = changing.count() > 0 ? applying.count() / changing.count() : 0.0;
}
BENCHMARK(BM_ApplyAgainstValueChanges)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
