// Release order at destruction: connection points (disconnected by close),
// the view's content scaling and the view, the controller and its
// interfaces, the component's interfaces, the processor, the component;
// then the host, the editor queue, the lists.
// The host is detached before (onLastReferenceReleased), so nothing the
// plug-in still calls reaches this object.
#include "pluginhost/vst3/Vst3PluginInstance.h"

#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"
#include "base/core/system/Report.h"
#include "base/core/threads/Semaphore.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/core/RemoteControls.h"
#include "pluginhost/vst3/Vst3EventList.h"
#include "pluginhost/vst3/Vst3Host.h"
#include "pluginhost/vst3/Vst3Messages.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"
#include "pluginhost/vst3/Vst3ParameterContextMenu.h"
#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/vst3/Vst3PresetFile.h"
#include "pluginhost/vst3/Vst3Results.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

namespace pluginhost {

using namespace vst3;
using base::core::SmartPtr;
using base::core::String;

namespace {

// Indexed by the host's device kind; the entry is the code a plug-in's IAudioDeviceInfoListener
// receives. mapDeviceCode does the bounds check, so nothing else should index the table directly.
// Zero is a valid entry and cannot serve as a mark for "none".
constexpr int32_t kDeviceCodes[Vst3PluginInstance::DEVICE_CODES] = {7, 8, 1, 2, 0, 4, 5, 6, 3};

// Layouts passed unchanged: empty, stereo, mono and the two-speaker pairs.
constexpr SpeakerArrangement kKnownArrangements[] = {0x0,    0x3,     0xC,     0x30,      0xC0,      0x600,
                                                     0x5000, 0x28000, 0x80000, 0x3000000, 0x50000000};
// Offered by negotiateBusArrangements in place of an arrangement that is not in the table above.
constexpr SpeakerArrangement kStereo = 0x3;

// Takes the pointer by reference so the field itself becomes null. A second call on the same
// field, or a call on an interface the plug-in never offered, does nothing.
template <typename Interface>
void releaseRef(Interface*& pointer)
{
    if (pointer != nullptr)
        pointer->release();
    pointer = nullptr;
}

// Plug-in text fields may fill their whole array without a terminator. The text is copied and the
// last unit overwritten with 0, so a title of 128 units keeps its first 127. The argument must
// point to a full 128 units, as that many are read whatever the text length.
String textOf(const String128 text)
{
    char16 copy[128];
    std::copy_n(text, 128, copy);
    copy[127] = 0;
    return String(copy);
}

// findEditController uses this to tell that its search left no controller class id.
bool isAllZero(const char bytes[16])
{
    return std::all_of(bytes, bytes + 16, [](char b) { return b == 0; });
}

// Bounds a count that comes from the plug-in before it drives a loop: -5 becomes 0 and 100000
// becomes 4096.
int32_t clampedCount(int32 count) { return std::clamp<int32>(count, 0, 4096); }

// The time info's nanoseconds as int64; 0 when not finite or out of range.
int64_t systemTimeOf(double nanoseconds) VANTOR_NONBLOCKING
{
    // The condition is written as a negated range because NaN fails both comparisons and so ends
    // up here too. Both limits lie inside the int64 range (about 9.22e18); casting a double from
    // outside that range would be undefined.
    if (!(nanoseconds > -9.2e18 && nanoseconds < 9.2e18))
        return 0;
    return static_cast<int64_t>(nanoseconds);
}

} // namespace

// ---- Vst3NativeAudioContext

Vst3NativeAudioContext::Vst3NativeAudioContext(const PluginIOState& state, Vst3ParameterChanges& input,
                                               Vst3ParameterChanges& output)
{
    // Sizes one direction's bus array and returns the number of usable entries. Buses beyond
    // MAXIMUM_BUSES are dropped: with 70 buses the result is 64.
    const auto fill = [](const PluginAudioBuses& buses, std::vector<AudioBusBuffers>& buffers) {
        const size_t count = std::min<size_t>(buses.size(), MAXIMUM_BUSES);
        // One entry exists even without buses, but the returned count is then 0 and the data
        // pointers below stay null.
        buffers.resize(std::max<size_t>(count, 1));
        for (size_t i = 0; i < count; ++i) {
            buffers[i].numChannels = static_cast<int32>(buses[i]->mChannels.size());
            buffers[i].silenceFlags = 0;
            // No channel memory is known yet; bindChannelBuffers fills this in.
            buffers[i].channelBuffers32 = nullptr;
        }
        return static_cast<int32>(count);
    };
    mData.processMode = kRealtime;
    mData.symbolicSampleSize = kSample32;
    mData.numInputs = fill(state.mInputBuses, mInputBuffers);
    mData.numOutputs = fill(state.mOutputBuses, mOutputBuffers);
    // These point into the vectors' storage, so the vectors must keep their size for as long as
    // mData is in use.
    mData.inputs = mData.numInputs > 0 ? mInputBuffers.data() : nullptr;
    mData.outputs = mData.numOutputs > 0 ? mOutputBuffers.data() : nullptr;
    // Plain addresses of the instance's own lists. process fills and clears those same lists
    // around each block, so this needs no update later.
    mData.inputParameterChanges = &input;
    mData.outputParameterChanges = &output;
    // Points at a member of this very object, so a copied or moved context would still refer to
    // the old one.
    mData.processContext = &mProcessContext;
    mProcessContext.state = Vst3PluginInstance::PROCESS_CONTEXT_STATE;
}

// Cuts the flat channel lists into one slice per bus. Buses of 2 and 1 channels over a list of 3
// get the pointers at offsets 0 and 2. The slices point into the vectors' storage, so binding has
// to be repeated if those vectors reallocate.
void Vst3NativeAudioContext::bindChannelBuffers(PluginAudioContext& context)
{
    const auto bind = [](AudioBusBuffers* buffers, int32_t count, std::vector<float*>& channels) VANTOR_NONBLOCKING {
        size_t offset = 0;
        for (int32_t i = 0; i < count; ++i) {
            const size_t width = static_cast<size_t>(std::max(0, buffers[i].numChannels));
            // A bus that does not fit into the list gets null instead of a slice running past the
            // end. The offset moves on regardless, so the buses after it get null as well and do
            // not take channels that belong to another bus.
            buffers[i].channelBuffers32 = offset + width <= channels.size() ? channels.data() + offset : nullptr;
            offset += width;
        }
    };
    bind(mData.inputs, mData.numInputs, context.mInputs);
    bind(mData.outputs, mData.numOutputs, context.mOutputs);
}

// ---- construction and creation

Vst3PluginInstance::Vst3PluginInstance(PluginHost& host, SmartPtr<Vst3Plugin> plugin, int32_t instanceId,
                                       const String& classId)
    : PluginInstance(host, instanceId, PluginApi::VST3),
      mPlugin(std::move(plugin)),
      mVst3Host(new Vst3Host(host, *this)),
      mInputParameterChanges(new Vst3ParameterChanges()),
      mOutputParameterChanges(new Vst3ParameterChanges()),
      mInputEvents(new Vst3EventList()),
      mOutputEvents(new Vst3EventList()),
      mClassIdText(classId),
      mEventMaps(std::make_unique<Vst3EventMaps>())
{
    // Fills mClassId, which instantiate passes to the factory and the preset code writes as text.
    // Text that does not parse ends construction here.
    if (!vst3ParseClassId(classId, mClassId))
        throw PluginException(String("Invalid VST3 class id: ") + classId);
    // The route is the set of targets that engine parameter changes and events are written to
    // during process. The parameter tables and the editor queue are added by buildParameterList,
    // once they exist.
    mRoute.changes = mInputParameterChanges;
    mRoute.eventMaps = mEventMaps.get();
    mRoute.programs = this;
    mRoute.pendingProgram = &mProgramRequest;
}

Vst3PluginInstance::~Vst3PluginInstance()
{
    // Repeats the detach of onLastReferenceReleased, so that a destruction reached in another way
    // is covered too.
    mVst3Host->detach();
    // Objects a plug-in hands out for its controller (connection point,
    // content scaling) go before the controller and the view: a plug-in that
    // deletes its controller while they are held never frees them.
    releaseRef(mComponentConnection);
    releaseRef(mControllerConnection);
    // Drops the references without calling removed() on the view; closeEditor does that while the
    // window still exists.
    releaseView();
    releaseRef(mEditController);
    releaseRef(mEditController2);
    releaseRef(mHostEditing);
    releaseRef(mUnitInfo);
    releaseRef(mUnitData);
    releaseRef(mProgramListData);
    releaseRef(mNoteExpressionController);
    releaseRef(mMidiMapping);
    releaseRef(mInfoListener);
    releaseRef(mAudioProcessor);
    releaseRef(mComponent);
    mVst3Host->release();
    mEditorQueue.reset();
    mInputParameterChanges->release();
    mOutputParameterChanges->release();
    mInputEvents->release();
    mOutputEvents->release();
    releaseRef(mPresetFileLoading);
    releaseRef(mPresetContainerFileLoading);
    releaseRef(mRecordingListener);
    releaseRef(mAudioDeviceListener);
}

bool Vst3PluginInstance::onLastReferenceReleased()
{
    mVst3Host->detach();
    return true;
}

// Asks an object for another interface. The result carries a reference that the caller owns and
// must give back with releaseRef. A null source, a failing result and an ok result without an
// object all give null, so callers test one thing.
template <typename Interface>
Interface* Vst3PluginInstance::query(FUnknown* from)
{
    void* object = nullptr;
    if (from == nullptr || from->queryInterface(Interface::iid.bytes, &object) != kResultOk || object == nullptr)
        return nullptr;
    return static_cast<Interface*>(object);
}

// Builds the whole plug-in side in a fixed order: component, processor, optional interfaces,
// controller, connection, view. Later steps use the fields set by earlier ones. The result is
// still inactive; open does the processing set-up.
void Vst3PluginInstance::instantiate()
{
    // A second call replaces the component, so the reference held from the first is dropped.
    releaseRef(mComponent);
    void* object = nullptr;
    const tresult created = mPlugin->getFactory()->createInstance(mClassId, IComponent::iid.bytes, &object);
    mComponent = static_cast<IComponent*>(object);
    const String failure = String("Could not create VST3 instance for class id ") + mClassIdText + String(": ");
    // Tested before the result code, so a missing object is named as such whether the factory
    // reported success or failure.
    if (mComponent == nullptr)
        throw PluginException(failure + String("A null component was returned"));
    // A factory can hand out an object together with a failing code; its reference still has to be
    // released.
    if (created != kResultOk) {
        releaseRef(mComponent);
        String text = failure;
        resultCodeName(text, created);
        throw PluginException(text);
    }
    // Comes before the interface queries below, as the component receives its host context here
    // and may set up its parts with it.
    const tresult initialised = mComponent->initialize(mVst3Host->asUnknown());
    if (initialised != kResultOk) {
        releaseRef(mComponent);
        String text("Could not initialize component: ");
        resultCodeName(text, initialised);
        throw PluginException(text);
    }
    // Cleared so that a query which reports ok without writing the pointer leaves null here, not
    // the component's address from above.
    object = nullptr;
    const tresult processor = mComponent->queryInterface(IAudioProcessor::iid.bytes, &object);
    mAudioProcessor = processor == kResultOk ? static_cast<IAudioProcessor*>(object) : nullptr;
    if (mAudioProcessor == nullptr) {
        String text("Could not query component for the  IAudioProcessor interface: ");
        // An ok result with a null pointer is shown as kNoInterface, so the message does not
        // report success as the reason.
        resultCodeName(text, processor == kResultOk ? kNoInterface : processor);
        throw PluginException(text);
    }
    mUnitData = query<IUnitData>(mComponent);
    mProgramListData = query<IProgramListData>(mComponent);
    mRecordingListener = query<IRecordingStateListener>(mComponent);
    // Needs mAudioProcessor and mComponent, since both are asked for a controller before the
    // factory is searched.
    findEditController();
    // A controller that is a separate object knows nothing of the component's state until the two
    // are connected and the state is copied. A combined one needs neither.
    if (mSeparateController) {
        mComponentConnection = query<IConnectionPoint>(mComponent);
        // The controller is asked only when the component has its side. The two are connected in
        // both directions or not at all, and close checks the same pair before it disconnects.
        if (mComponentConnection != nullptr)
            mControllerConnection = query<IConnectionPoint>(mEditController);
        if (mComponentConnection != nullptr && mControllerConnection != nullptr) {
            mComponentConnection->connect(mControllerConnection);
            mControllerConnection->connect(mComponentConnection);
        }
        copyComponentState();
    }
    mAudioDeviceListener = query<IAudioDeviceInfoListener>(mComponent);
    tellAudioDevice();
    // The view is created this early because its scaling interfaces are known only once it exists.
    // It is kept, and ensureView returns the same one later.
    if (ensureView() != nullptr && (mViewScaleSupport != nullptr || mViewScaleSupport2 != nullptr))
        mEditorSupportsScaling = true;
    detectVendorQuirks();
}

// Looks for the controller in the audio processor, then in the component, then in the factory, and
// throws when none of them has one. On success it wires the component handler and fetches the
// controller's optional interfaces, which stay null where they are not offered.
void Vst3PluginInstance::findEditController()
{
    TUID controllerId = {};
    const tresult hasControllerId = mComponent->getControllerClassId(controllerId);
    // A controller held from an earlier call is kept, along with the mSeparateController value
    // that belongs to it.
    if (mEditController == nullptr) {
        mEditController = query<IEditController>(mAudioProcessor);
        if (mEditController == nullptr)
            mEditController = query<IEditController>(mComponent);
        // This flag decides later whether instantiate connects the two objects and whether close
        // terminates the controller on its own.
        if (mEditController != nullptr)
            mSeparateController = false;
    }
    if (mEditController == nullptr) {
        char classId[16] = {};
        // The id named by the component wins. Without one, the first factory class of the
        // controller category is taken.
        if (hasControllerId == kResultOk)
            std::copy_n(controllerId, 16, classId);
        else
            for (int32_t i = 0, count = clampedCount(mPlugin->getFactory()->countClasses()); i < count; ++i) {
                PClassInfo info{};
                // The comparison stops at the field's size, because the category may fill the
                // array without a terminator.
                if (mPlugin->getFactory()->getClassInfo(i, &info) == kResultOk &&
                    std::strncmp(info.category, "Component Controller Class", sizeof(info.category)) == 0) {
                    std::copy_n(info.cid, 16, classId);
                    break;
                }
            }
        // The id is still zero when neither search found one. No instance is requested then, and
        // the check further down throws.
        if (!isAllZero(classId)) {
            void* object = nullptr;
            const tresult created = mPlugin->getFactory()->createInstance(classId, IEditController::iid.bytes, &object);
            auto* controller = static_cast<IEditController*>(object);
            if (created == kResultOk && controller != nullptr) {
                mEditController = controller;
                mSeparateController = true;
                mEditController->initialize(mVst3Host->asUnknown());
            } else {
                // The failing result may have come with an object; releaseRef also accepts the
                // null case.
                releaseRef(controller);
            }
        }
    }
    if (mEditController == nullptr)
        throw PluginException(
            String("No EditController was found in the factory, the audio processor or the component"));
    // Set before the controller is used further, since this handler is how it reports edits and
    // restart requests to the host.
    mEditController->setComponentHandler(mVst3Host->asComponentHandler());
    mEditController2 = query<IEditController2>(mEditController);
    if (mEditController2 != nullptr)
        mEditController2->setKnobMode(IEditController2::kLinearMode);
    mHostEditing = query<IEditControllerHostEditing>(mEditController);
    String vendor;
    getVendor(vendor);
    // For the vendor named here the mapping stays null, which makes buildMidiMaps end with no MIDI
    // assignments. The comparison ignores case.
    if (vendor.compareToIgnoreCase("acqua") != 0)
        mMidiMapping = query<IMidiMapping>(mEditController);
    mPresetFileLoading = query<IPresetFileLoading>(mComponent);
    mPresetContainerFileLoading = query<IPresetContainerFileLoading>(mComponent);
    mNoteExpressionController = query<INoteExpressionController>(mEditController);
    mUnitInfo = query<IUnitInfo>(mEditController);
    mInfoListener = query<IInfoListener>(mEditController);
}

// Gives a separate controller the component's current values through a memory stream. It needs a
// non-null mEditController, which holds because findEditController throws otherwise. A component
// that cannot deliver its state leaves the controller as it was.
void Vst3PluginInstance::copyComponentState()
{
    auto* stream = new Vst3MemoryStream();
    if (mComponent->getState(stream) == kResultOk) {
        // getState leaves the position behind the last byte written. Without the rewind the
        // controller would read an empty rest.
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        mEditController->setComponentState(stream);
    }
    stream->release();
}

// Kind 0 gives 7, kind 4 gives 0, and kind 9 or a negative one gives -1. Zero is a real code, so
// callers must test for values below 0.
int32_t Vst3PluginInstance::mapDeviceCode(int32_t code)
{
    return code >= 0 && code < DEVICE_CODES ? kDeviceCodes[code] : -1;
}

void Vst3PluginInstance::tellAudioDevice()
{
    if (mAudioDeviceListener == nullptr)
        return;
    // Codes outside the table (9: no device yet) are not told.
    const int32_t code = mapDeviceCode(getHost().getAudioDeviceKind());
    if (code < 0)
        return;
    // Local copies own the characters that c_str() exposes, so the pointers stay valid until the
    // call below returns.
    const std::string text1 = getHost().getAudioDeviceText1().toStdString();
    const std::string text2 = getHost().getAudioDeviceText2().toStdString();
    mAudioDeviceListener->audioDevice(code, text1.c_str(), nullptr, text2.c_str());
}

// ---- identity

PluginApi* Vst3PluginInstance::getApi() { return &Vst3PluginApi::instance(); }

void Vst3PluginInstance::getName(String& name)
{
    const PClassInfo& info = mPlugin->getClassInfo(mClassIdText);
    name = decodePluginText(info.name, sizeof(info.name));
}

void Vst3PluginInstance::getVendor(String& vendor)
{
    // Zeroed first, so a factory that fills nothing in yields an empty vendor instead of stray
    // bytes.
    PFactoryInfo info{};
    mPlugin->getFactory()->getFactoryInfo(&info);
    // The field may be full to its last byte, so a terminator is forced before it is decoded.
    info.vendor[sizeof(info.vendor) - 1] = 0;
    vendor = decodePluginText(info.vendor, sizeof(info.vendor));
}

// vst3CategoryOf delivers types as well, but they are discarded here; getTypes works them out in
// its own way.
void Vst3PluginInstance::getCategory(String& category)
{
    const PClassInfo2& info = mPlugin->getClassInfo2(mClassIdText);
    std::vector<int32_t> types;
    vst3CategoryOf(decodePluginText(info.subCategories, sizeof(info.subCategories)), category, types);
}

void Vst3PluginInstance::getVersion(String& version)
{
    const PClassInfo2& info = mPlugin->getClassInfo2(mClassIdText);
    version = decodePluginText(info.version, sizeof(info.version));
}

// The sub-categories are one text separated by bars: "Fx|Delay" gives "Fx". Without a bar the
// whole text is the first entry.
String Vst3PluginInstance::getFirstSubCategory()
{
    const PClassInfo2& info = mPlugin->getClassInfo2(mClassIdText);
    const String text = decodePluginText(info.subCategories, sizeof(info.subCategories));
    const int32_t bar = text.indexOf(U'|');
    return bar == String::NOT_FOUND ? text : text.substring(0, bar);
}

// Counts main buses and leaves auxiliary ones such as side chains out, so they do not influence
// the type that getTypes picks. A bus whose info cannot be read is not counted either.
int32_t Vst3PluginInstance::countMainBuses(MediaType type, BusDirection direction)
{
    if (mComponent == nullptr)
        return 0;
    int32_t count = 0;
    const int32_t buses = clampedCount(mComponent->getBusCount(type, direction));
    for (int32_t i = 0; i < buses; ++i) {
        BusInfo info{};
        if (mComponent->getBusInfo(type, direction, i, info) == kResultOk && info.busType == kMain)
            ++count;
    }
    return count;
}

// Trusts the first sub-category when it says instrument or fx. For other texts the type is derived
// from which main buses exist.
void Vst3PluginInstance::getTypes(std::vector<int32_t>& types)
{
    const String first = getFirstSubCategory();
    std::printf("%s\n", first.toStdString().c_str());
    std::fflush(stdout);
    if (first.compareToIgnoreCase("instrument") == 0) {
        types.push_back(PLUGIN_TYPE_INSTRUMENT);
        return;
    }
    if (first.compareToIgnoreCase("fx") == 0) {
        types.push_back(PLUGIN_TYPE_EFFECT);
        return;
    }
    // The order of the tests below matters. A plug-in with event input, audio input and audio
    // output matches the first two, and counts as an instrument because that test comes first. One
    // that matches no test is listed as an effect.
    const bool eventIn = countMainBuses(kEvent, kInput) > 0;
    const bool eventOut = countMainBuses(kEvent, kOutput) > 0;
    const bool audioIn = countMainBuses(kAudio, kInput) > 0;
    const bool audioOut = countMainBuses(kAudio, kOutput) > 0;
    if (eventIn && audioOut)
        types.push_back(PLUGIN_TYPE_INSTRUMENT);
    else if (audioIn && audioOut)
        types.push_back(PLUGIN_TYPE_EFFECT);
    else if (eventIn && eventOut)
        types.push_back(PLUGIN_TYPE_NOTE_EFFECT);
    else if (audioIn && eventOut)
        types.push_back(PLUGIN_TYPE_AUDIO_TO_NOTE);
    else
        types.push_back(PLUGIN_TYPE_EFFECT);
}

// Auxiliary event buses count here too, unlike in countMainBuses.
bool Vst3PluginInstance::hasEventBus(BusDirection direction)
{
    return mComponent != nullptr && mComponent->getBusCount(kEvent, direction) > 0;
}

bool Vst3PluginInstance::hasNoteInput() { return hasEventBus(kInput); }

bool Vst3PluginInstance::hasNoteOutput() { return hasEventBus(kOutput); }

// Searches the expression list of event bus 0, channel 0. Types offered just for other buses or
// channels are not seen. An entry whose info fails is passed over.
bool Vst3PluginInstance::hasNoteExpressionType(NoteExpressionTypeID type)
{
    if (mNoteExpressionController == nullptr)
        return false;
    const int32_t count = clampedCount(mNoteExpressionController->getNoteExpressionCount(0, 0));
    for (int32_t i = 0; i < count; ++i) {
        NoteExpressionTypeInfo info{};
        if (mNoteExpressionController->getNoteExpressionInfo(0, 0, i, info) == kResultOk && info.typeId == type)
            return true;
    }
    return false;
}

bool Vst3PluginInstance::supportsNoteExpressions()
{
    return hasNoteExpressionType(kVolumeTypeID) || hasNoteExpressionType(kPanTypeID) ||
           hasNoteExpressionType(kTuningTypeID) || hasNoteExpressionType(kBrightnessTypeID);
}

int32_t Vst3PluginInstance::getLatency()
{
    if (mAudioProcessor == nullptr)
        return 0;
    // The plug-in's count is unsigned and goes through float, so values above 16777216 may be
    // rounded.
    const auto samples = static_cast<float>(mAudioProcessor->getLatencySamples());
    // The int32 maximum becomes 2147483648 as a float. A value that reaches it is clamped, which
    // keeps the cast below inside the int32 range.
    return samples >= static_cast<float>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                              : static_cast<int32_t>(samples);
}

// ---- buses and set-up

void Vst3PluginInstance::getBuses(PluginAudioBuses& buses, BusDirection direction)
{
    if (mComponent == nullptr)
        return;
    const int32_t count = clampedCount(mComponent->getBusCount(kAudio, direction));
    // Running index of the bus's first channel in the flat channel list. Buses of 2 and 1 channels
    // start at 0 and 2, the same offsets that bindChannelBuffers arrives at.
    int32_t first = 0;
    for (int32_t i = 0; i < count; ++i) {
        BusInfo info{};
        const tresult result = mComponent->getBusInfo(kAudio, direction, i, info);
        // A failing bus ends the whole query. Skipping it would shift the buses behind it to
        // positions that no longer match the plug-in's bus numbers.
        if (result != kResultOk)
            throw base::core::IOException(resultCodeError("\"Vst3PluginInstance::getBus(...)\"", result, __LINE__));
        const String name = textOf(info.name);
        int32_t channels = info.channelCount;
        if (channels < 0) {
            reportMisbehaviour(
                String(direction == kInput ? "Invalid audio input bus [" : "Invalid audio output bus [") + name +
                String("] with channel count: ") + String::valueOf(channels));
            // A negative count would pull the first channel of the following buses backwards, so
            // the bus is kept with no channels.
            channels = 0;
        }
        buses.push_back(base::core::makeRef<PluginAudioBus>(name, first, channels));
        first += channels;
    }
}

void Vst3PluginInstance::attachNativeAudioContext(PluginIOState& state)
{
    // Reported but not refused: the native context takes the first 64 buses and leaves the rest
    // out.
    if (state.mInputBuses.size() > Vst3NativeAudioContext::MAXIMUM_BUSES ||
        state.mOutputBuses.size() > Vst3NativeAudioContext::MAXIMUM_BUSES)
        reportMisbehaviour(String("More than 64 audio buses of one direction; only the first 64 are processed"));
    // The native context copies the channel counts from the state at this moment, so it has to be
    // attached anew when the buses change. Without an audio context nothing is attached, and
    // process then skips the plug-in.
    if (state.mAudioContext)
        state.mAudioContext->setNativeContext(
            base::core::makeRef<Vst3NativeAudioContext>(state, *mInputParameterChanges, *mOutputParameterChanges));
}

// Set-up, arrangements and bus activation come before setActive(true), because VST3 expects them
// while the component is inactive. A failing set-up, a required bus or the activation throws, and
// the state is then not moved to stopped.
void Vst3PluginInstance::open()
{
    if (mComponent != nullptr && mAudioProcessor != nullptr) {
        ProcessSetup setup{mRealtime ? kRealtime : kOffline, kSample32, getHost().getBlockSize(),
                           static_cast<double>(getHost().getSampleRate())};
        const tresult prepared = mAudioProcessor->setupProcessing(setup);
        if (prepared != kResultOk)
            throw base::core::IOException(
                resultCodeError("\"Vst3PluginInstance::open()#setupProcessing\"", prepared, __LINE__));
        negotiateBusArrangements();
        activateBuses();
        const tresult active = mComponent->setActive(true);
        if (active != kResultOk)
            throw base::core::IOException(resultCodeError("\"Vst3PluginInstance::open()\"", active, __LINE__));
    }
    // Reached without a component as well. The release store makes the set-up above visible to a
    // thread that reads the new state with acquire.
    mProcessingState.store(STATE_STOPPED, std::memory_order_release);
    // From here on value changes count as real. parameterValueChanged, applyRestartFlags and the
    // preset code ignore them while this is set.
    mInitialising = false;
}

// Proposes the plug-in's own current arrangements back to it, with those outside the known table
// replaced by stereo. Must run while the component is inactive, as in open and restartProcessing.
void Vst3PluginInstance::negotiateBusArrangements()
{
    if (mAudioProcessor == nullptr || mComponent == nullptr)
        return;
    const auto arrangements = [this](BusDirection direction) {
        std::vector<SpeakerArrangement> list;
        const int32_t count = clampedCount(mComponent->getBusCount(kAudio, direction));
        for (int32_t i = 0; i < count; ++i) {
            SpeakerArrangement arrangement = 0;
            // The result is not examined. If the call writes nothing the arrangement stays 0,
            // which is in the table and is passed on as empty.
            mAudioProcessor->getBusArrangement(direction, i, arrangement);
            const bool known = std::find(std::begin(kKnownArrangements), std::end(kKnownArrangements), arrangement) !=
                               std::end(kKnownArrangements);
            // An arrangement of 0x3F is not in the table and is offered as stereo, while 0xC
            // passes unchanged.
            list.push_back(known ? arrangement : kStereo);
        }
        return list;
    };
    std::vector<SpeakerArrangement> inputs = arrangements(kInput);
    std::vector<SpeakerArrangement> outputs = arrangements(kOutput);
    // Counts are taken before the placeholders below are added, so a direction without buses is
    // still announced as 0.
    const auto inputCount = static_cast<int32>(inputs.size());
    const auto outputCount = static_cast<int32>(outputs.size());
    // An empty vector may return null from data(). One dummy entry gives the plug-in a readable
    // address even though the count is 0.
    if (inputs.empty())
        inputs.push_back(0);
    if (outputs.empty())
        outputs.push_back(0);
    // The answer is not treated as an error; a plug-in that declines keeps an arrangement of its
    // own.
    mAudioProcessor->setBusArrangements(inputs.data(), inputCount, outputs.data(), outputCount);
}

// Switches on the first audio input, both event directions and the audio outputs. Further audio
// inputs are switched off and can be enabled one by one through setAudioInputBusActive.
void Vst3PluginInstance::activateBuses()
{
    const int32_t inputs = clampedCount(mComponent->getBusCount(kAudio, kInput));
    if (inputs > 0) {
        const tresult first = mComponent->activateBus(kAudio, kInput, 0, true);
        if (first != kResultOk)
            throw base::core::IOException(resultCodeError("\"Could not activate first audio input\"", first, __LINE__));
    }
    // Runs from the last bus down to 1, so with a single input it does not run at all. Failures to
    // switch a bus off are ignored, whereas a bus that must be on throws.
    for (int32_t i = inputs - 1; i >= 1; --i)
        mComponent->activateBus(kAudio, kInput, i, false);
    activateBusesOfType(kEvent, kInput);
    activateBusesOfType(kAudio, kOutput);
    activateBusesOfType(kEvent, kOutput);
}

// Stops with an exception at the first bus that refuses; buses with a higher index are active by
// then.
void Vst3PluginInstance::activateBusesOfType(MediaType type, BusDirection direction)
{
    for (int32_t i = clampedCount(mComponent->getBusCount(type, direction)) - 1; i >= 0; --i) {
        const tresult result = mComponent->activateBus(type, direction, i, true);
        if (result != kResultOk)
            throw base::core::IOException(
                resultCodeError("\"Vst3PluginInstance::activateBussesOfType(...)\"", result, __LINE__));
    }
}

void Vst3PluginInstance::setAudioInputBusActive(int32_t bus, bool active)
{
    if (mComponent == nullptr)
        return;
    // A refusal is just reported, since this can happen long after open and the remaining buses go
    // on working.
    if (mComponent->activateBus(kAudio, kInput, bus, active) != kResultOk)
        base::core::report(String("Error set activate state of plugin audio input bus ") + String::valueOf(bus) +
                           String(" to ") + String(active ? "active" : "not-active"));
}

// Negotiates arrangements and buses again. The component is taken inactive first because VST3 does
// not allow these changes while it is active. setupProcessing is not repeated, so block size and
// sample rate stay as open set them.
void Vst3PluginInstance::restartProcessing()
{
    if (mComponent == nullptr || mAudioProcessor == nullptr)
        return;
    mComponent->setActive(false);
    negotiateBusArrangements();
    activateBuses();
    mComponent->setActive(true);
}

void Vst3PluginInstance::startProcessing()
{
    if (mAudioProcessor != nullptr)
        mAudioProcessor->setProcessing(true);
}

void Vst3PluginInstance::stopProcessing()
{
    if (mAudioProcessor != nullptr)
        mAudioProcessor->setProcessing(false);
}

// Ends the plug-in's work but keeps the references, which the destructor drops. The editor goes
// first because its view belongs to the controller, and the controller is terminated before the
// component.
void Vst3PluginInstance::close()
{
    closeEditor();
    // Connected points are disconnected before termination: a plug-in keeps
    // its side (and through it the host) alive while it stays connected.
    if (mComponentConnection != nullptr && mControllerConnection != nullptr) {
        mComponentConnection->disconnect(mControllerConnection);
        mControllerConnection->disconnect(mComponentConnection);
    }
    // A combined controller is the same plug-in object as the component, so it is covered by the
    // component's terminate below and must not be terminated twice.
    if (mEditController != nullptr && mSeparateController)
        mEditController->terminate();
    if (mComponent != nullptr)
        mComponent->terminate();
}

// ---- processing

int32_t Vst3PluginInstance::process(int32_t frames, bool inputActive, bool realtime)
{
    // The cast is unchecked and relies on the native context being the type that
    // attachNativeAudioContext creates.
    auto* native = static_cast<Vst3NativeAudioContext*>(mNativeAudioContext);
    PluginAudioContext* context = mAudioContext;
    // If one of these conditions fails the plug-in is not called in this block, and just the tail
    // status is worked out. The lists then keep what they hold, because they are cleared inside
    // this branch.
    if (getProcessingState() == STATE_PROCESSING && mAudioProcessor != nullptr && native != nullptr &&
        context != nullptr && mAudioProcessor->canProcessSampleSize(kSample32) == kResultOk) {
        PluginTimeInfo time{};
        if (context->mTimeInfo != nullptr)
            time = *context->mTimeInfo;
        tellRecordingState(time);
        const Vst3EngineRecords records = recordsOf(*context);
        // Turns the engine's parameter records into points in mInputParameterChanges, which mData
        // already refers to. It has to happen before the plug-in's process call.
        applyEngineParameterChanges(mRoute, records);
        ProcessData& data = native->mData;
        data.processMode = realtime ? kRealtime : kOffline;
        data.numSamples = frames;
        // Silence is one bit per channel: 2 channels without input give (1 << 2) - 1 = 3, and 0
        // channels give 0. The case of 64 and more is separate because shifting a 64-bit value by
        // 64 is undefined.
        for (int32_t i = 0; i < data.numInputs; ++i) {
            const int32_t channels = data.inputs[i].numChannels;
            // Bit i for channel i; a bus wider than the set has every bit set.
            data.inputs[i].silenceFlags = inputActive      ? 0
                                          : channels >= 64 ? ~uint64_t{0}
                                                           : (uint64_t{1} << std::max(0, channels)) - 1;
        }
        const PluginIOState* io = getIOState();
        // The process data lives on between blocks, so both lists are unset first and offered
        // again only if the IO state has notes in that direction.
        data.inputEvents = nullptr;
        data.outputEvents = nullptr;
        if (io != nullptr && io->mHasNoteInput) {
            data.inputEvents = mInputEvents;
            addEngineEvents(*mInputEvents, mRoute, records);
        }
        if (io != nullptr && io->mHasNoteOutput)
            data.outputEvents = mOutputEvents;
        fillProcessContext(native->mProcessContext, time);
        mAudioProcessor->process(data);
        // Must run before the clearing below, which empties the events it reads.
        if (data.outputEvents != nullptr)
            convertOutputEvents(*mOutputEvents, records, frames);
        sendOutputsToEditor();
        // Emptied after the block, so that the next one does not replay the same changes and
        // events. Both readers of the output lists, the event conversion and sendOutputsToEditor,
        // have finished by now.
        mInputParameterChanges->clear();
        mOutputParameterChanges->clear();
        mInputEvents->clear();
        mOutputEvents->clear();
    }
    return tailStatus(frames, inputActive);
}

void Vst3PluginInstance::tellRecordingState(const PluginTimeInfo& time)
{
    if (mRecordingListener == nullptr)
        return;
    // The first value takes precedence: when both are 0 or above, just the recording message is
    // sent. When both are negative nothing is told in this block.
    if (time.transportValue1 >= 0)
        mRecordingListener->recordingState(true, time.transportValue1);
    else if (time.transportValue2 >= 0)
        mRecordingListener->recordingState(false, time.transportValue2);
    // Sent on a change only, compared with the value remembered from the last call. The position
    // above is repeated in each block.
    const bool flagA = (time.flags & (1 << 8)) != 0;
    if (flagA != mRecordFlagA) {
        mRecordFlagA = flagA;
        mRecordingListener->flagA(flagA);
    }
    const bool flagB = (time.flags & (1 << 7)) != 0;
    if (flagB != mRecordFlagB) {
        mRecordFlagB = flagB;
        mRecordingListener->flagB(flagB);
    }
}

void Vst3PluginInstance::fillProcessContext(ProcessContext& context, const PluginTimeInfo& time)
{
    // Starts from a fresh context, so a bit or loop range from the previous block cannot linger.
    context = ProcessContext{};
    // Base set of bits. Transport bits are added to it below, and the validity bits for tempo and
    // time signature are taken away when the engine has no usable value.
    context.state = PROCESS_CONTEXT_STATE;
    if ((time.flags & 0x1) != 0)
        context.state |= ProcessContext::kPlaying;
    if ((time.flags & 0x20) != 0)
        context.state |= ProcessContext::kRecording;
    // The loop range is filled in together with its valid bit; without a loop both positions keep
    // their initial values.
    if ((time.flags & 0x10) != 0) {
        context.state |= ProcessContext::kCycleActive | ProcessContext::kCycleValid;
        context.cycleStartMusic = time.loopStartBeats;
        context.cycleEndMusic = time.loopEndBeats;
    }
    context.tempo = time.tempo;
    // Written as a negation so that NaN is caught as well. A tempo of 0 or 0.5 is replaced by the
    // default and marked as not valid, which gives a plug-in that ignores the bit a usable number.
    if (!(time.tempo >= 1.0)) {
        context.tempo = DEFAULT_TEMPO;
        context.state &= ~static_cast<uint32_t>(ProcessContext::kTempoValid);
    }
    context.sampleRate = static_cast<double>(getHost().getSampleRate());
    context.timeSigNumerator = time.timeSignatureNumerator;
    context.timeSigDenominator = time.timeSignatureDenominator;
    // Either part being 0 replaces the pair by 4/4, so a plug-in that divides by the denominator
    // does not meet a zero.
    if (time.timeSignatureNumerator == 0 || time.timeSignatureDenominator == 0) {
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        context.state &= ~static_cast<uint32_t>(ProcessContext::kTimeSigValid);
    }
    context.systemTime = systemTimeOf(time.systemTime);
    context.projectTimeSamples = time.samplePosition;
    context.projectTimeMusic = time.beatPosition;
}

// Passes the values the processor produced on to the controller's side. They go through the queue
// because the controller is updated from idle, by drainEditorQueue, and not from the processing
// call.
void Vst3PluginInstance::sendOutputsToEditor()
{
    if (!mEditorQueue)
        return;
    const int32_t count = mOutputParameterChanges->getParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        IParamValueQueue* queue = mOutputParameterChanges->getParameterData(i);
        if (queue == nullptr || queue->getPointCount() < 1)
            continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        // Just the last point counts, since the editor needs the value at the end of the block. Of
        // points at offsets 0, 32 and 64 the one at 64 is sent.
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk)
            continue;
        const int32_t index = parameterIndexForId(queue->getParameterId());
        // An id that is not in the parameter list gives -1 and is dropped.
        if (index >= 0)
            mEditorQueue->push(index, value);
    }
    // The processor's values leave in the block that made them.
    mEditorQueue->publish();
}

