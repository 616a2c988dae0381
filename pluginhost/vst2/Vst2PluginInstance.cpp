// The audio-thread ring (mAudioReports): one producer at a time (the thread
// inside the processing call; the audio context never calls from two at
// once), the host's main thread the one consumer. A full ring drops the new
// report and counts it.

#include "pluginhost/vst2/Vst2PluginInstance.h"

#include "base/core/system/Report.h"
#include "base/core/threads/Thread.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginParameterInfo.h"
#include "pluginhost/core/PluginWindow.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst2/Vst2PresetFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace pluginhost::vst2 {

using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
namespace op = abi::effect_opcode;
namespace host = abi::host_opcode;

namespace {

// One value for the whole process, because a library asks for CURRENT_ID inside its entry call,
// when no instance is linked to the effect yet. It has to be set right before each entry call: the
// id of one sub-plug-in of a shell, or 0 for the library itself.
std::atomic<int32_t> gCurrentShellId{0};

constexpr double DEFAULT_TEMPO = 110.0;
// The flags each block starts with. fillTimeInfo adds the transport bits and takes TEMPO_VALID or
// TIME_SIGNATURE_VALID away when it has to put in a default. The assertion below stops the build
// if one of the constants changes the combined mask.
constexpr int32_t BASE_TIME_FLAGS = abi::time_flag::AUTOMATION_READING | abi::time_flag::NANOSECONDS_VALID |
                                    abi::time_flag::PPQ_POSITION_VALID | abi::time_flag::TEMPO_VALID |
                                    abi::time_flag::CYCLE_POSITION_VALID | abi::time_flag::TIME_SIGNATURE_VALID;
static_assert(BASE_TIME_FLAGS == 0x3780);

// Compared as whole, case-sensitive strings in hostCallback; a question not listed here answers 0.
constexpr const char* HOST_CAN_DO[] = {
    "sendVstEvents",    "sendVstMidiEvent",    "sendVstSysexEvent",    "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent", "receiveVstSysexEvent", "startStopProcess",
    "sizeWindow",       "supportShell",        "shellCategory",
};

// Indexed by the plug-in's category code, so the order is fixed. Code 1 gives "Effect" and code 11
// "Generator"; getCategory turns negative codes and those from 12 up into "Other".
constexpr const char* CATEGORY_NAMES[] = {
    "Unknown",        "Effect",   "Synth",       "Analysis", "Mastering", "Spacializer",
    "Delay / Reverb", "Surround", "Restoration", "Offline",  "Shell",     "Generator",
};

// The calling thread's id, asked of the system once per thread.
uint32_t callingThreadId() VANTOR_NONBLOCKING
{
    thread_local const uint32_t id = base::core::currentThreadId();
    return id;
}

bool inWindowRange(int32_t extent)
{
    return extent >= PluginInstance::MINIMUM_WINDOW_EXTENT && extent <= PluginInstance::MAXIMUM_WINDOW_EXTENT;
}

// Copies text with its terminating zero.
intptr_t copyText(void* ptr, const char* text)
{
    if (ptr == nullptr)
        return 0;
    std::memcpy(ptr, text, std::strlen(text) + 1);
    return 1;
}

} // namespace

// ---- construction and set-up

Vst2PluginInstance::Vst2PluginInstance(PluginHost& host, int32_t instanceId, SmartPtr<Vst2Plugin> plugin,
                                       int32_t shellId)
    : PluginInstance(host, instanceId, PluginApi::VST2), mPlugin(std::move(plugin)), mShellId(shellId)
{
}

// Covers an instance that was set up but not closed, such as the one used for metadata. After
// close(), or when setUp threw, mEffect is null and nothing is sent. mClosed goes up first, so
// calls the plug-in makes during CLOSE answer 0 and do not reach an object being destroyed.
Vst2PluginInstance::~Vst2PluginInstance()
{
    if (mEffect != nullptr) {
        mClosed.store(true, std::memory_order_release);
        dispatch(op::CLOSE);
        mEffect = nullptr;
    }
}

// Must come before the entry call it is meant for, since hostCallback reads the value while that
// call runs.
void Vst2PluginInstance::setCurrentShellId(int32_t id) noexcept { gCurrentShellId.store(id); }

// Takes over a given effect or makes one through the library's entry, then links it to this
// instance and asks for its basic traits. A null effect or a wrong magic number throws before
// mEffect is set, so the destructor has nothing to close. The plug-in is not opened here; that is
// the work of open().
void Vst2PluginInstance::setUp(abi::Effect* given)
{
    setCurrentShellId(mShellId);
    abi::Effect* effect = given;
    if (effect == nullptr && mPlugin->getEntry() != nullptr)
        effect = mPlugin->getEntry()(&hostCallback);
    if (effect == nullptr || effect->magic != abi::EFFECT_MAGIC)
        throw PluginException(String("createAEffectInstance returned NULL."));
    mEffect = effect;
    // Sent before reserved1 is set, so a callback made during this call is still answered without
    // an instance.
    mVstVersion = static_cast<int32_t>(dispatch(op::GET_VST_VERSION));
    // From here on hostCallback finds this object through the effect. The address stays in the
    // effect until the end, so the instance must not move and must outlive its last callback.
    mEffect->reserved1 = reinterpret_cast<intptr_t>(this);
    mIsShell = dispatch(op::GET_CATEGORY) == abi::CATEGORY_SHELL;
    mEditorSupportsScaling = canDo("supportsViewDpiScaling");
    String name;
    getName(name);
    // Plug-ins whose name starts with this prefix have their CAN_BE_AUTOMATED answer overruled, in
    // buildParameterList as well as in updateParameterInfo. The name has to be read before either
    // of them runs.
    mAllParametersAutomatable = name.startsWith(String("mda "));
    detectVendorQuirks();
}

// Answers 0 when there is no effect, so callers before setUp or after close() need no test of
// their own and see the same as an unsupported opcode.
intptr_t Vst2PluginInstance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option) const
{
    return mEffect != nullptr ? mEffect->dispatcher(mEffect, opcode, index, value, ptr, option) : 0;
}

// Leaves out the null test of dispatch(), so the caller must have checked mEffect. process() does
// so before sendInputEvents, and tailStatus does so itself.
intptr_t Vst2PluginInstance::dispatchRealtime(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                              float option) const
{
    return mEffect->dispatcher(mEffect, opcode, index, value, ptr, option);
}

