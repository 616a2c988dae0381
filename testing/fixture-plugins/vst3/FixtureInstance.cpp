// VST 3 modules for the instance's tests, built from our own declarations.
// Each records what the host did in its probe (InstanceProbe.h) and is shaped
// by it. FIXTURE_INSTANCE_<n> picks one:
//   1 combined: the component is its own controller (and offers the view)
//   2 category: the controller is a class of its own, found by its category
//     "Component Controller Class" (getControllerClassId fails); component
//     and controller are connection points; the component's state is 5 bytes
//   3 error code: the factory returns a component together with
//     kInternalError
//   4 instrument: event input and output buses, sub-categories
//     "INSTRUMENT|Synth", a controller named by getControllerClassId with a
//     MIDI mapping (controller 1 on every channel to parameter 100) and the
//     volume note expression
//   5 acqua: the instrument from the vendor "AcQuA"
// Parameters: 100 "Gain" and 7 "Mix", unless the probe scripts a table (with
// the MIDI mapping, values, text parse, unit 0's program list and names).
// Every component answers the maker's recording and audio-device listeners,
// and its preset loading when the probe asks; the probe also holds the
// component's and the controller's states and may replace the vendor.
#include "pluginhost/vst3/abi/Vst3Controller.h"
#include "pluginhost/vst3/abi/Vst3Extensions.h"
#include "pluginhost/vst3/abi/Vst3Factory.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"
#include "pluginhost/vst3/abi/Vst3View.h"
#include "testing/fixture-plugins/vst3/InstanceProbe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#if defined(FIXTURE_INSTANCE_1)
// The build defines one FIXTURE_INSTANCE_<n>, and the chain turns it into a number that the
// constants below compare. If several are defined the lowest number wins; if none is, the build
// stops at the #error.
#define FIXTURE_VARIANT 1
#elif defined(FIXTURE_INSTANCE_2)
#define FIXTURE_VARIANT 2
#elif defined(FIXTURE_INSTANCE_3)
#define FIXTURE_VARIANT 3
#elif defined(FIXTURE_INSTANCE_4)
#define FIXTURE_VARIANT 4
#elif defined(FIXTURE_INSTANCE_5)
#define FIXTURE_VARIANT 5
#endif
#ifndef FIXTURE_VARIANT
#error a fixture variant must be set
#endif

// C linkage keeps the exported names unmangled, so a host or test can look them up by plain name;
// default visibility keeps them exported even in a build that hides symbols.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace pluginhost::vst3;

extern "C" {
// One probe exists per loaded module, and the factory and all the objects it makes share it.
// Access here takes no lock, so script it before the host call that depends on it and read it once
// that call has returned.
__attribute__((visibility("default"))) vst3_fixture::InstanceProbe vantorVst3Probe;
}