// Returns 1 while the plug-in has to keep running, 2 while its tail is still sounding, and 0 once
// it may rest.
int32_t Vst3PluginInstance::tailStatus(int32_t frames, bool inputActive)
{
    if (inputActive) {
        mSilentSamples = 0;
        return 1;
    }
    // The sum is made in 64 bits and held at the int32 maximum. A long silence therefore cannot
    // wrap the counter to a negative number and revive the tail.
    mSilentSamples = static_cast<int32_t>(
        std::min<int64_t>(int64_t{mSilentSamples} + std::max(0, frames), std::numeric_limits<int32_t>::max()));
    // An open editor window keeps the plug-in running even in silence.
    if (mWindow)
        return 1;
    if (mAudioProcessor == nullptr)
        return 0;
    const uint32 tail = mAudioProcessor->getTailSamples();
    if (tail == kInfiniteTail)
        return 1;
    // Without a tail the answer is 0 at once; the latency is not waited for.
    if (tail == kNoTail)
        return 0;
    const PluginIOState* io = getIOState();
    const int64_t latency = io != nullptr ? io->mLatency : 0;
    // With a tail of 1000 and a latency of 64, 1064 silent samples still give 2 and 1065 give 0.
    return int64_t{mSilentSamples} > int64_t{tail} + latency ? 0 : 2;
}