// The zeroed buffer gives empty text when the plug-in ignores the opcode, and its extra byte keeps
// a terminator behind a text that fills all TEXT_BYTES. The plug-in always gets the full buffer,
// also where only the shorter NAME_BYTES are decoded, which leaves room for one that writes past
// the nominal length.
String Vst2PluginInstance::textOf(int32_t opcode, int32_t index, size_t bytes) const
{
    char buffer[abi::TEXT_BYTES + 1] = {};
    dispatch(opcode, index, 0, buffer);
    return decodePluginText(buffer, std::min(bytes, abi::TEXT_BYTES));
}

// Only an answer of exactly 1 counts as yes. "Don't know" (0) and "no" (-1) are both false, and so
// are larger values; supportsMpe, in contrast, accepts whatever is above 0.
bool Vst2PluginInstance::canDo(const char* what) const
{
    return dispatch(op::CAN_DO, 0, 0, const_cast<char*>(what)) == 1;
}

// ---- identity and capabilities

PluginApi* Vst2PluginInstance::getApi() { return &Vst2PluginApi::get(); }

void Vst2PluginInstance::resume()
{
    // Changed before the call, so code the plug-in reaches during MAINS_CHANGED already sees the
    // new state. open(), close() and restartProcessing keep the same order.
    mResumed = true;
    dispatch(op::MAINS_CHANGED, 0, 1);
}

// Adds one entry for each type that fits, so a plug-in can have several. One with 2 inputs and 2
// outputs that sends but does not receive MIDI gets EFFECT and AUDIO_TO_NOTE; a synth with no
// inputs gets INSTRUMENT alone. The two MIDI flags hold what open() asked.
void Vst2PluginInstance::getTypes(std::vector<int32_t>& types)
{
    const size_t first = types.size();
    const int32_t inputs = mEffect != nullptr ? mEffect->numInputs : 0;
    const int32_t outputs = mEffect != nullptr ? mEffect->numOutputs : 0;
    if (mEffect != nullptr && (mEffect->flags & abi::EFFECT_IS_SYNTH) != 0)
        types.push_back(PLUGIN_TYPE_INSTRUMENT);
    if (inputs > 0 && outputs > 0)
        types.push_back(PLUGIN_TYPE_EFFECT);
    if (mReceivesMidi && mSendsMidi)
        types.push_back(PLUGIN_TYPE_NOTE_EFFECT);
    if (inputs > 0 && mSendsMidi)
        types.push_back(PLUGIN_TYPE_AUDIO_TO_NOTE);
    // Compared with the size on entry, because the caller's vector may already hold types. A
    // plug-in that matched nothing is listed as an effect, so at least one type is added.
    if (types.size() == first)
        types.push_back(PLUGIN_TYPE_EFFECT);
}

bool Vst2PluginInstance::hasNoteInput()
{
    // The synth flag is enough by itself, since some instruments do not answer the MIDI question.
    // process() uses the same rule to decide whether to send events.
    return mReceivesMidi || (mEffect != nullptr && (mEffect->flags & abi::EFFECT_IS_SYNTH) != 0);
}

bool Vst2PluginInstance::supportsMpe() { return dispatch(op::CAN_DO, 0, 0, const_cast<char*>("MPE")) > 0; }

bool Vst2PluginInstance::supportsEditorScaling() { return canDo("supportsViewDpiScaling"); }

void Vst2PluginInstance::getName(String& name)
{
    name = textOf(op::GET_EFFECT_NAME, 0, abi::NAME_BYTES);
    if (!name.isEmpty())
        return;
    const String file = mPlugin->getFileName();
    // Falls back to the file name up to its last dot: "Echo.2.so" becomes "Echo.2", and a name
    // without a dot stays whole.
    const int32_t dot = file.lastIndexOf(U'.');
    name = dot >= 0 ? file.substring(0, dot) : file;
}

void Vst2PluginInstance::getVendor(String& vendor) { vendor = textOf(op::GET_VENDOR_STRING, 0, abi::NAME_BYTES); }

void Vst2PluginInstance::getId(String& id)
{
    char text[16];
    // Printed as unsigned, so an id with the top bit set shows as eight hex digits and no minus
    // sign: -1 gives "ffffffff". Eight digits and the zero fit the 16 bytes.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(mEffect != nullptr ? mEffect->uniqueId : 0));
    id = String(text);
}

void Vst2PluginInstance::getCategory(String& category)
{
    const intptr_t code = dispatch(op::GET_CATEGORY);
    category =
        String(code >= 0 && code < static_cast<intptr_t>(std::size(CATEGORY_NAMES)) ? CATEGORY_NAMES[code] : "Other");
}

void Vst2PluginInstance::getVersion(String& version)
{
    version = String::valueOf(static_cast<int32_t>(dispatch(op::GET_VENDOR_VERSION)));
}

// ---- lifecycle

void Vst2PluginInstance::open()
{
    PluginHost& host = getHost();
    dispatch(op::OPEN);
    // Sample rate and block size must be known before MAINS_CHANGED switches the plug-in on,
    // because plug-ins size their buffers and compute coefficients from them at that point.
    dispatch(op::SET_SAMPLE_RATE, 0, 0, nullptr, static_cast<float>(host.getSampleRate()));
    dispatch(op::SET_BLOCK_SIZE, 0, host.getBlockSize());
    mReceivesMidi = canDo("receiveVstMidiEvent");
    mSendsMidi = canDo("sendVstMidiEvent");
    mReceivesSysex = canDo("receiveVstSysexEvent");
    // count, reserved word, then the pointers.
    mEventBlock = std::make_unique<intptr_t[]>(2 + EVENT_POINTERS);
    // Allocated here so that sendInputEvents does not have to allocate on the audio thread. It
    // returns early while either store is missing.
    mEventStorage = std::make_unique<uint8_t[]>(EVENT_STORAGE_BYTES);
    mIsGenerator = dispatch(op::GET_CATEGORY) == abi::CATEGORY_GENERATOR;
    mResumed = true;
    dispatch(op::MAINS_CHANGED, 0, 1);
    // Published only after the plug-in is switched on and the event stores exist. Until
    // startProcessing moves the state on, process() neither sends events nor calls the plug-in's
    // audio function.
    mProcessingState.store(STATE_STOPPED, std::memory_order_release);
    // Lowered last: while it is up, applyReport does not take UPDATE_DISPLAY as a change of
    // parameter values, so display updates during opening leave no mark.
    mInitialising = false;
}