namespace {

// These are constants rather than #if blocks, so the code of all variants is compiled in each
// build and only the branch taken differs.
constexpr bool kCombined = FIXTURE_VARIANT == 1;
constexpr bool kByCategory = FIXTURE_VARIANT == 2;
constexpr bool kErrorCode = FIXTURE_VARIANT == 3;
// Variants 4 and 5 behave alike; they differ in the vendor text and in the last word of the class
// ids.
constexpr bool kInstrument = FIXTURE_VARIANT == 4 || FIXTURE_VARIANT == 5;
constexpr const char* kVendor = FIXTURE_VARIANT == 5 ? "AcQuA" : "Fixture Works";

// The variant number goes into the last word, so variant 2 has component 0xA2 and controller 0xB2.
// Modules loaded side by side therefore have distinct class ids.
constexpr Uid kComponentId{0x0F1A0001, 0x00000000, 0x00000000, 0x000000A0 + FIXTURE_VARIANT};
constexpr Uid kControllerId{0x0F1A0002, 0x00000000, 0x00000000, 0x000000B0 + FIXTURE_VARIANT};

constexpr ParamID kGainId = 100;
constexpr ParamID kMixId = 7;
constexpr ParamID kParameterIds[2] = {kGainId, kMixId};

vst3_fixture::InstanceProbe& probe() { return vantorVst3Probe; }

// The handler last given to any controller of this module. It is module-wide because the
// component's process and the timer-thread export need it too, and neither has a pointer to a
// separate controller object.
IComponentHandler* gHandler = nullptr;

// Cuts the text to size - 1 characters and terminates it: "Gain" into 4 bytes gives "Gai". The
// size must be at least 1, as the terminator is written even when nothing is copied.
void copyText(char* to, size_t size, const char* text)
{
    size_t i = 0;
    for (; i + 1 < size && text[i] != 0; ++i)
        to[i] = text[i];
    to[i] = 0;
}

// Widens each char to one UTF-16 unit, so it suits ASCII text. At most 127 units and a terminator
// are written, which means the target must have the 128 units of a String128.
void copyUnits(char16* to, const char* text)
{
    size_t i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        to[i] = static_cast<char16>(text[i]);
    to[i] = 0;
}

// FUnknown over the interfaces a class answers.
#define FIXTURE_REFCOUNT                                                                                               \
    uint32 addRef() override { return static_cast<uint32>(++mRefs); }                                                  \
    uint32 release() override                                                                                          \
    {                                                                                                                  \
        const int32 left = --mRefs;                                                                                    \
        if (left == 0)                                                                                                 \
            delete this;                                                                                               \
        return static_cast<uint32>(left);                                                                              \
    }                                                                                                                  \
    std::atomic<int32> mRefs{1};

// One step of a queryInterface chain: on a match it stores the pointer and takes a reference for
// the caller; otherwise it leaves the output alone so the next step can try.
template <typename Interface, typename Self>
bool answer(Self* self, const TUID id, void** object)
{
    if (!(Interface::iid == id))
        return false;
    // The cast matters: with several base interfaces, each one's part sits at its own address in
    // the object, and the caller must get exactly that address. addRef is virtual and still
    // reaches the one counter of the full class.
    Interface* face = static_cast<Interface*>(self);
    face->addRef();
    *object = face;
    return true;
}

// What a plug-in object answers after its own interfaces: FUnknown and
// IPluginBase as its Primary face, else nothing.
template <typename Primary, typename Self>
tresult answerBase(Self* self, const TUID id, void** object)
{
    // Several bases lead to FUnknown, so a direct cast to it would be ambiguous. Going through
    // Primary settles that and gives the same FUnknown pointer on each query, which COM-style
    // identity comparison relies on.
    if (FUnknown::iid == id || IPluginBase::iid == id) {
        *object = static_cast<Primary*>(self);
        self->addRef();
        return kResultOk;
    }
    *object = nullptr;
    // As the last step of the chain it also clears the output, so a refused query does not leave a
    // stale pointer with the caller.
    return kNoInterface;
}

// The editor view made by createView. It draws nothing; it records the host's calls in the probe
// and answers with the size scripted there.
class View final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    View() { probe().view = this; }
    ~View()
    {
        // Clears the record only if it still names this view. When a second view is made before
        // the first is destroyed, the newer one stays recorded.
        if (probe().view == this)
            probe().view = nullptr;
    }
    tresult queryInterface(const TUID id, void** object) override
    {
        if (answer<IPlugView>(this, id, object) || answer<IPlugViewContentScaleSupport>(this, id, object))
            return kResultOk;
        if (FUnknown::iid == id) {
            *object = static_cast<IPlugView*>(this);
            addRef();
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // The count starts at 1, so whoever receives a new object already owns a reference and must
    // release it. At zero the object deletes itself, which is why release returns a local copy of
    // the count and not the member.
    FIXTURE_REFCOUNT

    tresult isPlatformTypeSupported(FIDString type) override
    {
        // X11 embedding is the one window type accepted; the host gets kResultFalse for others and
        // should ask before calling attached.
        return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk : kResultFalse;
    }
    tresult attached(void* parent, FIDString type) override
    {
        ++probe().attachedCalls;
        probe().attachedParent = parent;
        // The type string belongs to the host, so its text is copied, cut to the probe's buffer,
        // instead of keeping the pointer.
        copyText(probe().attachedType, sizeof(probe().attachedType), type);
        return kResultOk;
    }
    tresult removed() override
    {
        ++probe().removedCalls;
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16, int16 keyCode, int16 modifiers) override
    {
        probe().keyCode = keyCode;
        probe().keyModifiers = modifiers;
        return kResultOk;
    }
    tresult onKeyUp(char16, int16, int16) override { return kResultOk; }
    // The rectangle is written even when the scripted result is a failure, so a test can check
    // that the host goes by the result and not by the values.
    tresult getSize(ViewRect* size) override
    {
        *size = probe().viewSize;
        return probe().viewSizeResult;
    }
    tresult onSize(ViewRect* newSize) override
    {
        ++probe().onSizeCalls;
        probe().lastOnSize = *newSize;
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override
    {
        // Kept as a bare pointer with no reference taken; it is replaced by whatever the host sets
        // next, including null.
        probe().frame = frame;
        return kResultOk;
    }
    tresult canResize() override { return kResultOk; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }
    tresult setContentScaleFactor(ScaleFactor) override { return kResultOk; }
};

// The controller's side: parameters, view, MIDI mapping, note expressions,
// channel context. Shared by the combined component and the controller.
class ControllerPart : public IEditController,
                       public IMidiMapping,
                       public INoteExpressionController,
                       public IInfoListener,
                       public IUnitInfo {
public:
    // Counts the hand-over of the component's state and how much of it arrived. The buffer limits
    // one read to 64 bytes: a 5-byte state gives 5, while a 100-byte one gives at most 64.
    tresult setComponentState(IBStream* state) override
    {
        ++probe().setComponentStateCalls;
        char bytes[64];
        int32 read = 0;
        state->read(bytes, sizeof(bytes), &read);
        probe().stateBytesSeen = read;
        return kResultOk;
    }
    // Whatever arrives is stored before the scripted result is returned, so a test can have the
    // host see a failure and still inspect the bytes. getState writes the same buffer back, which
    // makes a round trip possible up to the buffer's size.
    tresult setState(IBStream* state) override
    {
        int32 read = 0;
        state->read(probe().controllerState, sizeof(probe().controllerState), &read);
        probe().controllerStateSize = read;
        return probe().controllerSetStateResult;
    }
    tresult getState(IBStream* state) override
    {
        // With no stored bytes the stream is left untouched and the call still succeeds, so an
        // empty controller state is not an error.
        int32 written = 0;
        return probe().controllerStateSize > 0
                   ? state->write(probe().controllerState, probe().controllerStateSize, &written)
                   : kResultOk;
    }
    // The probe's parameterInfo callback switches both the count and the infos to the scripted
    // table; set parameterCount along with it, or the two will disagree.
    int32 getParameterCount() override { return probe().parameterInfo != nullptr ? probe().parameterCount : 2; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override
    {
        if (probe().parameterInfo != nullptr)
            return probe().parameterInfo(index, info);
        if (index < 0 || index > 1)
            return kInvalidArgument;
        info = ParameterInfo{};
        // Index and id differ on purpose of the interface: index 0 has id 100 and index 1 has id
        // 7. Values are addressed by id, so a host that passed an index would hit the wrong
        // parameter.
        info.id = kParameterIds[index];
        copyUnits(info.title, index == 0 ? "Gain" : "Mix");
        copyUnits(info.shortTitle, index == 0 ? "G" : "M");
        copyUnits(info.units, index == 0 ? "dB" : "%");
        info.defaultNormalizedValue = 0.5;
        info.flags = ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID, ParamValue value, String128 string) override
    {
        // Text and value do not round-trip: 0.6 shows as "high", and parsing "high" gives 1.0.
        // Exactly 0.5 counts as "high".
        copyUnits(string, value >= 0.5 ? "high" : "low");
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, TChar* string, ParamValue& value) override
    {
        // The scripted answer replaces the parsing completely. The value is set even if the
        // scripted result is a failure.
        if (probe().scriptTextValue) {
            value = probe().textValue;
            return probe().textValueResult;
        }
        value = string[0] == u'h' ? 1.0 : 0.0;
        return kResultOk;
    }
    // Plain and normalized values are the same here, so "Gain" at 0.5 is plain 0.5 despite its
    // "dB" unit.
    ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
    ParamValue getParamNormalized(ParamID id) override
    {
        if (probe().normalized != nullptr)
            return probe().normalized(id);
        // Any id other than 100 falls to the Mix value, here and in setParamNormalized; unknown
        // ids are not refused.
        return id == kGainId ? mGain : mMix;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override
    {
        // Count, id and value are recorded for scripted tables as well. A normalized callback in
        // the probe keeps giving its own answer, whatever was set here.
        ++probe().normalizedCalls;
        probe().lastNormalizedId = id;
        probe().lastNormalizedValue = value;
        (id == kGainId ? mGain : mMix) = value;
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override
    {
        probe().handler = handler;
        // No reference is taken, so the host must keep the handler alive until it sets another one
        // or null. Setting null also stops the restart request in process and the edit export.
        gHandler = handler;
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override
    {
        // The null check must come before strcmp. A new view starts with one reference, which
        // passes to the caller.
        if (name == nullptr || std::strcmp(name, kEditorViewType) != 0)
            return nullptr;
        return new View();
    }

    // A scripted callback takes over in all variants. Otherwise only the instruments map the
    // modulation wheel on bus 0; the channel is not looked at, so channels 0 and 15 both give
    // parameter 100. On refusal the id stays unchanged.
    tresult getMidiControllerAssignment(int32 bus, int16 channel, CtrlNumber controller, ParamID& id) override
    {
        if (probe().midiAssignment != nullptr)
            return probe().midiAssignment(bus, channel, controller, id);
        if (!kInstrument || bus != 0 || controller != kCtrlModWheel)
            return kResultFalse;
        id = kGainId;
        return kResultOk;
    }

    int32 getNoteExpressionCount(int32 bus, int16 channel) override
    {
        // Just the first channel of the first event bus reports the volume expression, so a host
        // that asks about channel 1 gets 0.
        return kInstrument && bus == 0 && channel == 0 ? 1 : 0;
    }
    tresult getNoteExpressionInfo(int32, int16, int32 index, NoteExpressionTypeInfo& info) override
    {
        if (!kInstrument || index != 0)
            return kInvalidArgument;
        info = NoteExpressionTypeInfo{};
        info.typeId = kVolumeTypeID;
        // In the VST 3 order of default, minimum, maximum and step count: default 0.25 in the
        // range 0 to 1, with no steps. The default differs from both ends, so it can be told apart
        // from a zeroed field.
        info.valueDesc = {0.25, 0.0, 1.0, 0};
        return kResultOk;
    }
    tresult getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID, NoteExpressionValue, String128) override
    {
        return kResultFalse;
    }
    tresult getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID, const TChar*,
                                           NoteExpressionValue&) override
    {
        return kResultFalse;
    }

    tresult setChannelContextInfos(IAttributeList* list) override
    {
        ++probe().channelInfoCalls;
        list->getInt("channel index", probe().channelIndex);
        // The size passed is that of the whole buffer in bytes, as getString expects, not a number
        // of characters.
        list->getString("channel name", probe().channelName, sizeof(probe().channelName));
        return kResultOk;
    }

    // IUnitInfo: unit 0 only.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32 index, UnitInfo& info) override
    {
        if (index != 0)
            return kInvalidArgument;
        info = UnitInfo{};
        info.id = kRootUnitId;
        // A parent of -1 marks the root, which has no unit above it. The program list comes from
        // the probe, and getProgramListCount answers 1 or 0 by the same field.
        info.parentUnitId = -1;
        info.programListId = probe().programListId;
        return kResultOk;
    }
    int32 getProgramListCount() override { return probe().programListId != kNoProgramListId ? 1 : 0; }
    tresult getProgramListInfo(int32, ProgramListInfo&) override { return kResultFalse; }
    tresult getProgramName(ProgramListID list, int32 index, String128 name) override
    {
        return probe().programName != nullptr ? probe().programName(list, index, name) : kResultFalse;
    }
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return kResultFalse; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return kRootUnitId; }
    tresult selectUnit(UnitID) override { return kResultFalse; }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return kResultFalse; }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kResultFalse; }

protected:
    // Protected, so the object cannot be deleted through this shared part; release in Controller
    // or Component deletes the complete object.
    ~ControllerPart() = default;

    // Tries the controller interfaces for both classes that inherit this part. IUnitInfo is
    // offered only if the probe's unitInfo is set at the moment of the query, so set it before the
    // host asks.
    bool answerController(const TUID id, void** object)
    {
        return answer<IEditController>(this, id, object) || answer<IMidiMapping>(this, id, object) ||
               answer<INoteExpressionController>(this, id, object) || answer<IInfoListener>(this, id, object) ||
               (probe().unitInfo && answer<IUnitInfo>(this, id, object));
    }

    // Each object has its own pair. In the combined variant setParamNormalized changes the very
    // gain that process uses; with a separate controller it does not reach the component, which
    // learns a new gain through input parameter changes.
    double mGain = 0.5;
    double mMix = 0.5;
};

// The separate controller, made by the factory in the variants that are not combined. It adds a
// lifetime count and a connection point to the shared part.
class Controller final : public ControllerPart, public IConnectionPoint {
public:
    // Counts living objects together with the destructor, so a value above 0 after the host's
    // teardown shows a reference that was not released.
    Controller() { ++probe().controllersAlive; }
    ~Controller() { --probe().controllersAlive; }
    tresult queryInterface(const TUID id, void** object) override
    {
        if (answerController(id, object) || answer<IConnectionPoint>(this, id, object))
            return kResultOk;
        return answerBase<IEditController>(this, id, object);
    }
    FIXTURE_REFCOUNT
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override
    {
        ++probe().controllerTerminates;
        return kResultOk;
    }
    tresult connect(IConnectionPoint*) override
    {
        // Component and controller add to the same counter, so joining the pair in both directions
        // gives 2.
        ++probe().connects;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult notify(IMessage*) override { return kResultOk; }
};

// Unlike copyUnits it takes UTF-16 text, accepts null as empty text, and is told the target's size
// in units, not bytes: 256 allows 255 units and the terminator.
void copyUnitsInto(char16_t* to, size_t size, const char16* text)
{
    size_t i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < size; ++i)
        to[i] = text[i];
    to[i] = 0;
}

// The maker's preset loading, as the probe scripts it.
class PresetLoading : public IPresetFileLoading, public IPresetContainerFileLoading {
public:
    int32 loadPreset(const char16* path, char16* error) override
    {
        copyUnitsInto(probe().presetPath, 256, path);
        // Emptied so that an entry name left by an earlier container load is not mistaken for part
        // of this call.
        probe().presetEntry[0] = 0;
        return scriptedResult(error);
    }
    int32 loadPresetFromContainer(const char16* containerPath, const char16* innerName, char16* error) override
    {
        copyUnitsInto(probe().presetPath, 256, containerPath);
        copyUnitsInto(probe().presetEntry, 256, innerName);
        return scriptedResult(error);
    }

protected:
    ~PresetLoading() = default;

private:
    static int32 scriptedResult(char16* error)
    {
        // The error text is written whatever the result is, up to 31 units and a terminator, so
        // the caller's buffer must have room for 32.
        copyUnitsInto(error, 32, probe().presetError);
        return probe().presetResult;
    }
};

// Inherits the controller part in all variants but hands it out only when combined. A single
// override here serves every base with the same signature: in the combined object initialize,
// terminate, setState and getState answer both the component and the controller face.
class Component final : public IComponent,
                        public IAudioProcessor,
                        public IConnectionPoint,
                        public IRecordingStateListener,
                        public IAudioDeviceInfoListener,
                        public PresetLoading,
                        public ControllerPart {
public:
    Component() { ++probe().componentsAlive; }
    ~Component() { --probe().componentsAlive; }

    tresult queryInterface(const TUID id, void** object) override
    {
        // The interfaces offered depend on the variant and on the probe at the time of the query,
        // so the preset switches must be set before the host asks. What is not matched falls
        // through to answerBase with IComponent as the identity face.
        if (answer<IComponent>(this, id, object) || answer<IAudioProcessor>(this, id, object) ||
            answer<IRecordingStateListener>(this, id, object) || answer<IAudioDeviceInfoListener>(this, id, object) ||
            (kCombined && answerController(id, object)) ||
            (kByCategory && answer<IConnectionPoint>(this, id, object)) ||
            (probe().presetFileLoading && answer<IPresetFileLoading>(this, id, object)) ||
            (probe().presetContainerLoading && answer<IPresetContainerFileLoading>(this, id, object)))
            return kResultOk;
        return answerBase<IComponent>(this, id, object);
    }
    FIXTURE_REFCOUNT

    // IPluginBase (both faces of the combined object)
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override
    {
        // When a host terminates both faces of the combined object, this rises by 2, while
        // controllerTerminates stays as it was.
        ++probe().componentTerminates;
        return kResultOk;
    }

    // IComponent
    tresult getControllerClassId(TUID classId) override
    {
        // Outside the instruments this fails, which leaves the host to query the component itself
        // for a controller or to search the factory's classes by category.
        if (!kInstrument)
            return kResultFalse;
        std::memcpy(classId, kControllerId.bytes, 16);
        return kResultOk;
    }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection direction) override
    {
        // Instruments have one event bus in each direction and no audio input; for the rest, event
        // buses are absent and the probe gives the number of audio inputs. Audio outputs come from
        // the probe in all variants.
        if (type == kEvent)
            return kInstrument ? 1 : 0;
        return direction == kInput ? (kInstrument ? 0 : probe().audioInputs) : probe().audioOutputs;
    }
    tresult getBusInfo(MediaType type, BusDirection direction, int32 index, BusInfo& bus) override
    {
        if (index < 0 || index >= getBusCount(type, direction))
            return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = type;
        bus.direction = direction;
        // An event bus reports 16 channels. The input table has four entries, so bus 5 reuses the
        // one of bus 3; negative indexes were refused above.
        bus.channelCount = type == kEvent        ? 16
                           : direction == kInput ? probe().inputChannels[std::min(index, 3)]
                                                 : probe().outputChannels;
        copyUnits(bus.name, direction == kInput ? "In" : "Out");
        bus.busType = index == 0 ? kMain : kAux;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection direction, int32 index, TBool state) override
    {
        // Only the first four audio inputs are recorded. The order list logs deactivations too and
        // stops at 16 calls: switching bus 1 on, bus 0 on, then bus 1 off leaves 1, 0, 1.
        if (type == kAudio && direction == kInput && index >= 0 && index < 4) {
            probe().inputActive[index] = state;
            if (probe().activateCount < 16)
                probe().activateOrder[probe().activateCount++] = index;
        }
        return kResultOk;
    }
    tresult setActive(TBool) override
    {
        ++probe().setActiveCalls;
        return kResultOk;
    }
    tresult setState(IBStream* state) override
    {
        int32 read = 0;
        // The component's bytes have their own buffer in the probe, separate from the
        // controller's. The size becomes what was really read, and getState writes that many back.
        state->read(probe().componentState, sizeof(probe().componentState), &read);
        probe().componentStateSize = read;
        return kResultOk;
    }
    tresult getState(IBStream* state) override
    {
        int32 written = 0;
        return state->write(probe().componentState, probe().componentStateSize, &written);
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override
    {
        // The counts are kept as passed, while the arrays hold the first four entries: with six
        // inputs the count says 6 and four arrangements are stored.
        probe().arrangementInputCount = numIns;
        probe().arrangementOutputCount = numOuts;
        for (int32 i = 0; i < std::min(numIns, 4); ++i)
            probe().arrangementInputs[i] = inputs[i];
        for (int32 i = 0; i < std::min(numOuts, 4); ++i)
            probe().arrangementOutputs[i] = outputs[i];
        return kResultOk;
    }
    tresult getBusArrangement(BusDirection direction, int32 index, SpeakerArrangement& arrangement) override
    {
        // Answers from the probe's script, not from what setBusArrangements was given, so the host
        // can be shown an arrangement other than the one it asked for. An index outside 0 to 3 is
        // clamped, not refused.
        arrangement =
            direction == kInput ? probe().inputArrangements[std::clamp(index, 0, 3)] : probe().outputArrangement;
        return kResultOk;
    }
    // Only 32-bit samples are accepted, because process reads and writes nothing but
    // channelBuffers32.
    tresult canProcessSampleSize(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    uint32 getLatencySamples() override { return probe().latencySamples; }
    tresult setupProcessing(ProcessSetup& setup) override
    {
        ++probe().setupProcessingCalls;
        // A copy is kept, since the host's structure need not outlive the call.
        probe().setup = setup;
        return kResultOk;
    }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override { return probe().tailSamples; }

    // IConnectionPoint
    tresult connect(IConnectionPoint*) override
    {
        ++probe().connects;
        return kResultOk;
    }
    tresult disconnect(IConnectionPoint*) override { return kResultOk; }
    tresult notify(IMessage*) override { return kResultOk; }

    // The maker's listeners
    void reserved() override {}
    void recordingState(TBool started, int32 sampleOffset) override
    {
        ++probe().recordingCalls;
        probe().recordingStarted = started;
        probe().recordingOffset = sampleOffset;
    }
    void flagA(TBool) override { ++probe().flagACalls; }
    void flagB(TBool) override {}
    void audioDevice(int32 deviceCode, const char8*, const char8*, const char8*) override
    {
        ++probe().deviceCalls;
        probe().deviceCode = deviceCode;
    }
    void channelMapping(const int32*, int32, const int32*, int32) override {}
};

// Runs on the host's processing thread. It first records what came in and applies parameter
// changes, then renders, so a new gain already counts for this block; scripted parameter points
// and echoed events go out last.
tresult Component::process(ProcessData& data)
{
    vst3_fixture::InstanceProbe& p = probe();
    ++p.processCalls;
    // Calls back into the host from inside process, before any input is recorded. It needs a
    // handler that was set earlier on a controller of this module, and repeats in each block while
    // the flags are nonzero.
    if (p.restartFlagsInProcess != 0 && gHandler != nullptr)
        gHandler->restartComponent(p.restartFlagsInProcess);
    p.processInputs = data.numInputs;
    for (int32 i = 0; i < std::min(data.numInputs, 4); ++i)
        p.silenceFlags[i] = data.inputs[i].silenceFlags;
    // The context is valid only during the call, hence the copy. A block without one leaves the
    // previous copy in place.
    if (data.processContext != nullptr)
        p.context = *data.processContext;
    // -1 means that the host passed no event list, which differs from an empty list with 0 events.
    p.inputEvents = data.inputEvents != nullptr ? data.inputEvents->getEventCount() : -1;
    if (data.inputParameterChanges != nullptr) {
        p.inputParameterIds = data.inputParameterChanges->getParameterCount();
        for (int32 i = 0; i < p.inputParameterIds; ++i) {
            IParamValueQueue* queue = data.inputParameterChanges->getParameterData(i);
            int32 offset = 0;
            double value = 0.0;
            // Takes the queue's last point for the whole block, with no ramp: points 0.2 at offset
            // 0 and 0.8 at offset 32 give 0.8 from the first sample. With several queues, the last
            // one read stays in the probe.
            if (queue != nullptr && queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk) {
                p.lastInputId = queue->getParameterId();
                p.lastInputValue = value;
                // Mix is recorded but does not affect the sound.
                if (p.lastInputId == kGainId)
                    mGain = value;
            }
        }
    }
    // Output bus 0 = input bus 0 times the gain (silence without an input).
    if (data.numOutputs > 0 && data.outputs[0].channelBuffers32 != nullptr)
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c) {
            float* out = data.outputs[0].channelBuffers32[c];
            // An output channel with no matching input is silent: mono in and stereo out fills
            // channel 0 and zeroes channel 1. At gain 0.5 an input sample of 0.8 becomes 0.4.
            const float* in =
                data.numInputs > 0 && data.inputs[0].channelBuffers32 != nullptr && c < data.inputs[0].numChannels
                    ? data.inputs[0].channelBuffers32[c]
                    : nullptr;
            for (int32 s = 0; s < data.numSamples; ++s)
                out[s] = in != nullptr ? in[s] * static_cast<float>(mGain) : 0.0f;
        }
    // Sends up to four scripted points, each at the start of the block.
    if (data.outputParameterChanges != nullptr)
        for (int32 i = 0; i < std::min(p.outputPointCount, 4); ++i) {
            int32 index = 0;
            // The host may refuse a queue by giving null, and that point is then skipped. The
            // index is an output of both calls and is not used further.
            IParamValueQueue* queue = data.outputParameterChanges->addParameterData(p.outputPointIds[i], index);
            if (queue != nullptr)
                queue->addPoint(0, p.outputPointValues[i], index);
        }
    // Echoes events unchanged and in order, in every variant, provided the host passes both lists;
    // an event that cannot be read is left out.
    if (data.outputEvents != nullptr && data.inputEvents != nullptr)
        for (int32 i = 0; i < data.inputEvents->getEventCount(); ++i) {
            Event event{};
            if (data.inputEvents->getEvent(i, event) == kResultOk)
                data.outputEvents->addEvent(event);
        }
    return kResultOk;
}

// Describes and creates this variant's classes. There is one static factory per module, so its
// reference counts are fixed numbers and nothing deletes it.
class Factory final : public IPluginFactory2 {
public:
    tresult queryInterface(const TUID id, void** object) override
    {
        // No addRef is needed on success, because the factory's lifetime does not depend on its
        // count.
        const bool answers = FUnknown::iid == id || IPluginFactory::iid == id || IPluginFactory2::iid == id;
        *object = answers ? this : nullptr;
        return answers ? kResultOk : kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* info) override
    {
        *info = PFactoryInfo{};
        // Read from the probe at each call, so a test must set its vendor before the host asks for
        // the factory info.
        copyText(info->vendor, sizeof(info->vendor), probe().vendor[0] != 0 ? probe().vendor : kVendor);
        return kResultOk;
    }
    // Variants 1 and 3 list just the component; 2, 4 and 5 list the component at index 0 and the
    // controller at index 1.
    int32 countClasses() override { return kCombined || kErrorCode ? 1 : 2; }
    tresult getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index < 0 || index >= countClasses())
            return kInvalidArgument;
        *info = PClassInfo{};
        std::memcpy(info->cid, (index == 0 ? kComponentId : kControllerId).bytes, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copyText(info->category, sizeof(info->category),
                 index == 0 ? kVstAudioEffectClass : "Component Controller Class");
        copyText(info->name, sizeof(info->name), index == 0 ? "Fixture Instance" : "Fixture Controller");
        return kResultOk;
    }
    tresult createInstance(FIDString classId, FIDString interfaceId, void** object) override
    {
        *object = nullptr;
        // Both the class and the requested interface must match; a component is created as
        // IComponent and further interfaces come from queryInterface. The new object's first
        // reference passes to the caller.
        if (kComponentId == classId && IComponent::iid == interfaceId) {
            *object = static_cast<IComponent*>(new Component());
            // Variant 3 hands over a live object together with the error, so the host has to look
            // at the pointer as well: if it drops it, componentsAlive stays raised.
            return kErrorCode ? kInternalError : kResultOk;
        }
        // The combined variant refuses the controller id, since its controller is reached by
        // querying the component.
        if (!kCombined && kControllerId == classId && IEditController::iid == interfaceId) {
            *object = static_cast<IEditController*>(new Controller());
            return kResultOk;
        }
        return kNoInterface;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override
    {
        PClassInfo first{};
        // Reuses getClassInfo for the index check and the common fields, so both descriptions of a
        // class agree.
        if (getClassInfo(index, &first) != kResultOk)
            return kInvalidArgument;
        *info = PClassInfo2{};
        std::memcpy(info->cid, first.cid, 16);
        info->cardinality = first.cardinality;
        // Copies by the target's size, which relies on category and name being at least as long in
        // PClassInfo as in PClassInfo2.
        std::memcpy(info->category, first.category, sizeof(info->category));
        std::memcpy(info->name, first.name, sizeof(info->name));
        copyText(info->subCategories, sizeof(info->subCategories),
                 kInstrument ? "INSTRUMENT|Synth" : (kByCategory ? "Fx|Delay" : "Fx"));
        // This is the variant's built-in vendor; the probe's replacement applies to the factory
        // info alone.
        copyText(info->vendor, sizeof(info->vendor), kVendor);
        copyText(info->version, sizeof(info->version), "1.0.0");
        copyText(info->sdkVersion, sizeof(info->sdkVersion), "fixture");
        return kResultOk;
    }
};

Factory gFactory;

} // namespace

// Every call gives the same factory, with no new reference to count.
FIXTURE_EXPORT IPluginFactory* GetPluginFactory() { return &gFactory; }

// Performs a parameter edit from a thread other than the caller's, through the handler the host
// set, and gives back the host's answer. Without a handler no thread is started and the result is
// kNotInitialized.
FIXTURE_EXPORT tresult vantorVst3EditOnTimerThread(ParamID id, double value)
{
    tresult result = kNotInitialized;
    if (gHandler == nullptr)
        return result;
    std::thread timer([&result, id, value] { result = gHandler->performEdit(id, value); });
    // The join makes it valid to capture the local by reference and to read it afterwards. The
    // caller is blocked meanwhile, so a performEdit that waited for the calling thread would hang
    // both.
    timer.join();
    return result;
}