// Writes a program choice as a normalized value of the program parameter, at its position in the
// current block. The program may equal the step count, as there is one more program than there are
// steps. Programs outside that range, or a plug-in without a program parameter, are ignored.
void Vst3PluginInstance::setProgramFromProcessing(int32_t program, int32_t sampleOffset)
{
    if (mProgramChangeId == kNoParamId || program < 0 || program > mProgramChangeSteps)
        return;
    // A step count of 0 gives 0 (the quotient is not above 0).
    const double quotient = static_cast<double>(program) / mProgramChangeSteps;
    const double value = quotient > 0.0 ? std::min(quotient, 1.0) : 0.0;
    if (Vst3ParamValueQueue* queue = mInputParameterChanges->queueFor(mProgramChangeId)) {
        int32 index = 0;
        queue->addPoint(sampleOffset, value, index);
    }
    // The controller needs the same value, but it is reached from idle, so the value travels
    // through the editor queue.
    if (mEditorQueue && mProgramChange)
        mEditorQueue->push(mProgramChange->mIndex, value);
    // Picked up by the exchange in idle, which then marks the parameter values as changed.
    if (!mInitialising)
        mProgramChangedInProcess.store(true, std::memory_order_release);
}

// The sample offset is not used: the program goes through the same request as setCurrentProgram.
void Vst3PluginInstance::queueProgramChange(int32_t program, int32_t) { setCurrentProgram(program); }