// Switches the plug-in off, closes its editor and only then the effect, because the first two
// still need a live effect. A second call finds mEffect null and returns, and so does the
// destructor's check later.
void Vst2PluginInstance::close()
{
    if (mEffect == nullptr)
        return;
    mResumed = false;
    dispatch(op::MAINS_CHANGED, 0, 0);
    dropEditor();
    // From here on the callback answers 0.
    mClosed.store(true, std::memory_order_release);
    dispatch(op::CLOSE);
    mEffect = nullptr;
}

void Vst2PluginInstance::startProcessing()
{
    // The plug-in hears of the start first; only then can process() see STATE_PROCESSING and call
    // its audio function.
    dispatch(op::START_PROCESS);
    mProcessingState.store(STATE_PROCESSING, std::memory_order_release);
}

void Vst2PluginInstance::stopProcessing() { dispatch(op::STOP_PROCESS); }

// Off and on again, which makes the plug-in run its suspend and resume code without being closed.
// The processing state is left as it is.
void Vst2PluginInstance::restartProcessing()
{
    mResumed = false;
    dispatch(op::MAINS_CHANGED, 0, 0);
    mResumed = true;
    dispatch(op::MAINS_CHANGED, 0, 1);
}

// ---- programs and parameters

void Vst2PluginInstance::getProgramName(String& name, int32_t index)
{
    name = textOf(op::GET_PROGRAM_NAME_INDEXED, index, abi::TEXT_BYTES);
}

int32_t Vst2PluginInstance::getCurrentProgram() { return static_cast<int32_t>(dispatch(op::GET_PROGRAM)); }

void Vst2PluginInstance::queueProgramChange(int32_t, int32_t) { throw PluginException(String("Unreachable")); }

void Vst2PluginInstance::setCurrentProgram(int32_t program) { dispatch(op::SET_PROGRAM, 0, program); }

void Vst2PluginInstance::getParameterDisplay(String& text, PluginParameterInfo& info)
{
    text = textOf(op::GET_PARAMETER_DISPLAY, info.mIndex, abi::TEXT_BYTES);
}

void Vst2PluginInstance::getParameterDisplayForValue(String&, PluginParameterInfo&, double)
{
    // VST 2 can only show the text of the value a parameter has now; there is no call to format
    // another value, so this throws instead of changing the parameter to find out.
    throw PluginException(String("Illegal state: ") + String("Not supported in VST 2"));
}

double Vst2PluginInstance::getParameterValue(int32_t index, int32_t)
{
    // The plug-in's function is called directly and need not check the index itself, so a missing
    // effect or an index outside 0 to numParams - 1 gives 0.0 here.
    if (mEffect == nullptr || index < 0 || index >= mEffect->numParams)
        return 0.0;
    return static_cast<double>(mEffect->getParameter(mEffect, index));
}

double Vst2PluginInstance::getParameterValueFromText(PluginParameterInfo&, const String&)
{
    throw PluginException(String("VST 2 does not support converting parameter text to a normalized value"));
}

// The plug-in's index serves as both id and index, so leaving out parameters that cannot be
// automated makes gaps and does not renumber. With five parameters of which number 2 is refused,
// the list holds 0, 1, 3 and 4 while mParameterCount stays 5. A negative count from the plug-in is
// taken as 0.
void Vst2PluginInstance::buildParameterList()
{
    mParameterCount = mEffect != nullptr ? std::max(0, mEffect->numParams) : 0;
    for (int32_t i = 0; i < mParameterCount; ++i)
        if (mAllParametersAutomatable || dispatch(op::CAN_BE_AUTOMATED, i) != 0)
            addParameter(newParameterInfo(i, i));
}

void Vst2PluginInstance::updateParameterInfo(PluginParameterInfo& info)
{
    const int32_t i = info.mIndex;
    String name;
    abi::ParameterProperties properties{};
    // The label of the properties is preferred because it has room for a longer name. An answer of
    // 1 with an empty label is not enough, and the plain parameter name is used then.
    if (dispatch(op::GET_PARAMETER_PROPERTIES, i, 0, &properties) == 1 && properties.label[0] != 0)
        name = decodePluginText(properties.label, sizeof properties.label);
    else
        name = textOf(op::GET_PARAMETER_NAME, i, abi::TEXT_BYTES);
    const bool automatable = mAllParametersAutomatable || dispatch(op::CAN_BE_AUTOMATED, i) != 0;

    String category;
    bool isSwitch = false, usesIntegerRange = false;
    int32_t minimum = 0, maximum = 0;
    abi::ParameterProperties second{};
    if (dispatch(op::GET_PARAMETER_PROPERTIES, i, 0, &second) == 1) {
        // The category label means something only with this flag; without it the category stays
        // empty. The integer limits are copied either way, and usesIntegerRange tells whether they
        // count.
        if ((second.flags & abi::PARAMETER_SUPPORTS_DISPLAY_CATEGORY) != 0)
            category = decodePluginText(second.categoryLabel, sizeof second.categoryLabel);
        isSwitch = (second.flags & abi::PARAMETER_IS_SWITCH) != 0;
        usesIntegerRange = (second.flags & abi::PARAMETER_USES_INTEGER_MIN_MAX) != 0;
        minimum = second.minInteger;
        maximum = second.maxInteger;
    }
    const String unit = textOf(op::GET_PARAMETER_LABEL, i, abi::TEXT_BYTES);
    setParameterInfo(info, name, String(), category, unit, false, automatable, isSwitch, usesIntegerRange, minimum,
                     maximum, -1.0);
}

// Leaves the name empty when the plug-in has none for the key or answers with the placeholder
// "---". The channel travels as the dispatcher's index. A negative current program is sent as 0,
// so the plug-in is not asked about a program that cannot exist.
void Vst2PluginInstance::getMidiKeyName(String& name, int32_t channel, int32_t key)
{
    abi::MidiKeyName keyName{};
    keyName.thisProgramIndex = std::max(0, getCurrentProgram());
    keyName.thisKeyNumber = key;
    name = String();
    if (dispatch(op::GET_MIDI_KEY_NAME, channel, 0, &keyName) == 0)
        return;
    const String text = decodePluginText(keyName.keyName, sizeof keyName.keyName);
    if (text != String("---"))
        name = text;
}

// ---- buses

void Vst2PluginInstance::getAudioInputBuses(PluginAudioBuses& buses) { this->buses(buses, true); }

void Vst2PluginInstance::getAudioOutputBuses(PluginAudioBuses& buses) { this->buses(buses, false); }

