// What an instance fixture saw and what a test tells it, exported by every
// instance fixture as "vantorVst3Probe" (found with dlsym in the module's
// handle). The test sets the configuration before it creates an instance
// and reads the records after the call it made has returned.
#pragma once

#include "pluginhost/vst3/abi/Vst3Controller.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"
#include "pluginhost/vst3/abi/Vst3View.h"

#include <cstdint>

namespace vst3_fixture {

struct InstanceProbe {
    static constexpr int32_t BUSES = 4;

    // ---- told by the test
    int32_t audioInputs = 1;                     // audio input buses
    int32_t inputChannels[BUSES] = {2, 2, 2, 2}; // per input bus
    pluginhost::vst3::uint64 inputArrangements[BUSES] = {0x3, 0x3, 0x3, 0x3};
    int32_t audioOutputs = 1;
    int32_t outputChannels = 2;
    pluginhost::vst3::uint64 outputArrangement = 0x3;
    pluginhost::vst3::uint32 tailSamples = 0;
    pluginhost::vst3::uint32 latencySamples = 0;
    pluginhost::vst3::ViewRect viewSize{0, 0, 300, 200};
    pluginhost::vst3::tresult viewSizeResult = 0;
    // restartComponent (flags) from inside each process call when set.
    int32_t restartFlagsInProcess = 0;
    // Output parameter points written by each process call (id, value).
    int32_t outputPointCount = 0;
    pluginhost::vst3::ParamID outputPointIds[4] = {};
    double outputPointValues[4] = {};
    // A scripted controller where set (before the instance is made): the
    // parameter list, the MIDI mapping, the values, the text parse.
    pluginhost::vst3::int32 parameterCount = 0;
    pluginhost::vst3::tresult (*parameterInfo)(pluginhost::vst3::int32 index,
                                               pluginhost::vst3::ParameterInfo& info) = nullptr;
    pluginhost::vst3::tresult (*midiAssignment)(pluginhost::vst3::int32 bus, pluginhost::vst3::int16 channel,
                                                pluginhost::vst3::CtrlNumber controller,
                                                pluginhost::vst3::ParamID& id) = nullptr;
    double (*normalized)(pluginhost::vst3::ParamID id) = nullptr;
    bool scriptTextValue = false;
    pluginhost::vst3::tresult textValueResult = 0;
    double textValue = 0.0;
    // IUnitInfo is answered when set: unit 0 with this program list, and
    // program names through programName (null: kResultFalse).
    bool unitInfo = false;
    pluginhost::vst3::ProgramListID programListId = -1;
    pluginhost::vst3::tresult (*programName)(pluginhost::vst3::ProgramListID list, pluginhost::vst3::int32 index,
                                             pluginhost::vst3::String128 name) = nullptr;
    // The factory's vendor instead of the variant's, when not empty.
    char vendor[64] = {};
    // The maker's preset interfaces on the component, when set: each records
    // its texts and answers presetResult, leaving presetError behind.
    bool presetFileLoading = false;
    bool presetContainerLoading = false;
    pluginhost::vst3::int32 presetResult = 1;
    char16_t presetError[32] = {};
    char16_t presetPath[256] = {};
    char16_t presetEntry[256] = {};
    // The component's and the controller's state (getState writes it,
    // setState replaces it); results of setState.
    unsigned char componentState[64] = {1, 2, 3, 4, 5};
    pluginhost::vst3::int32 componentStateSize = 5;
    unsigned char controllerState[64] = {};
    pluginhost::vst3::int32 controllerStateSize = 0;
    pluginhost::vst3::tresult controllerSetStateResult = 0;

    // ---- seen by the plug-in
    int32_t componentsAlive = 0;
    int32_t controllersAlive = 0;
    int32_t componentTerminates = 0;
    int32_t controllerTerminates = 0;
    int32_t connects = 0;
    int32_t setComponentStateCalls = 0;
    int32_t stateBytesSeen = 0;
    int32_t setupProcessingCalls = 0;
    pluginhost::vst3::ProcessSetup setup{};
    int32_t arrangementInputCount = -1;
    int32_t arrangementOutputCount = -1;
    pluginhost::vst3::uint64 arrangementInputs[BUSES] = {};
    pluginhost::vst3::uint64 arrangementOutputs[BUSES] = {};
    int32_t inputActive[BUSES] = {-1, -1, -1, -1}; // last activateBus state per audio input bus
    int32_t activateOrder[16] = {};                // audio input bus indexes in the order activated
    int32_t activateCount = 0;
    int32_t setActiveCalls = 0;
    int32_t processCalls = 0;
    pluginhost::vst3::uint64 silenceFlags[BUSES] = {};
    int32_t processInputs = 0;
    pluginhost::vst3::ProcessContext context{};
    int32_t inputEvents = -1; // events in the last call, -1 without a list
    int32_t inputParameterIds = 0;
    pluginhost::vst3::ParamID lastInputId = 0;
    double lastInputValue = 0.0;
    int16_t keyModifiers = -1;
    int16_t keyCode = -1;
    int32_t deviceCalls = 0;
    int32_t deviceCode = -1;
    int32_t recordingCalls = 0;
    int32_t recordingStarted = -1;
    int32_t recordingOffset = 0;
    int32_t flagACalls = 0;
    int32_t channelInfoCalls = 0;
    pluginhost::vst3::int64 channelIndex = 0;
    char16_t channelName[32] = {};
    pluginhost::vst3::ParamID lastNormalizedId = 0;
    double lastNormalizedValue = -1.0;
    int32_t normalizedCalls = 0;
    int32_t attachedCalls = 0;
    char attachedType[32] = {};
    void* attachedParent = nullptr;
    int32_t removedCalls = 0;
    int32_t onSizeCalls = 0;
    pluginhost::vst3::ViewRect lastOnSize{};
    pluginhost::vst3::IComponentHandler* handler = nullptr; // the controller's handler (no reference)
    pluginhost::vst3::IPlugFrame* frame = nullptr;          // the view's frame (no reference)
    pluginhost::vst3::IPlugView* view = nullptr;            // the view made last (no reference)
};

// Exported as "vantorVst3EditOnTimerThread": performEdit (id, value) from a
// thread of the plug-in's own; its result.
using EditOnTimerThread = pluginhost::vst3::tresult (*)(pluginhost::vst3::ParamID id, double value);

} // namespace vst3_fixture