int32_t Vst3PluginInstance::getProgramCount()
{
    // Steps lie between programs, so 127 steps mean 128 programs. Both a program parameter and a
    // program list are needed.
    return mProgramChange && mProgramListId != kNoProgramListId ? mProgramChangeSteps + 1 : 0;
}

void Vst3PluginInstance::getProgramName(String& name, int32_t index)
{
    name = {};
    if (mProgramListId == kNoProgramListId)
        return;
    String128 text = {};
    if (mUnitInfo != nullptr && mUnitInfo->getProgramName(mProgramListId, index, text) == kResultOk)
        name = textOf(text);
    // Covers a failing call, an empty name and a missing unit interface. The number shown is
    // one-based, so index 0 becomes "Program 1".
    if (name.isEmpty())
        name = String("Program ") + String::valueOf(index + 1);
}

// Does not touch the plug-in here. The program is left in mProgramRequest, which the route points
// to, so it can be applied from the processing side. Numbers outside 0 to the count minus one are
// dropped.
void Vst3PluginInstance::setCurrentProgram(int32_t program)
{
    if (mProgramChange && program >= 0 && program < getProgramCount())
        mProgramRequest.request(program);
}

// ---- parameters

int32_t Vst3PluginInstance::parameterIndexForId(ParamID id) const
{
    const auto found = std::lower_bound(mIndexById.begin(), mIndexById.end(), id,
                                        [](const std::pair<ParamID, int32_t>& entry, ParamID key)
                                            VANTOR_NONBLOCKING { return entry.first < key; });
    return found != mIndexById.end() && found->first == id ? found->second : -1;
}