// Builds buses from the plug-in's pin properties and makes up default ones for channels it does
// not describe. count is the first channel not covered yet, and the pin is asked by that channel
// number, not by bus number: after a stereo pin at 0 the next question is for pin 2. The first pin
// without an answer of 1 ends the questions.
void Vst2PluginInstance::buses(PluginAudioBuses& buses, bool input)
{
    if (mEffect == nullptr)
        return;
    const int32_t total = input ? mEffect->numInputs : mEffect->numOutputs;
    const int32_t opcode = input ? op::GET_INPUT_PROPERTIES : op::GET_OUTPUT_PROPERTIES;
    int32_t count = 0;
    while (count < total) {
        abi::PinProperties pin{};
        if (dispatch(opcode, count, 0, &pin) != 1)
            break;
        const int32_t channels = (pin.flags & abi::PIN_IS_STEREO) != 0 ? 2 : 1;
        buses.push_back(makeRef<PluginAudioBus>(decodePluginText(pin.label, sizeof pin.label), count, channels));
        count += channels;
    }
    // What is left after the last answered pin. One channel becomes a mono bus and two a stereo
    // bus, both starting at count.
    const int32_t remaining = total - count;
    const char* mono = input ? "Mono In" : "Mono Out";
    const char* stereo = input ? "Stereo In" : "Stereo Out";
    if (remaining == 1) {
        buses.push_back(makeRef<PluginAudioBus>(String(mono), count));
    } else if (remaining == 2) {
        buses.push_back(makeRef<PluginAudioBus>(String(stereo), count, 2));
    } else if (remaining > 2) {
        // More than two channels are offered both ways, as pairs and one by one, over the same
        // channels. With 4 inputs and no pins, "Stereo In 1" and "Stereo In 2" start at 0 and 2,
        // then "Mono In 1" to "Mono In 4" start at 0 to 3. With 3 there is one pair and three mono
        // buses.
        for (int32_t i = 1; i <= remaining / 2; ++i)
            buses.push_back(
                makeRef<PluginAudioBus>(String(stereo) + String(" ") + String::valueOf(i), count + 2 * (i - 1), 2));
        for (int32_t i = 1; i <= remaining; ++i)
            buses.push_back(makeRef<PluginAudioBus>(String(mono) + String(" ") + String::valueOf(i), count + i - 1));
    }
}

// ---- editor

bool Vst2PluginInstance::hasEditor() { return mEffect != nullptr && (mEffect->flags & abi::EFFECT_HAS_EDITOR) != 0; }

void Vst2PluginInstance::dropEditor()
{
    if (!mWindow)
        return;
    // The plug-in takes its editor down while the window still exists, because its own view sits
    // inside that window. Without a window nothing is sent, so repeated calls do no harm.
    dispatch(op::EDITOR_CLOSE);
    mWindow.reset();
    mHiddenByHost = false;
}

void Vst2PluginInstance::closeEditor() { dropEditor(); }

void Vst2PluginInstance::editorIdle()
{
    // Editors expect idle calls only between open and close, so the window is the condition.
    if (mWindow)
        dispatch(op::EDITOR_IDLE);
}

void Vst2PluginInstance::setEditorScale(double scale)
{
    // The answer stored by setUp decides. A plug-in that does not know this vendor call is not
    // sent it, and the factor travels as the float option.
    if (mEditorSupportsScaling)
        dispatch(op::VENDOR_SPECIFIC, 0x50726553, 0x41654373, nullptr, static_cast<float>(scale));
}

// The plug-in points rect at a rectangle of its own, which is read and not freed. If it leaves the
// pointer null, both extents stay 0. On a false result size still holds the refused values, so
// callers must go by the return value.
bool Vst2PluginInstance::getEditorSize(int32_t size[2])
{
    size[0] = 0;
    size[1] = 0;
    abi::Rect* rect = nullptr;
    dispatch(op::EDITOR_GET_RECT, 0, 0, &rect);
    if (rect != nullptr) {
        size[0] = rect->right - rect->left;
        size[1] = rect->bottom - rect->top;
    }
    if (inWindowRange(size[0]) && inWindowRange(size[1]))
        return true;
    base::core::report(String("vstGetGUISize returned invalid size: ") + String::valueOf(size[0]) + String(", ") +
                       String::valueOf(size[1]));
    return false;
}

void Vst2PluginInstance::attachEditor()
{
    // The Linux custom: the window id as pointer, the host's display as value.
    if (!mWindow || mWindow->getNativeHandle() == 0)
        return;
    dispatch(op::EDITOR_OPEN, 0, reinterpret_cast<intptr_t>(getHost().getLoop().getDisplay()),
             reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow->getNativeHandle())));
    // Marked after EDITOR_OPEN returns, so the window does not count as attached while the plug-in
    // is still building its view.
    mWindow->setEditorAttached(true);
}

// Maps a host key code to the VST 2 virtual key by ranges that run in parallel. Code 38 lies in
// the range from 37 to 40 that starts at 11 and gives 11 + 1 = 12; code 100 gives 24 + 4 = 28.
// Codes in no range give 0, and the plug-in then has only the character to go by.
int32_t Vst2PluginInstance::vst2KeyOf(int32_t key) noexcept
{
    struct Range {
        int32_t first, last, vst2;
    };
    static constexpr Range KEYS[] = {
        {8, 8, 1},      {9, 9, 2},      {12, 12, 3},    {13, 13, 4},    {16, 16, 54},   {17, 17, 55},
        {18, 18, 56},   {19, 19, 5},    {27, 27, 6},    {32, 32, 7},    {34, 34, 8},    {35, 35, 9},
        {36, 36, 10},   {37, 40, 11},   {41, 41, 17},   {42, 42, 18},   {44, 44, 20},   {45, 45, 21},
        {46, 46, 22},   {47, 47, 23},   {96, 105, 24},  {106, 106, 34}, {107, 107, 35}, {108, 108, 36},
        {109, 109, 37}, {110, 110, 38}, {111, 111, 39}, {112, 123, 40}, {144, 144, 52}, {145, 145, 53},
    };
    for (const Range& range : KEYS)
        if (key >= range.first && key <= range.last)
            return range.vst2 + (key - range.first);
    return 0;
}

void Vst2PluginInstance::keyEvent(int32_t opcode, int32_t keyCode, int32_t modifiers)
{
    // The modifier bits are renumbered for the plug-in and passed as a float, the one dispatcher
    // argument left free. Bits 0x1 and 0x2 together give 1 + 8 = 9; 0x1 and 0x8 give 3.
    float option = 0.0f;
    if ((modifiers & 0x1) != 0)
        option += 1.0f;
    if ((modifiers & 0x8) != 0)
        option += 2.0f;
    if ((modifiers & 0x2) != 0)
        option += 8.0f;
    dispatch(opcode, getEditorKeyCharacter(), vst2KeyOf(keyCode), nullptr, option);
}