// Resets the four program fields together before reading, so a rebuild does not keep a program
// parameter from the previous list. Just the first unit is asked, and buildParameterList accepts a
// program parameter in the root unit alone.
void Vst3PluginInstance::readProgramListId()
{
    mProgramListId = kNoProgramListId;
    mProgramChange = nullptr;
    mProgramChangeId = kNoParamId;
    mProgramChangeSteps = 0;
    if (mEditController == nullptr || mUnitInfo == nullptr || mUnitInfo->getUnitCount() <= 0)
        return;
    UnitInfo unit{};
    if (mUnitInfo->getUnitInfo(0, unit) == kResultOk)
        mProgramListId = unit.programListId;
}

// Sorts the plug-in's parameters into listed ones, non-automatable ones that are polled, and ones
// hidden because MIDI controls them, then points the route at the new tables. The route's fields
// are plain writes to data that process reads, so no block may be running meanwhile.
void Vst3PluginInstance::buildParameterList()
{
    String name;
    getName(name);
    int32_t count = mEditController != nullptr ? mEditController->getParameterCount() : 0;
    if (count < 0)
        base::core::report(String("Plugin ") + name + String(" reported invalid parameter count: ") +
                           String::valueOf(count));
    if (count > MAXIMUM_PARAMETERS) {
        base::core::report(String("Plugin ") + name + String(" reports more parameter than Vantor can manage: ") +
                           String::valueOf(count) + String(". Shrinking the parameter count to: ") +
                           String::valueOf(MAXIMUM_PARAMETERS));
        count = MAXIMUM_PARAMETERS;
    }
    count = std::max(count, 0);
    // A slot keeps kNoParamId when the plug-in cannot describe that index. Slots are not removed,
    // so positions remain the plug-in's own indices.
    mIdByIndex.assign(static_cast<size_t>(count), kNoParamId);
    mValueCache.assign(static_cast<size_t>(count), 0.0f);
    mHasParameterInfo.assign(static_cast<size_t>(count), 0);
    mNotAutomatable.clear();
    mParameterCount = count;
    // Must come before the loop, which consults the assignments to decide what is hidden.
    buildMidiMaps(count);
    std::unordered_set<ParamID> midiMapped;
    for (const MidiAssignment& assignment : mMidiAssignments)
        midiMapped.insert(assignment.id);
    // Parameters mapped on further event buses are hidden from the list too, although no
    // controller is routed to them.
    midiMapped.insert(mOtherBusMidiIds.begin(), mOtherBusMidiIds.end());
    readProgramListId();

    std::unordered_map<ParamID, int32_t> indexById;
    indexById.reserve(static_cast<size_t>(count));
    std::vector<ParamID> duplicates;
    // Removes each controller assignment that targets the id, so that MIDI input no longer moves a
    // parameter which is listed for automation.
    const auto unmap = [this](ParamID id) {
        std::erase_if(mMidiAssignments, [id](const MidiAssignment& entry) { return entry.id == id; });
    };
    for (int32_t i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (const tresult result = mEditController->getParameterInfo(i, info); result != kResultOk) {
            reportMisbehaviour(String("IEditController::getParameterInfo(") + String::valueOf(i) +
                               String(") failed with error code: ") + String::valueOf(result));
            continue;
        }
        const ParamID id = info.id;
        // try_emplace keeps the index of the first definition. A repeated id is noted once,
        // however often it occurs.
        const bool seenBefore = !indexById.try_emplace(id, i).second;
        if (seenBefore && std::find(duplicates.begin(), duplicates.end(), id) == duplicates.end())
            duplicates.push_back(id);
        mIdByIndex[static_cast<size_t>(i)] = id;
        // The flag alone is not enough: the parameter must be in the root unit, and that unit must
        // have a program list.
        const bool programChange = mProgramListId != kNoProgramListId && info.unitId == kRootUnitId &&
                                   (info.flags & ParameterInfo::kIsProgramChange) != 0;
        const bool automatable = (info.flags & ParameterInfo::kCanAutomate) != 0 &&
                                 (info.flags & ParameterInfo::kIsReadOnly) == 0 && !programChange;
        // A mapped parameter is normally left out of the list. If it is automatable and pitch bend
        // does not target an automatable one, the plug-in is taken to have mapped an ordinary
        // parameter: the mapping is dropped and the parameter is listed.
        if (midiMapped.contains(id)) {
            if (mPitchBendOnAutomatable || !automatable)
                continue;
            if (!mMidiParameterReported) {
                mMidiParameterReported = true;
                reportMisbehaviour(String("Listed an automatable parameter as a MIDI parameter: ParamID = ") +
                                   String::valueOf(static_cast<int64_t>(id)) + String(" index = ") +
                                   String::valueOf(i));
            }
            // Erased from the set as well, so that a later definition with the same id does not
            // pass through this branch again.
            midiMapped.erase(id);
            unmap(id);
        }
        // Bypass switches and read-only or non-automatable parameters are not listed.
        // getNotAutomatableParameterValues polls them instead.
        if ((info.flags & ParameterInfo::kIsBypass) != 0 || (!automatable && !programChange)) {
            mNotAutomatable.push_back({i, id});
            continue;
        }
        // Described from the info at hand (newParameterInfo would ask again).
        auto entry = base::core::makeRef<PluginParameterInfo>(this, i, static_cast<int32_t>(id));
        describe(*entry, info);
        if (programChange) {
            // The first program parameter becomes the one used for program changes. Further ones
            // are only polled, like this one.
            if (!mProgramChange) {
                mProgramChange = entry;
                mProgramChangeId = id;
                mProgramChangeSteps = std::max(0, info.stepCount);
            }
            mNotAutomatable.push_back({i, id});
            continue;
        }
        // An automatable parameter with this id is already listed, so a repeated definition adds
        // nothing.
        if (findParameterById(static_cast<int32_t>(id)) != nullptr)
            continue;
        addParameter(entry);
        mHasParameterInfo[static_cast<size_t>(i)] = 1;
        // The id appeared earlier but was not listed, so this definition takes over. If id 7 was
        // read-only at index 2 and is automatable at index 5, the id now leads to 5 and the polled
        // entry for index 2 is removed.
        if (seenBefore) {
            indexById[id] = i;
            unmap(id);
            const auto first = std::find_if(mNotAutomatable.begin(), mNotAutomatable.end(),
                                            [id](const NotAutomatableParameter& p) { return p.id == id; });
            if (first != mNotAutomatable.end())
                mNotAutomatable.erase(first);
        }
    }
    // Flattened and sorted by id, as parameterIndexForId requires.
    mIndexById.assign(indexById.begin(), indexById.end());
    std::sort(mIndexById.begin(), mIndexById.end());
    // Rebuilding may replace the queue object, and the assignments above may have moved the
    // vectors' storage. The route's addresses are therefore taken after both.
    ProcessorToEditorParamUpdateQueue::rebuild(mEditorQueue, count);
    mRoute.editorQueue = mEditorQueue.get();
    mRoute.indexToId = mIdByIndex.data();
    mRoute.parameterCount = count;
    mRoute.hasParameterInfo = mHasParameterInfo.data();
    // Needs the finished id table, since it looks up an index for each MIDI assignment.
    fillEventMaps();
    if (getHost().isTracing())
        getHost().trace(String("Parameter count: ") + String::valueOf(static_cast<int64_t>(mParameters.size())) +
                        String(" Plugin parameter count: ") + String::valueOf(count));
    // Reported once per instance, because the list can be rebuilt many times.
    if (!duplicates.empty() && !mDuplicatesReported) {
        mDuplicatesReported = true;
        String text("Multiple definitions of parameters with the same parameter id were found for the following "
                    "parameter ids: ");
        for (size_t i = 0; i < duplicates.size(); ++i)
            text = text + String(i == 0 ? "" : ", ") + String::valueOf(static_cast<int64_t>(duplicates[i]));
        reportMisbehaviour(text);
    }
}

// Asks the plug-in for the parameter behind each combination of event bus, channel and controller.
// Assignments on bus 0 are used for routing. From other buses just the ids are kept, so that
// buildParameterList can hide those parameters.
void Vst3PluginInstance::buildMidiMaps(int32_t count)
{
    mMidiAssignments.clear();
    mOtherBusMidiIds.clear();
    mPitchBendOnAutomatable = false;
    if (mMidiMapping == nullptr || mComponent == nullptr)
        return;
    const int32_t buses = clampedCount(mComponent->getBusCount(kEvent, kInput));
    for (int32_t bus = 0; bus < buses; ++bus)
        for (int32_t channel = 0; channel < Vst3EventMaps::CHANNELS; ++channel)
            for (int32_t controller = 0; controller < Vst3EventMaps::CONTROLLERS; ++controller) {
                ParamID id = kNoParamId;
                if (mMidiMapping->getMidiControllerAssignment(bus, static_cast<int16>(channel),
                                                              static_cast<CtrlNumber>(controller), id) != kResultOk)
                    continue;
                if (bus != 0) {
                    mOtherBusMidiIds.push_back(id);
                    continue;
                }
                // A later assignment of the same controller replaces the earlier one.
                const auto same =
                    std::find_if(mMidiAssignments.begin(), mMidiAssignments.end(), [&](const MidiAssignment& entry) {
                        return entry.channel == channel && entry.controller == controller;
                    });
                // Keeps at most one entry per channel and controller, which the plug-in could
                // otherwise break by mapping one combination twice.
                if (same != mMidiAssignments.end())
                    same->id = id;
                else
                    mMidiAssignments.push_back({channel, controller, id});
            }
    const auto isPitchBendTarget = [this](ParamID id) {
        return std::any_of(mMidiAssignments.begin(), mMidiAssignments.end(), [id](const MidiAssignment& entry) {
            return entry.controller == kPitchBend && entry.id == id;
        });
    };
    // Without a pitch bend assignment the scan below could not find anything, so the parameter
    // queries are saved.
    if (std::none_of(mMidiAssignments.begin(), mMidiAssignments.end(),
                     [](const MidiAssignment& entry) { return entry.controller == kPitchBend; }))
        return;
    // One automatable parameter under pitch bend is enough to set the flag. buildParameterList
    // then hides mapped parameters even when they are automatable.
    for (int32_t i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (mEditController->getParameterInfo(i, info) == kResultOk &&
            (info.flags & ParameterInfo::kCanAutomate) != 0 && isPitchBendTarget(info.id)) {
            mPitchBendOnAutomatable = true;
            return;
        }
    }
}

// Cleared first, so a failing call does not leave the caller with the details of an earlier
// parameter.
bool Vst3PluginInstance::describeParameter(int32_t index, ParameterInfo& info)
{
    info = ParameterInfo{};
    return mEditController != nullptr && mEditController->getParameterInfo(index, info) == kResultOk;
}

// When the plug-in cannot describe the parameter, the record keeps its previous content.
void Vst3PluginInstance::updateParameterInfo(PluginParameterInfo& record)
{
    ParameterInfo info{};
    if (describeParameter(record.mIndex, info))
        describe(record, info);
}

void Vst3PluginInstance::describe(PluginParameterInfo& record, const ParameterInfo& info)
{
    const bool readOnly = (info.flags & ParameterInfo::kIsReadOnly) != 0;
    const bool automatable = (info.flags & ParameterInfo::kCanAutomate) != 0 && !readOnly;
    // The step count is one less than the number of values: 1 marks a switch, 4 marks a list of
    // five values, and 0 marks a continuous parameter. A negative count is treated as 0.
    const int32_t steps = std::max(0, info.stepCount);
    setParameterInfo(record, textOf(info.title), textOf(info.shortTitle), String(), textOf(info.units), readOnly,
                     automatable, steps == 1, steps > 1, 0, steps, info.defaultNormalizedValue);
}

// Rebuilds the controller routing and the volume expression range from nothing, so entries of an
// earlier list do not survive. Relies on mMidiAssignments and mIndexById being current.
void Vst3PluginInstance::fillEventMaps()
{
    mEventMaps->clear();
    mEventMaps->clearVolumeExpression();
    for (const MidiAssignment& assignment : mMidiAssignments)
        mEventMaps->assign(assignment.channel, assignment.controller, assignment.id,
                           parameterIndexForId(assignment.id));
    if (mNoteExpressionController == nullptr)
        return;
    const int32_t count = clampedCount(mNoteExpressionController->getNoteExpressionCount(0, 0));
    for (int32_t i = 0; i < count; ++i) {
        NoteExpressionTypeInfo info{};
        if (mNoteExpressionController->getNoteExpressionInfo(0, 0, i, info) == kResultOk &&
            info.typeId == kVolumeTypeID) {
            // The first volume type of bus 0, channel 0 supplies the value range. If there is none
            // the range stays cleared.
            mEventMaps->setVolumeExpression(info.valueDesc);
            break;
        }
    }
}

// Reads the controller's value and guards its range. NaN fails both comparisons, so it is reported
// and replaced by 0 just like 1.5 or -0.1.
double Vst3PluginInstance::normalizedValue(ParamID id)
{
    if (mEditController == nullptr)
        return 0.0;
    const double value = mEditController->getParamNormalized(id);
    if (value >= 0.0 && value <= 1.0)
        return value;
    base::core::StringBuilder text;
    text << "IEditController::getParamNormalized(" << static_cast<int64_t>(id) << ") returned " << value
         << " which is not normalized (must be between 0 and 1)";
    reportMisbehaviour(String(text));
    return 0.0;
}

void Vst3PluginInstance::getParameterDisplay(String& text, PluginParameterInfo& info)
{
    text = {};
    if (mEditController == nullptr)
        return;
    const auto id = static_cast<ParamID>(info.mId);
    // Passes on the controller's raw value, not the result of normalizedValue, so the text matches
    // what the plug-in itself holds.
    getParameterDisplayForValue(text, info, mEditController->getParamNormalized(id));
}

// A failing call leaves the text empty, so the caller's previous text is not mistaken for the
// answer.
void Vst3PluginInstance::getParameterDisplayForValue(String& text, PluginParameterInfo& info, double normalized)
{
    String128 display = {};
    text = {};
    if (mEditController != nullptr &&
        mEditController->getParamStringByValue(static_cast<ParamID>(info.mId), normalized, display) == kResultOk)
        text = textOf(display);
}

double Vst3PluginInstance::getParameterValue(int32_t, int32_t id) { return normalizedValue(static_cast<ParamID>(id)); }

double Vst3PluginInstance::getParameterValueFromText(PluginParameterInfo& info, const String& text)
{
    if (mEditController == nullptr)
        throw PluginException(
            String("VST 3 plug-in does not have an edit controller so cannot determine parameter value from text"));
    // A local, writable copy, because the plug-in's call takes a pointer to non-const units.
    std::u16string units = text.toWideString();
    ParamValue value = 0.0;
    if (mEditController->getParamValueByString(static_cast<ParamID>(info.mId), units.data(), value) != kResultOk)
        throw PluginException(String("Could not get parameter value from string"));
    // The negation also refuses NaN. The value is rejected rather than clamped, so that text the
    // plug-in misread does not set an extreme value.
    if (!(value >= 0.0 && value <= 1.0))
        throw PluginException(String("Plug-in normalized value from text is not in the range 0...1"));
    return value;
}

void Vst3PluginInstance::parameterValueChanged(int32_t index, int32_t id, double value)
{
    if (mInitialising)
        return;
    // An index without a listed parameter belongs to one that was sorted out of the list. The
    // engine is told about it by index through its own notification instead of the base class
    // path.
    if (findParameterByIndex(index) == nullptr) {
        if (!mSuppressNotifications)
            queueNotification(
                base::core::makeRef<UpdateNotAutomatableParameterValueNotification>(index, static_cast<float>(value)));
        return;
    }
    PluginInstance::parameterValueChanged(index, id, value);
}

// Polls the parameters that are not listed and collects those whose value differs from the last
// poll. Returns null when nothing changed. The cache starts at 0 after a list rebuild, so the
// first poll then reports the values other than 0.
SmartPtr<NotAutomatableParameterValues> Vst3PluginInstance::getNotAutomatableParameterValues()
{
    SmartPtr<NotAutomatableParameterValues> changed;
    for (const NotAutomatableParameter& parameter : mNotAutomatable) {
        // Narrowed to float before comparing, as the cache holds floats. Comparing the double
        // would make a value such as 0.1 look changed in each poll.
        const auto value = static_cast<float>(normalizedValue(parameter.id));
        float& cached = mValueCache[static_cast<size_t>(parameter.index)];
        // A NaN never differs.
        if (std::isnan(value) || value == cached)
            continue;
        if (!changed) {
            changed = base::core::makeRef<NotAutomatableParameterValues>();
            changed->mValues.reserve(mNotAutomatable.size());
        }
        changed->mValues.push_back({parameter.index, value});
        cached = value;
    }
    return changed;
}

// Picks one of four ways by the form of the path: a .vstpreset file, a container path with an
// entry after a line feed, a file the plug-in loads itself, or raw bytes handed to the controller
// as its state. Failures are thrown as IOException, apart from the vendor exception below.
void Vst3PluginInstance::loadPreset(const String& path)
{
    if (path.endsWith(String(".vstpreset"))) {
        FileStreamWithCloseMethod* stream = openFileStreamForReading(path);
        const bool loaded = Vst3PresetFile::load(*stream, vst3ClassIdText(mClassId), mComponent, mEditController);
        try {
            stream->close();
        } catch (const base::core::IOException&) {
            // What was read is in the plug-in already.
        }
        stream->release();
        // Set before the result is examined, because a load that failed halfway may already have
        // altered some values.
        if (!mInitialising)
            mParameterValuesChanged = true;
        if (loaded)
            return;
        String vendor;
        getVendor(vendor);
        // For this vendor a failed result is reported and otherwise treated as success.
        if (vendor == "Waves") {
            base::core::report(
                String("Could not load preset for Waves plug-in - ignoring as they incorrectly report this: ") + path);
            return;
        }
        throw base::core::IOException(String("Error loading VST3 preset: ") + path);
    }
    char16 error[128] = {};
    const int32_t lineFeed = path.indexOf(U'\n');
    // The line feed must have text on both sides. "/banks/a.bin" and "Lead" joined by one are
    // split into container and entry; one at the very start or end makes the text count as an
    // ordinary path.
    if (lineFeed != String::NOT_FOUND && lineFeed != 0 && lineFeed != path.length() - 1) {
        if (mPresetContainerFileLoading == nullptr)
            throw base::core::IOException(String("Cannot load a preset from within a container file as the "
                                                 "IPresetContainerFileLoading interface is not supported"));
        const std::u16string container = path.substring(0, lineFeed).toWideString();
        const std::u16string entry = path.substring(lineFeed + 1).toWideString();
        // A return value of 0 means failure, with the reason in the error text. Its last unit is
        // forced to 0 in case the plug-in filled the whole array.
        if (mPresetContainerFileLoading->loadPresetFromContainer(container.c_str(), entry.c_str(), error) == 0) {
            error[127] = 0;
            throw base::core::IOException(String(error));
        }
        return;
    }
    if (mPresetFileLoading != nullptr) {
        const std::u16string file = path.toWideString();
        if (mPresetFileLoading->loadPreset(file.c_str(), error) == 0) {
            error[127] = 0;
            throw base::core::IOException(String(error));
        }
        return;
    }
    base::core::LocalFileSystem& files = base::core::LocalFileSystem::getInstance();
    const std::vector<uint8_t> bytes = files.readFile(base::core::LocalFileSystem::fromNativePath(path));
    auto* state = new Vst3MemoryStream(bytes);
    // Without a controller the load counts as failed. The stream is released either way before the
    // result leads to an exception.
    const tresult result = mEditController != nullptr ? mEditController->setState(state) : kResultFalse;
    state->release();
    if (result != kResultOk)
        throw base::core::IOException(String("Error setting state from contents of preset file"));
    if (!mInitialising)
        mParameterValuesChanged = true;
}