void Vst2PluginInstance::editorKeyDown(int32_t keyCode, int32_t modifiers)
{
    keyEvent(op::EDITOR_KEY_DOWN, keyCode, modifiers);
}

void Vst2PluginInstance::editorKeyUp(int32_t keyCode, int32_t modifiers)
{
    keyEvent(op::EDITOR_KEY_UP, keyCode, modifiers);
}

// ---- presets

namespace {

constexpr intptr_t PRESET_FILE = 0x56545301;         // "VTS" 1
constexpr intptr_t PRESET_IN_CONTAINER = 0x56545302; // "VTS" 2
constexpr size_t PRESET_ERROR_BYTES = 128;

// The hand-over's error text (up to 128 bytes, zero-terminated or not).
String handOverError(const char* buffer)
{
    // strnlen stops at the limit, so a message that fills all 128 bytes without a zero is not read
    // beyond them.
    return String(std::string(buffer, strnlen(buffer, PRESET_ERROR_BYTES)).c_str());
}

} // namespace

// Picks one of four ways by the reference: program and bank files are read here, a reference with
// a line break names a container and an entry in it, a plain path goes to a plug-in that can load
// files itself, and an ".h2p" file is handed over as a chunk. What fits none of them throws, and
// so does a hand-over the plug-in answers with 0.
void Vst2PluginInstance::loadPreset(const String& reference)
{
    if (mEffect == nullptr)
        throw base::core::IOException(String("The plug-in is not loaded"));
    if (reference.endsWith(String(".fxp")) || reference.endsWith(String(".fxb"))) {
        const FlagScope initialising(mInitialising, true);
        readPresetFile(*mEffect, reference);
    } else {
        const int32_t lineBreak = reference.indexOf(U'\n');
        char error[PRESET_ERROR_BYTES + 1] = {};
        // The line break must have text on both sides. "/p/bank.x\nLead" has it at 9 with length
        // 14 and splits into "/p/bank.x" and "Lead". With the break first or last, the reference
        // goes on to the tests below as a plain path.
        if (lineBreak > 0 && lineBreak < reference.length() - 1) {
            if (dispatch(op::CAN_DO, 0, 0, const_cast<char*>("VantorPresetContainerFileLoading")) < 1)
                throw base::core::IOException(String("Preset container file loading not supported"));
            // Both strings are kept in locals because the record holds only pointers into them,
            // and they have to last until the dispatch returns.
            const std::string container = reference.substring(0, lineBreak).toStdString();
            const std::string entry = reference.substring(lineBreak + 1).toStdString();
            const char* record[2] = {container.c_str(), entry.c_str()};
            if (dispatch(op::VENDOR_SPECIFIC, static_cast<int32_t>(PRESET_IN_CONTAINER),
                         reinterpret_cast<intptr_t>(record), error) == 0)
                throw base::core::IOException(handOverError(error));
        } else if (dispatch(op::CAN_DO, 0, 0, const_cast<char*>("VantorPresetFileLoading")) >= 1) {
            const std::string path = reference.toStdString();
            if (dispatch(op::VENDOR_SPECIFIC, static_cast<int32_t>(PRESET_FILE),
                         reinterpret_cast<intptr_t>(path.c_str()), error) == 0)
                throw base::core::IOException(handOverError(error));
        } else if (reference.endsWith(String(".h2p"))) {
            std::vector<uint8_t> text = readWholeFile(reference);
            // Taken before the zero is added: the plug-in is told the length of the file's text,
            // while the data still ends in a zero for a plug-in that reads it as a string. Index 1
            // marks the chunk as one program and not a bank.
            const size_t size = text.size();
            text.push_back(0);
            blankGScale(text);
            dispatch(op::SET_CHUNK, 1, static_cast<intptr_t>(size), text.data());
        } else {
            throw base::core::IOException(String("Preset file type not understood"));
        }
    }
    if (!mInitialising)
        mParameterValuesChanged = true;
}

// Overwrites the first GScale line with spaces, so the preset does not bring its own value along.
// Blanking keeps the length, so the size taken by the caller stays right: "\nGScale=1.5\n" keeps
// both line breaks with ten spaces between them. The search needs a preceding line break, so an
// entry on the very first line is left alone, and the added zero at the end is not part of the
// view.
void Vst2PluginInstance::blankGScale(std::vector<uint8_t>& text)
{
    static constexpr std::string_view LINE = "\nGScale=";
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.empty() ? 0 : text.size() - 1);
    const size_t found = view.find(LINE);
    if (found == std::string_view::npos)
        return;
    for (size_t i = found + 1; i < view.size() && text[i] != '\n'; ++i)
        text[i] = ' ';
}

void Vst2PluginInstance::savePreset(const String& path)
{
    if (mEffect == nullptr)
        throw base::core::IOException(String("The plug-in is not loaded"));
    // While the flag is up, a display update the plug-in sends during saving is not taken as a
    // change of parameter values.
    const FlagScope initialising(mInitialising, true);
    // Only ".fxp" saves the current program; every other ending is written as a bank.
    if (path.endsWith(String(".fxp")))
        writeProgramFile(*mEffect, path);
    else
        writeBankFile(*mEffect, path);
}

// ---- idle and the plug-in's reports

void Vst2PluginInstance::idle()
{
    // Runs before the base class, so that whatever applyReport marks for the audio thread's
    // reports is already in place when the base idle runs.
    drainAudioReports();
    if (mPendingEventsWithoutOutputReport.exchange(false))
        reportMisbehaviour(String("Plug-in tried to send events but reported that it does not have an event output"));
    PluginInstance::idle();
    // The flag is not lowered after use: a plug-in that asked once with NEED_IDLE gets an IDLE on
    // every later pass.
    if (mNeedsIdle.load(std::memory_order_relaxed))
        dispatch(op::IDLE);
}

bool Vst2PluginInstance::onProcessingThread() const
{
    const uint32_t thread = getProcessingThreadId();
    // An id of 0 means that no processing thread is known, and then no thread counts as one.
    return thread != 0 && thread == callingThreadId();
}

// Takes a report on whichever thread the plug-in makes it. On the processing thread it goes into
// the ring and is applied at the next idle(), so the audio call neither waits nor allocates.
// Elsewhere automation and edit gestures go to the base class at once, and the rest is passed to
// the main thread.
void Vst2PluginInstance::reportFromPlugin(int32_t opcode, int32_t index, float value)
{
    if (onProcessingThread()) {
        const uint32_t write = mAudioReportWrite.load(std::memory_order_relaxed);
        // Both counters run on and are reduced only when a slot is picked, so their unsigned
        // difference is the number of reports waiting, even after the write counter has wrapped to
        // 0. The acquire makes sure the consumer is done with a slot before it is written again.
        if (write - mAudioReportRead.load(std::memory_order_acquire) >= AUDIO_REPORTS) {
            mDroppedAudioReports.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        mAudioReports[write % AUDIO_REPORTS] = AudioReport{opcode, index, value};
        // The release publishes the slot filled just above. Stored earlier, the main thread could
        // read a half-written report.
        mAudioReportWrite.store(write + 1, std::memory_order_release);
        return;
    }
    switch (opcode) {
    case host::AUTOMATE: parameterValueChangedFromPlugin(index, index, static_cast<double>(value)); return;
    case host::BEGIN_EDIT: beginEditFromPlugin(index, index); return;
    case host::END_EDIT: endEditFromPlugin(index, index); return;
    default: runOnMainThread([this, opcode, index, value] { applyReport(opcode, index, value); });
    }
}

void Vst2PluginInstance::applyReport(int32_t opcode, int32_t index, float value)
{
    switch (opcode) {
    case host::AUTOMATE: parameterValueChanged(index, index, static_cast<double>(value)); break;
    case host::BEGIN_EDIT: beginParameterEdit(index, index); break;
    case host::END_EDIT: endParameterEdit(index, index); break;
    case host::IO_CHANGED:
        // A bus change can be ignored while the host itself causes it, but the latency is looked
        // at in either case.
        if (!areIOChangesIgnored())
            mIOBusesChanged = true;
        onLatencyChangedByPlugin();
        break;
    case host::UPDATE_DISPLAY:
        if (!mInitialising)
            mParameterValuesChanged = true;
        break;
    default: break;
    }
}

void Vst2PluginInstance::drainAudioReports()
{
    uint32_t read = mAudioReportRead.load(std::memory_order_relaxed);
    // Read once, so reports that come in during the loop wait for the next call and a busy plug-in
    // cannot hold the main thread here.
    const uint32_t write = mAudioReportWrite.load(std::memory_order_acquire);
    for (; read != write; ++read) {
        const AudioReport report = mAudioReports[read % AUDIO_REPORTS];
        // The slot is given back once its content is copied and before the report is applied. The
        // audio thread gets the room sooner, and a report that leads back into this method is not
        // applied twice.
        mAudioReportRead.store(read + 1, std::memory_order_release);
        applyReport(report.opcode, report.index, report.value);
    }
}

// ---- the host callback

intptr_t Vst2PluginInstance::hostCallback(abi::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                          float option)
{
    // An effect without an instance is normal: during the entry call and up to the link in setUp,
    // reserved1 is not set. The questions are then answered from the current host, or with 0 where
    // there is none.
    auto* instance = effect != nullptr ? reinterpret_cast<Vst2PluginInstance*>(effect->reserved1) : nullptr;
    // A closed instance answers 0 to everything, so a plug-in that calls back during or after
    // CLOSE does not touch state being taken down.
    if (instance != nullptr)
        return instance->mClosed.load(std::memory_order_acquire)
                   ? 0
                   : instance->callback(opcode, index, value, ptr, option);
    PluginHost* current = PluginHost::getCurrent();
    switch (opcode) {
    case host::VERSION: return 2400;
    // This is how the entry call of a shell learns which sub-plug-in to make.
    case host::CURRENT_ID: return gCurrentShellId.load();
    case host::IO_CHANGED: return 1;
    case host::SIZE_WINDOW: return 1;
    case host::GET_SAMPLE_RATE: return current != nullptr ? current->getSampleRate() : 0;
    case host::GET_BLOCK_SIZE: return current != nullptr ? current->getBlockSize() : 0;
    case host::GET_CURRENT_PROCESS_LEVEL:
        return current != nullptr && current->isMainThread() ? abi::PROCESS_LEVEL_USER : abi::PROCESS_LEVEL_UNKNOWN;
    case host::GET_VENDOR_STRING: return copyText(ptr, "Vantor");
    case host::GET_PRODUCT_STRING: return copyText(ptr, "Vantor Studio");
    case host::GET_VENDOR_VERSION: return 3103;
    case host::CAN_DO: break;
    case host::GET_LANGUAGE: return 1;
    case host::UPDATE_DISPLAY:
    case host::BEGIN_EDIT:
    case host::END_EDIT: return 1;
    default: return 0;
    }
    // CAN_DO
    if (ptr == nullptr)
        return 0;
    const std::string_view asked(static_cast<const char*>(ptr));
    for (const char* answer : HOST_CAN_DO)
        if (asked == answer)
            return 1;
    return 0;
}

// Answers what depends on this instance and leaves the rest to the branch without one. It can run
// on any thread the plug-in chooses, so changes to host state go through reportFromPlugin or
// runOnMainThread.
intptr_t Vst2PluginInstance::callback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float option)
{
    switch (opcode) {
    case host::AUTOMATE: reportFromPlugin(opcode, index, option); return 0;
    // The plug-in gets a pointer to a member and not a copy. process() refills it before the block
    // is rendered, so the address stays the same and the content belongs to the current block.
    case host::GET_TIME: return reinterpret_cast<intptr_t>(&mTimeInfo);
    case host::PROCESS_EVENTS:
        if (ptr == nullptr)
            return 0;
        receiveOutputEvents(*static_cast<const abi::Events*>(ptr));
        return 1;
    case host::IO_CHANGED: reportFromPlugin(opcode, index, option); return 1;
    case host::NEED_IDLE: mNeedsIdle.store(true, std::memory_order_relaxed); return 0;
    case host::SIZE_WINDOW: {
        // The width comes as the index and the height as the value. A size out of range is dropped
        // but still answered with 1, and a good one is applied later if this is not the main
        // thread.
        const auto width = index;
        const auto height = static_cast<int32_t>(value);
        if (!inWindowRange(width) || !inWindowRange(height))
            return 1;
        runOnMainThread([this, width, height] { resizeWindowFromPlugin(width, height); });
        return 1;
    }
    case host::GET_INPUT_LATENCY: return mInputLatency.load(std::memory_order_relaxed);
    case host::GET_OUTPUT_LATENCY: return mOutputLatency.load(std::memory_order_relaxed);
    case host::GET_CURRENT_PROCESS_LEVEL:
        // Realtime or offline is told only to the processing thread, from the flag process()
        // stored for this block. The main thread gets the user level, and other threads the
        // unknown one.
        if (onProcessingThread())
            return mRealtime.load(std::memory_order_relaxed) ? abi::PROCESS_LEVEL_REALTIME : abi::PROCESS_LEVEL_OFFLINE;
        return getHost().isMainThread() ? abi::PROCESS_LEVEL_USER : abi::PROCESS_LEVEL_UNKNOWN;
    case host::UPDATE_DISPLAY: reportFromPlugin(opcode, index, option); return 1;
    case host::BEGIN_EDIT:
    case host::END_EDIT: reportFromPlugin(opcode, index, option); return 1;
    default:
        // The rest answers as without an instance.
        return hostCallback(nullptr, opcode, index, value, ptr, option);
    }
}