void Vst3PluginInstance::savePreset(const String& path)
{
    // Written beside the target and renamed over it once complete, so a
    // failed save leaves the file that was there.
    const String temporary = path + String(".saving-") + String::valueOf(static_cast<int64_t>(::getpid()));
    FileStreamWithCloseMethod* stream = nullptr;
    try {
        stream = openFileStreamForWriting(temporary);
    } catch (const base::core::IOException&) {
        // The message names the file the user asked for, not the temporary one beside it.
        throw base::core::IOException(String("Could not open ") + path + String(" for writing: errno = ") +
                                      String::valueOf(errno));
    }
    bool saved = false;
    try {
        saved = Vst3PresetFile::save(*stream, vst3ClassIdText(mClassId), mComponent, mEditController);
        // Closing is inside the try block because writing can still fail at that point. The
        // temporary file is then removed and the target remains untouched.
        stream->close();
    } catch (...) {
        stream->release();
        std::remove(temporary.toStdString().c_str());
        throw;
    }
    stream->release();
    if (!saved) {
        std::remove(temporary.toStdString().c_str());
        throw base::core::IOException(String("Error saving VST3 preset: ") + path);
    }
    // Both names are in the same directory, so the rename swaps the finished file in as one step
    // and a reader sees either the old or the new preset.
    if (std::rename(temporary.toStdString().c_str(), path.toStdString().c_str()) != 0) {
        // Saved first, since removing the file may overwrite errno.
        const int error = errno;
        std::remove(temporary.toStdString().c_str());
        throw base::core::IOException(String("Could not replace ") + path + String(": errno = ") +
                                      String::valueOf(error));
    }
}

// ---- parameter context menus

IContextMenu* Vst3PluginInstance::createParameterContextMenu(ParamID id)
{
    // On the main thread the menu is built directly. Posting a task and waiting for it here would
    // block the very thread that has to run it.
    if (getHost().isMainThread())
        return makeParameterContextMenu(id);
    // Shared by the waiting thread and the task, so it outlives whichever of the two finishes
    // first.
    struct Handover {
        base::core::Semaphore done;
        IContextMenu* menu = nullptr;
    };
    // Released when the task is gone, run or dropped unrun, so the caller
    // never waits for a task that will not come.
    struct Signal {
        explicit Signal(std::shared_ptr<Handover> shared) : handover(std::move(shared)) {}
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        ~Signal() { handover->done.release(); }
        std::shared_ptr<Handover> handover;
    };
    auto handover = std::make_shared<Handover>();
    auto signal = std::make_shared<Signal>(handover);
    // The task holds a reference to the instance, so the instance exists when the task runs later.
    SmartPtr<Vst3PluginInstance> self(this);
    getHost().asyncExec([self, signal, id] {
        // After destruction of the plug-in no menu is built and the caller gets null.
        if (self->getProcessingState() != STATE_DESTROYED)
            signal->handover->menu = self->makeParameterContextMenu(id);
    });
    // The caller gives up its own share before it waits. Otherwise the Signal would live until
    // this function returns, its destructor would not run, and the wait below would not end.
    signal.reset();
    handover->done.wait();
    return handover->menu;
}

// Asks the engine for the parameter's menu entries and builds a plug-in menu from them, on the
// main thread. The caller gets the menu's reference and releases it. An unknown parameter or a
// missing answer gives an empty menu rather than null.
IContextMenu* Vst3PluginInstance::makeParameterContextMenu(ParamID id)
{
    auto* menu = new Vst3ParameterContextMenu(*mVst3Host, id);
    const PluginParameterInfo* entry = findParameterById(static_cast<int32_t>(id));
    if (entry == nullptr)
        return menu;
    queueNotification(base::core::makeRef<CreateParameterContextMenuNotification>(entry->mListPosition));
    // Sent out at once, because the wait below blocks this thread and the request would otherwise
    // remain queued until the timeout.
    flushNotifications();
    const SmartPtr<ContextMenuInfo> info = getHost().waitForCreatedContextMenu(getInstanceId());
    if (!info) {
        base::core::report(String("VST3: No context menu came from the engine for parameter ") +
                           String::valueOf(static_cast<int64_t>(id)) + String(" within ") +
                           String::valueOf(PluginHost::CONTEXT_MENU_TIMEOUT_MILLIS) +
                           String(" ms; the plug-in gets an empty menu"));
        return menu;
    }
    Vst3ParameterContextMenuBuilder builder(*menu, *mVst3Host);
    // The visitor walks the engine's entries and adds them to the menu through the builder.
    info->accept(builder);
    return menu;
}

void Vst3PluginInstance::showParameterContextMenu(ParamID id, int32_t x, int32_t y)
{
    runOnMainThread([this, id, x, y] {
        const PluginParameterInfo* entry = findParameterById(static_cast<int32_t>(id));
        if (entry == nullptr)
            return;
        int32_t screenX = x;
        int32_t screenY = y;
        int32_t windowX = 0;
        int32_t windowY = 0;
        // The plug-in gives positions inside its view. With the window at 300, an x of 10 becomes
        // 310; without a window the position is used as it is.
        if (mWindow && mWindow->getPosition(windowX, windowY)) {
            screenX += windowX;
            screenY += windowY;
        }
        // Converted after the window offset has been added, so that the whole screen position is
        // scaled and not just the part inside the view.
        if (getHost().convertsDpi())
            getHost().getDpiFunctions().logicalToPhysical(0, screenX, screenY);
        queueNotification(
            base::core::makeRef<ShowParameterContextMenuNotification>(entry->mListPosition, screenX, screenY));
    });
}

// The engine is addressed by list position rather than by the plug-in's id. An id that is not
// listed is dropped.
void Vst3PluginInstance::invokeParameterMenuItem(ParamID id, int32_t actionId)
{
    runOnMainThread([this, id, actionId] {
        if (const PluginParameterInfo* entry = findParameterById(static_cast<int32_t>(id)))
            queueNotification(
                base::core::makeRef<InvokeParameterMenuItemActionNotification>(entry->mListPosition, actionId));
    });
}

// Handles two names that exercise the menu of the first listed parameter and leaves the others to
// the base class.
void Vst3PluginInstance::invokeDebugAction(const String& name)
{
    const bool show = name == "show-first-param-context-menu";
    if (!show && name != "invoke-first-item-in-first-param-context-menu") {
        PluginInstance::invokeDebugAction(name);
        return;
    }
    if (mParameters.empty())
        return;
    IContextMenu* menu = createParameterContextMenu(static_cast<ParamID>(mParameters.front()->mId));
    if (menu == nullptr)
        return;
    if (show) {
        menu->popup(0, 0);
    } else {
        IContextMenu::Item item{};
        IContextMenuTarget* target = nullptr;
        // An empty menu leaves the target null, and nothing is executed.
        if (menu->getItem(0, item, &target) == kResultOk && target != nullptr)
            target->executeMenuItem(item.tag);
    }
    menu->release();
}

// ---- idle and the plug-in's reports

void Vst3PluginInstance::idle()
{
    // Takes the collected flags and clears them in one step, so a flag raised by another thread
    // during this call is kept for the next idle.
    if (const int32_t flags = mPendingRestartFlags.exchange(0, std::memory_order_acq_rel); flags != 0)
        applyRestartFlags(flags);
    // The flag is consumed even during initialisation, where a program change does not count as a
    // change of values.
    if (mProgramChangedInProcess.exchange(false, std::memory_order_acq_rel) && !mInitialising)
        mParameterValuesChanged = true;
    // Runs after the steps above, so the change marks they set are in place when the base class
    // does its own idle work.
    PluginInstance::idle();
    Vst3ParamValueQueuePool::process().maintain();
    drainEditorQueue();
}

// Brings the values queued during processing to the controller. It runs from idle, which keeps
// setParamNormalized out of the audio thread.
void Vst3PluginInstance::drainEditorQueue()
{
    if (!mEditorQueue || !mEditorQueue->isPublished() || mEditController == nullptr)
        return;
    mEditorQueue->drain(this, [](void* context, int32_t index, double value) {
        auto* self = static_cast<Vst3PluginInstance*>(context);
        // The index is tested against the current table, as the parameter list may have become
        // shorter since the value was queued.
        if (index >= 0 && static_cast<size_t>(index) < self->mIdByIndex.size())
            self->mEditController->setParamNormalized(self->mIdByIndex[static_cast<size_t>(index)], value);
    });
}

void Vst3PluginInstance::restartFromPlugin(int32_t flags)
{
    if (!getHost().isMainThread()) {
        // Any thread, the audio thread included: applied by the next idle.
        mPendingRestartFlags.fetch_or(flags, std::memory_order_acq_rel);
        return;
    }
    applyRestartFlags(flags);
}

// Turns the flags into marks for later work. Bit 0 is part of each mask below, so 0x1 sets off
// everything, while 0x8 leads to the latency step alone and 0x4 just marks the values. The bus
// mark can be held back by areIOChangesIgnored, and the value mark is held back during
// initialisation.
void Vst3PluginInstance::applyRestartFlags(int32_t flags)
{
    if ((flags & 0x3) != 0 && !areIOChangesIgnored())
        mIOBusesChanged = true;
    if ((flags & 0x9) != 0)
        onLatencyChangedByPlugin();
    if ((flags & 0x81) != 0)
        mIOBusNamesChanged = true;
    if ((flags & 0x15) != 0 && !mInitialising)
        mParameterValuesChanged = true;
    if ((flags & 0x21) != 0)
        mParameterListChanged = true;
}