// ---- processing

void Vst2PluginInstance::fillTimeInfo(const PluginTimeInfo& transport)
{
    namespace flag = abi::time_flag;
    // Cleared first, so no field keeps a value from the block before.
    mTimeInfo = abi::TimeInfo{};
    mTimeInfo.samplePosition = static_cast<double>(static_cast<uint64_t>(transport.samplePosition));
    mTimeInfo.sampleRate = transport.sampleRate;
    mTimeInfo.nanoseconds = transport.systemTime;
    mTimeInfo.ppqPosition = transport.beatPosition;
    mTimeInfo.tempo = transport.tempo;
    mTimeInfo.barStartPosition = transport.barStartBeats;
    mTimeInfo.cycleStartPosition = transport.loopStartBeats;
    mTimeInfo.cycleEndPosition = transport.loopEndBeats;
    mTimeInfo.timeSignatureNumerator = transport.timeSignatureNumerator;
    mTimeInfo.timeSignatureDenominator = transport.timeSignatureDenominator;
    int32_t flags = BASE_TIME_FLAGS;
    const int32_t state = transport.flags;
    if ((state & 0x1) != 0)
        flags |= flag::PLAYING;
    // Three host bits share one VST 2 flag, and one of them is enough to set it.
    if ((state & 0xE) != 0)
        flags |= flag::TRANSPORT_CHANGED;
    if ((state & 0x10) != 0)
        flags |= flag::CYCLE_ACTIVE;
    if ((state & 0x20) != 0)
        flags |= flag::RECORDING;
    if ((state & 0x40) != 0)
        flags |= flag::AUTOMATION_WRITING;
    // Written as a negated comparison so that NaN fails it too. A tempo below 1 or NaN becomes
    // 110, which keeps plug-ins from dividing by zero, and the valid flag goes down to tell that
    // the value is not the host's.
    if (!(mTimeInfo.tempo >= 1.0)) {
        mTimeInfo.tempo = DEFAULT_TEMPO;
        flags &= ~flag::TEMPO_VALID;
    }
    // A zero in either part replaces both: 3/0 becomes 4/4, not 3/4.
    if (mTimeInfo.timeSignatureNumerator == 0 || mTimeInfo.timeSignatureDenominator == 0) {
        mTimeInfo.timeSignatureNumerator = 4;
        mTimeInfo.timeSignatureDenominator = 4;
        flags &= ~flag::TIME_SIGNATURE_VALID;
    }
    mTimeInfo.flags = flags;
    mInputLatency.store(transport.inputLatency, std::memory_order_relaxed);
    mOutputLatency.store(transport.outputLatency, std::memory_order_relaxed);
}

// Runs one block in a fixed order: time info, parameter changes, events, audio. The plug-in can
// ask for the time while it handles events, and it renders with the new parameter values.
// Parameters and time are updated even when the state or the channel counts keep the audio
// function from being called, and the tail status is returned in each case.
int32_t Vst2PluginInstance::process(int32_t frames, bool inputActive, bool realtime)
{
    // receiveOutputEvents takes events only while this is up, because the context's output list
    // belongs to the running block.
    mInProcess.store(true, std::memory_order_release);
    mRealtime.store(realtime, std::memory_order_relaxed);
    PluginAudioContext* context = mAudioContext;
    if (context != nullptr && context->mTimeInfo != nullptr) {
        const PluginTimeInfo transport = *context->mTimeInfo;
        fillTimeInfo(transport);
    }
    if (context != nullptr && mEffect != nullptr && context->mParameterChangeCount != nullptr) {
        // The count is limited to the capacity, so a larger number in the context cannot lead the
        // loop past the end of the changes.
        const int32_t count = std::clamp(*context->mParameterChangeCount, 0, context->mParameterChangeCapacity);
        for (int32_t i = 0; i < count; ++i) {
            const PluginParameterChange change = context->mParameterChanges[i];
            if (change.parameterIndex < mEffect->numParams)
                mEffect->setParameter(mEffect, change.parameterIndex, change.value);
        }
    }
    if (mEffect != nullptr && ((mEffect->flags & abi::EFFECT_IS_SYNTH) != 0 || mReceivesMidi))
        sendInputEvents();
    // The plug-in reads as many channel pointers as it declares, whatever the host supplies. With
    // 4 declared outputs and 2 given it would run past the list, so the audio call is left out.
    // More channels than declared are fine.
    const bool channelsFit = context != nullptr && mEffect != nullptr &&
                             context->mInputs.size() >= static_cast<size_t>(std::max(0, mEffect->numInputs)) &&
                             context->mOutputs.size() >= static_cast<size_t>(std::max(0, mEffect->numOutputs));
    if (channelsFit && getProcessingState() == STATE_PROCESSING) {
        // The old process function adds to the outputs and does not overwrite them. The outputs
        // are therefore cleared first when replacing is not offered; otherwise the sound of the
        // buffers' earlier content would be mixed in.
        const bool replacing = (mEffect->flags & abi::EFFECT_CAN_REPLACE) != 0 && mEffect->processReplacing;
        if (!replacing)
            for (float* output : context->mOutputs)
                if (output != nullptr)
                    std::fill_n(output, frames, 0.0f);
        float** inputs = context->mInputs.empty() ? nullptr : context->mInputs.data();
        abi::ProcessFunction entry = replacing ? mEffect->processReplacing : mEffect->process;
        if (entry != nullptr)
            entry(mEffect, inputs, context->mOutputs.data(), frames);
    }
    mInProcess.store(false, std::memory_order_release);
    return tailStatus(frames, inputActive);
}