void Vst3PluginInstance::resizeFromPlugin(int32_t width, int32_t height)
{
    runOnMainThread([this, width, height] {
        // Tested inside the task, because the window may have closed between the plug-in's request
        // and the moment this runs.
        if (getProcessingState() != STATE_DESTROYED && mWindow)
            resizeWindowFromPlugin(width, height);
    });
}

void Vst3PluginInstance::addRemoteControlsPageText(const String& text)
{
    // Text that arrives while no page is current is dropped.
    if (mCurrentRemoteControlsPage)
        mCurrentRemoteControlsPage->mTags.push_back(text);
}

void Vst3PluginInstance::nameRemoteControl(const String& name)
{
    // As with the page text, a name without a current control is dropped.
    if (mCurrentRemoteControl)
        mCurrentRemoteControl->mName = name;
}

void Vst3PluginInstance::selectRemoteControlsPageFromPlugin(int32_t index)
{
    runOnMainThread([this, index] { selectRemoteControlsPage(index); });
}

// ---- channel context

void Vst3PluginInstance::updateTrackInfo(const String& name, int32_t color, int32_t index, const String& uuid)
{
    if (mInfoListener == nullptr)
        return;
    auto* list = new Vst3AttributeList();
    // These own the text that the list receives as bare pointers, so they must live until the
    // calls below are done.
    const std::u16string nameUnits = name.toWideString();
    const std::u16string uuidUnits = uuid.toWideString();
    list->setString("channel name", nameUnits.c_str());
    // Lengths count UTF-16 units without the terminator, so "Bass" gives 4.
    list->setInt("channel name length", static_cast<int64>(nameUnits.size()));
    list->setString("channel uid", uuidUnits.c_str());
    list->setInt("channel uid length", static_cast<int64>(uuidUnits.size()));
    list->setInt("channel color", color);
    list->setInt("channel plugin location", 0);
    // The plug-in receives a one-based index. The value is widened before the addition, so the
    // largest int32 does not overflow.
    list->setInt("channel index", int64_t{index} + 1);
    mInfoListener->setChannelContextInfos(list);
    list->release();
}

void Vst3PluginInstance::updateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight)
{
    if (mAudioDeviceListener == nullptr)
        return;
    const int32 inputs[2] = {inputLeft, inputRight};
    // The output side is passed as -1 for both channels, as this method receives just an input
    // mapping.
    const int32 outputs[2] = {-1, -1};
    mAudioDeviceListener->channelMapping(inputs, 2, outputs, 2);
}

// ---- editor

IPlugView* Vst3PluginInstance::ensureView()
{
    // Created on first need and kept until releaseView. After closeEditor the next call therefore
    // creates a new one. The result is null when there is no controller or the plug-in offers no
    // view.
    if (mView == nullptr && mEditController != nullptr)
        createView();
    return mView;
}

// Tries the controller with the editor type, then with no type name, and then asks the controller
// and the component whether they are views themselves. The first that answers is kept along with
// its reference.
void Vst3PluginInstance::createView()
{
    IPlugView* view = mEditController->createView(kEditorViewType);
    if (view == nullptr)
        view = mEditController->createView(nullptr);
    if (view == nullptr)
        view = query<IPlugView>(mEditController);
    if (view == nullptr)
        view = query<IPlugView>(mComponent);
    if (view == nullptr)
        return;
    mView = view;
    // Set as soon as the view exists, so that a size request it makes while being attached already
    // reaches the host.
    mView->setFrame(mVst3Host->asPlugFrame());
    mViewScaleSupport = query<IPlugViewContentScaleSupport>(mView);
    mViewScaleSupport2 = query<IPlugViewContentScaleSupport>(mView);
}

void Vst3PluginInstance::releaseView()
{
    releaseRef(mViewScaleSupport);
    releaseRef(mViewScaleSupport2);
    releaseRef(mView);
}

// Asking creates the view if there is none yet, and it stays held afterwards.
bool Vst3PluginInstance::hasEditor() { return mEditController != nullptr && ensureView() != nullptr; }

// The scaling interfaces come from the view, so it has to exist before they can be tested.
bool Vst3PluginInstance::supportsEditorScaling()
{
    ensureView();
    return mViewScaleSupport != nullptr || mViewScaleSupport2 != nullptr;
}

bool Vst3PluginInstance::canResizeEditor() { return mView != nullptr && mView->canResize() == kResultOk; }

// Offers a size to the view and returns the one it accepts. If the view refuses or is missing,
// both values stay as they were and the result is false.
bool Vst3PluginInstance::checkEditorSizeConstraint(int32_t& width, int32_t& height)
{
    if (mView == nullptr)
        return false;
    ViewRect rect{0, 0, width, height};
    if (mView->checkSizeConstraint(&rect) != kResultOk)
        return false;
    // The rectangle was offered with its origin at 0, so its right and bottom edges are read as
    // width and height.
    width = rect.right;
    height = rect.bottom;
    return true;
}

void Vst3PluginInstance::constrainEditorSize(int32_t size[2])
{
    if (mView == nullptr)
        return;
    ViewRect rect{0, 0, size[0], size[1]};
    // A view of fixed size, or one that rejects the offered size, is asked for its actual size
    // instead. The caller therefore gets the size the view has rather than the one it wished for.
    if (mView->canResize() == kResultFalse || mView->checkSizeConstraint(&rect) != kResultOk)
        mView->getSize(&rect);
    size[0] = rect.right - rect.left;
    size[1] = rect.bottom - rect.top;
}

bool Vst3PluginInstance::getEditorSize(int32_t size[2])
{
    if (mView == nullptr)
        return false;
    ViewRect rect{};
    const tresult result = mView->getSize(&rect);
    if (result != kResultOk) {
        logUnexpectedResult(result, "Vst3PluginInstance::getPluginSize");
        return false;
    }
    // Subtracted in 64 bits, since a plug-in can return edges whose difference does not fit into
    // an int32. The range check below then sees the true value.
    const int64_t width = int64_t{rect.right} - rect.left;
    const int64_t height = int64_t{rect.bottom} - rect.top;
    // Sizes outside the window limits are reported and refused, and the caller's array is left
    // unchanged.
    if (width < MINIMUM_WINDOW_EXTENT || width > MAXIMUM_WINDOW_EXTENT || height < MINIMUM_WINDOW_EXTENT ||
        height > MAXIMUM_WINDOW_EXTENT) {
        base::core::report(String("IPlugView::getSize returned invalid size: ") + String::valueOf(width) +
                           String(", ") + String::valueOf(height));
        return false;
    }
    size[0] = static_cast<int32_t>(width);
    size[1] = static_cast<int32_t>(height);
    return true;
}

void Vst3PluginInstance::setEditorScale(double scale)
{
    IPlugViewContentScaleSupport* support = mViewScaleSupport != nullptr ? mViewScaleSupport : mViewScaleSupport2;
    if (support != nullptr)
        support->setContentScaleFactor(static_cast<float>(scale));
}

void Vst3PluginInstance::attachEditor()
{
    if (mView == nullptr || !mWindow)
        return;
    const auto parent = static_cast<uintptr_t>(mWindow->getNativeHandle());
    // No native window exists yet, so there is nothing to embed the view in.
    if (parent == 0)
        return;
    // X11 windows are numbers, so the id itself is passed in the pointer argument and not the
    // address of a variable.
    const tresult result = mView->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID);
    logUnexpectedResult(result, "Vst3PluginInstance::attachEditor");
    // The window records whether the view accepted it, so a refused attach is not taken for an
    // embedded editor.
    mWindow->setEditorAttached(result == kResultOk);
}

// Returns true only when the view accepted the size. editorSizeChanged sends the same call but
// does not evaluate the answer.
bool Vst3PluginInstance::resizeEditor(int32_t width, int32_t height)
{
    if (mView == nullptr)
        return false;
    ViewRect rect{0, 0, width, height};
    const tresult result = mView->onSize(&rect);
    logUnexpectedResult(result, "Vst3PluginInstance::resizePlugin");
    return result == kResultOk;
}

void Vst3PluginInstance::editorSizeChanged(int32_t width, int32_t height)
{
    if (mView == nullptr)
        return;
    ViewRect rect{0, 0, width, height};
    mView->onSize(&rect);
}

void Vst3PluginInstance::closeEditor()
{
    // The view has to leave the window while that still exists, and before its last reference held
    // here goes. Without a window attachEditor could not have attached it, so the call is left
    // out.
    if (mView != nullptr && mWindow)
        mView->removed();
    releaseView();
    mWindow.reset();
}

// Rearranges bits: 0x1 stays 1, 0x2 becomes 4 and 0x8 becomes 2, so 0xB gives 7. Other bits, such
// as 0x4, are dropped.
int16_t Vst3PluginInstance::vst3ModifiersOf(int32_t modifiers)
{
    int16_t coded = 0;
    if ((modifiers & 0x1) != 0)
        coded |= 1;
    if ((modifiers & 0x2) != 0)
        coded |= 4;
    if ((modifiers & 0x8) != 0)
        coded |= 2;
    return coded;
}

// The pointer position is not passed on, because the view's wheel call takes a distance alone.
void Vst3PluginInstance::editorWheel(int32_t, int32_t, int32_t delta)
{
    if (mView != nullptr)
        mView->onWheel(static_cast<float>(delta));
}

void Vst3PluginInstance::editorKeyDown(int32_t keyCode, int32_t modifiers)
{
    // The character argument is 0, so the key is described by its code and modifiers alone. The
    // code is narrowed to the 16 bits the interface takes.
    if (mView != nullptr)
        mView->onKeyDown(0, static_cast<int16>(keyCode), vst3ModifiersOf(modifiers));
}

void Vst3PluginInstance::editorKeyUp(int32_t keyCode, int32_t modifiers)
{
    if (mView != nullptr)
        mView->onKeyUp(0, static_cast<int16>(keyCode), vst3ModifiersOf(modifiers));
}

void Vst3PluginInstance::editorFocus(bool focused)
{
    if (mView != nullptr)
        mView->onFocus(focused);
}

} // namespace pluginhost