// Tells from the input, the editor and the plug-in's tail whether it has to keep running.
// Generators always answer 1, and so does a block with active input or an open editor, which also
// restarts the count of silent frames. After that the plug-in's tail decides between 0, when it is
// done, and 2.
int32_t Vst2PluginInstance::tailStatus(int32_t frames, bool inputActive)
{
    if (mIsGenerator)
        return 1;
    if (inputActive || mWindow) {
        mSilentFrames = 0;
        return 1;
    }
    // Saturates: a day of silence stays silence.
    mSilentFrames = static_cast<int32_t>(
        std::min<int64_t>(int64_t{mSilentFrames} + std::max(0, frames), std::numeric_limits<int32_t>::max()));
    if (mEffect == nullptr)
        return 0;
    const intptr_t tail = dispatchRealtime(op::GET_TAIL_SIZE);
    // A tail of 0 is the default answer of a plug-in that gives no length, so the flag for silence
    // in stop decides. A tail of 1 is the standard's way to say that there is none.
    if (tail == 0)
        return (mEffect->flags & abi::EFFECT_NO_SOUND_IN_STOP) != 0 ? 0 : 2;
    if (tail == 1)
        return 0;
    if (tail < 0)
        return 2;
    // The latency is added because the last input comes out that much later. With a tail of 1000,
    // a delay of 64 and blocks of 512, 1024 silent frames still give 2 and the next block, at
    // 1536, gives 0. The sum is made in 64 bits so that a huge tail cannot overflow.
    return int64_t{mSilentFrames} > static_cast<int64_t>(tail) + mEffect->initialDelay ? 0 : 2;
}

// ---- events

void Vst2PluginInstance::sendInputEvents()
{
    PluginAudioContext* context = mAudioContext;
    if (context == nullptr || context->mInputEventCount == nullptr || !mEventBlock || !mEventStorage ||
        getProcessingState() != STATE_PROCESSING)
        return;
    const int32_t count = std::clamp(*context->mInputEventCount, 0, context->mInputEventCapacity);
    auto** pointers = reinterpret_cast<abi::Event**>(mEventBlock.get() + 2);
    size_t used = 0;
    int32_t placed = 0;
    for (int32_t i = 0; i < count; ++i) {
        PluginEvent& record = context->mInputEvents[i];
        const uint16_t kind = record.kind;
        size_t bytes = 0;
        if (kind == PLUGIN_EVENT_MIDI)
            bytes = sizeof(abi::MidiEvent);
        else if (kind == PLUGIN_EVENT_RAW_MIDI && mReceivesSysex)
            bytes = sizeof(abi::SysexEvent);
        else
            continue;
        // Events that no longer fit the storage are left out along with all that follow, so the
        // order of those sent is kept.
        if (used + bytes > static_cast<size_t>(mEventStorageSize))
            break;
        if (placed == EVENT_POINTERS) {
            getHost().reportFromAudioThread("input event buffer overflow");
            break;
        }
        uint8_t* at = mEventStorage.get() + used;
        if (kind == PLUGIN_EVENT_MIDI) {
            // Built in place: the store is the events' own memory.
            auto* event = new (at) abi::MidiEvent{};
            event->type = abi::EVENT_MIDI;
            event->byteSize = sizeof(abi::MidiEvent);
            event->deltaFrames = record.sampleOffset;
            std::memcpy(event->midiData, record.data, 3);
        } else {
            auto* event = new (at) abi::SysexEvent{};
            event->type = abi::EVENT_SYSEX;
            event->byteSize = sizeof(abi::SysexEvent);
            event->deltaFrames = record.sampleOffset;
            event->dumpBytes = std::min<int32_t>(record.byteCount, sizeof record.data);
            // The dump is not copied but points into the context's record, which has to stay
            // unchanged until the plug-in has processed the block.
            event->dump = reinterpret_cast<char*>(record.data);
        }
        pointers[placed++] = reinterpret_cast<abi::Event*>(at);
        used += bytes;
    }
    // The count is a 32-bit field at the start of a pointer-sized word. Clearing the word and
    // copying four bytes to its front puts the count where the plug-in reads it and zeroes the
    // padding.
    mEventBlock[0] = 0;
    std::memcpy(mEventBlock.get(), &placed, sizeof placed);
    mEventBlock[1] = 0;
    if (placed > 0)
        dispatchRealtime(op::PROCESS_EVENTS, 0, 0, mEventBlock.get());
}

// Appends the plug-in's MIDI events to the context's output list. They are accepted only on the
// processing thread and during process(), since the list has no lock and is valid for that block
// alone.
void Vst2PluginInstance::receiveOutputEvents(const abi::Events& events)
{
    if (!onProcessingThread()) {
        // The exchange lets only the first such call through, so a plug-in that does this for each
        // block is reported once.
        if (!mReportedForeignThreadEvents.exchange(true))
            reportMisbehaviour(
                String("Plug-in tried to send events on a thread other than the audio processing thread"));
        return;
    }
    PluginAudioContext* context = mAudioContext;
    if (!mInProcess.load(std::memory_order_acquire) || context == nullptr)
        return;
    if (context->mOutputEventCapacity == 0) {
        // Reported from the main thread: a report allocates.
        if (!mReportedEventsWithoutOutput.exchange(true))
            mPendingEventsWithoutOutputReport.store(true);
        return;
    }
    if (context->mOutputEventCount == nullptr)
        return;
    // Offsets are held inside the block: with 512 frames, -3 becomes 0 and 600 becomes 511. The
    // lower bound of 0 keeps the clamp valid for a block size of 0.
    const int32_t lastFrame = std::max(0, getHost().getBlockSize() - 1);
    int32_t& count = *context->mOutputEventCount;
    // The count lies in the context and may already include events of this block, so new ones are
    // added behind them. The clamp keeps the first write inside the list.
    count = std::clamp(count, 0, context->mOutputEventCapacity);
    abi::Event* const* list = events.events;
    for (int32_t i = 0; i < events.numEvents && count < context->mOutputEventCapacity; ++i) {
        const abi::Event* event = list[i];
        // Only plain MIDI events are passed on; null entries and other types, system exclusive
        // among them, are skipped and take no room in the list.
        if (event == nullptr || event->type != abi::EVENT_MIDI)
            continue;
        const auto& midi = *reinterpret_cast<const abi::MidiEvent*>(event);
        PluginEvent& out = context->mOutputEvents[count];
        out = PluginEvent{};
        out.kind = PLUGIN_EVENT_MIDI;
        out.sampleOffset = static_cast<uint16_t>(std::clamp(midi.deltaFrames, 0, lastFrame));
        std::memcpy(out.data, midi.midiData, 3);
        out.byteCount = 3;
        ++count;
    }
}

} // namespace pluginhost::vst2
