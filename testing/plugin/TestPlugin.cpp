/*
 * A small gain plug-in with a three-step mode, run in process for host tests. The api makes
 * plug-ins, which make instances, and special locations and ids make chosen steps fail. Parameter
 * values are kept normalized from 0 to 1 in atomics shared by the setters, the presets and the
 * audio block. A block applies parameter changes first, then scales the audio, then echoes notes
 * as output events.
 */
#include "testing/plugin/TestPlugin.h"

#include "base/core/object/Exception.h"
#include "pluginhost/core/PluginAudioContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace standin_plugin {

namespace {

using base::core::String;

// Indexed by modeStep, so the order of the texts fixes which value each one stands for.
const char* const MODE_TEXTS[] = {"Off", "Low", "High"};
const char* const PRESET_HEADER = "vantor-test-preset 1";

// Rounds to the nearest of three steps: 0.2 gives 0, 0.25 gives 1 (halves round away from zero)
// and 0.75 gives 2. The clamp keeps the result a valid index into MODE_TEXTS.
int32_t modeStep(double value) { return std::clamp(static_cast<int32_t>(std::lround(value * 2.0)), 0, 2); }

String gainText(double value)
{
    char text[32];
    // The normalized value covers gains from 0 to 2, so 0.5 reads "1.00x".
    std::snprintf(text, sizeof text, "%.2fx", 2.0 * value);
    return String(text);
}

} // namespace

TestPluginInstance::TestPluginInstance(pluginhost::PluginHost& host, int32_t id, int32_t kind, int32_t inputChannels,
                                       int32_t outputChannels, bool failOpen)
    : ScriptedPluginInstance(host, id, kind), mFailOpen(failOpen)
{
    name = String("Test Gain");
    vendor = String("Vantor Tests");
    // A count of zero adds no bus at all, rather than a bus without channels.
    if (inputChannels > 0)
        inputs.push_back(base::core::makeRef<pluginhost::PluginAudioBus>(String("In"), 0, inputChannels));
    if (outputChannels > 0)
        outputs.push_back(base::core::makeRef<pluginhost::PluginAudioBus>(String("Out"), 0, outputChannels));
}

void TestPluginInstance::open()
{
    if (mFailOpen)
        throw pluginhost::PluginException(String("open refused"));
}

void TestPluginInstance::resume()
{
    if (failResume)
        throw pluginhost::PluginException(String("resume refused"));
}

void TestPluginInstance::buildParameterList()
{
    for (const auto& [index, id, parameterName] :
         {std::tuple{GAIN_INDEX, GAIN_ID, "Gain"}, std::tuple{MODE_INDEX, MODE_ID, "Mode"}})
        addTestParameter(index, id, String(parameterName));
}

void TestPluginInstance::getParameterDisplayForValue(String& text, pluginhost::PluginParameterInfo& info,
                                                     double normalized)
{
    text = info.mIndex == MODE_INDEX ? String(MODE_TEXTS[modeStep(normalized)]) : gainText(normalized);
}

void TestPluginInstance::getParameterDisplay(String& text, pluginhost::PluginParameterInfo& info)
{
    getParameterDisplayForValue(text, info, getParameterValue(info.mIndex, info.mId));
}

double TestPluginInstance::getParameterValue(int32_t index, int32_t)
{
    return index == GAIN_INDEX || index == MODE_INDEX ? mValues[index].load() : 0.0;
}

double TestPluginInstance::getParameterValueFromText(pluginhost::PluginParameterInfo& info, const String& text)
{
    const std::string value = text.toStdString();
    if (info.mIndex == MODE_INDEX) {
        for (int32_t step = 0; step < 3; ++step)
            if (value == MODE_TEXTS[step])
                return step * 0.5;
        throw pluginhost::PluginException(String("Unknown mode ") + text);
    }
    char* end = nullptr;
    const double gain = std::strtod(value.c_str(), &end);
    // No digits consumed means the text is not a number. NaN has to be refused here because
    // std::clamp would let it through.
    if (end == value.c_str() || std::isnan(gain))
        throw pluginhost::PluginException(String("Not a gain: ") + text);
    // Gains beyond the range are pulled in rather than refused: "3" gives 1.0.
    return std::clamp(gain / 2.0, 0.0, 1.0);
}

void TestPluginInstance::setParameter(int32_t index, double value)
{
    if (index == GAIN_INDEX || index == MODE_INDEX)
        mValues[index].store(std::clamp(value, 0.0, 1.0));
}

// Returns 0 without counting the block when there is no audio context; otherwise the scripted
// processStatus is returned.
int32_t TestPluginInstance::process(int32_t frames, bool, bool)
{
    pluginhost::PluginAudioContext* context = getAudioContext();
    if (context == nullptr)
        return 0;
    if (context->mParameterChangeCount != nullptr) {
        // The count is capped by the capacity so that the loop stays inside the change list.
        const int32_t changes = std::min(*context->mParameterChangeCount, context->mParameterChangeCapacity);
        for (int32_t i = 0; i < changes; ++i) {
            const pluginhost::PluginParameterChange change = context->mParameterChanges[i];
            if (change.parameterIndex <= MODE_INDEX)
                mValues[change.parameterIndex].store(std::clamp(static_cast<double>(change.value), 0.0, 1.0));
        }
    }
    // Read once after all changes are applied, so the last gain change in the list holds for the
    // entire block.
    const auto gain = static_cast<float>(2.0 * mValues[GAIN_INDEX].load());
    // Outputs without a matching input are filled with silence: with one input and two outputs,
    // the second output is all zeros.
    const size_t channels = std::min(context->mInputs.size(), context->mOutputs.size());
    for (size_t c = 0; c < context->mOutputs.size(); ++c) {
        float* out = context->mOutputs[c];
        const float* in = c < channels ? context->mInputs[c] : nullptr;
        for (int32_t i = 0; i < frames; ++i)
            out[i] = in != nullptr ? in[i] * gain : 0.0f;
    }
    if (context->mOutputEventCount != nullptr && context->mInputEventCount != nullptr) {
        // The count is written back even when it is zero, replacing whatever the list held before.
        // Once the output list is full, the remaining input events are not echoed.
        int32_t written = 0;
        const int32_t events = std::min(*context->mInputEventCount, context->mInputEventCapacity);
        for (int32_t i = 0; i < events && written < context->mOutputEventCapacity; ++i) {
            const pluginhost::PluginEvent& event = context->mInputEvents[i];
            const uint8_t kind = event.data[0] & 0xF0;
            // The high four bits of the first byte hold the MIDI message type; only note-on (0x90)
            // and note-off (0x80) are echoed.
            if (event.kind != pluginhost::PLUGIN_EVENT_MIDI || (kind != 0x90 && kind != 0x80))
                continue;
            // In MIDI a note-on with velocity 0 means note-off, so it is echoed as one.
            const bool on = kind == 0x90 && event.data[2] != 0;
            pluginhost::PluginEvent echo{};
            echo.kind = on ? pluginhost::PLUGIN_EVENT_NOTE_ON : pluginhost::PLUGIN_EVENT_NOTE_OFF;
            echo.sampleOffset = event.sampleOffset;
            echo.beatPosition = event.beatPosition;
            // The echo packs the channel in bytes 0-1, the key in bytes 2-3 and the velocity as a
            // float in bytes 4-7. The MIDI bytes 0x93, 60, 127 become channel 3, key 60, velocity
            // 1.0. memcpy avoids any alignment demand on the data array.
            const uint16_t channel = event.data[0] & 0x0F;
            const uint16_t key = event.data[1];
            const float velocity = static_cast<float>(event.data[2]) / 127.0f;
            std::memcpy(echo.data, &channel, 2);
            std::memcpy(echo.data + 2, &key, 2);
            std::memcpy(echo.data + 4, &velocity, 4);
            context->mOutputEvents[written++] = echo;
        }
        *context->mOutputEventCount = written;
    }
    // Relaxed order makes this a bare counter: seeing it rise does not order other memory for the
    // reader.
    processed.fetch_add(1, std::memory_order_relaxed);
    return processStatus;
}

void TestPluginInstance::loadPreset(const String& path)
{
    std::ifstream in(path.toStdString());
    std::string header, gain, mode;
    // All three lines are read and their prefixes checked before any value is set, so a file
    // refused here leaves the parameters as they were.
    if (!in || !std::getline(in, header) || header != PRESET_HEADER || !std::getline(in, gain) ||
        !std::getline(in, mode) || gain.rfind("gain=", 0) != 0 || mode.rfind("mode=", 0) != 0)
        throw base::core::IOException(String("Not a test preset: ") + path);
    // Skips the five characters of "gain="; setParameter then clamps the number into range.
    setParameter(GAIN_INDEX, std::strtod(gain.c_str() + 5, nullptr));
    setParameter(MODE_INDEX, std::strtod(mode.c_str() + 5, nullptr));
}

void TestPluginInstance::savePreset(const String& path)
{
    std::ofstream out(path.toStdString(), std::ios::trunc);
    out << PRESET_HEADER << "\ngain=" << mValues[GAIN_INDEX].load() << "\nmode=" << mValues[MODE_INDEX].load() << "\n";
    // Flushing before the check brings errors in the buffered write into the stream state, so they
    // are thrown and not lost in the destructor.
    out.flush();
    if (!out)
        throw base::core::IOException(String("Could not write ") + path);
}

base::core::SmartPtr<pluginhost::PluginInstance> TestPlugin::createInstance(int32_t instanceId, const String& pluginId)
{
    // The cast relies on the plug-in having been made by TestPluginApi::loadPlugin, which passes
    // itself as the api.
    auto& api = static_cast<TestPluginApi&>(mApi);
    // Channel counts and note output are read from the api at this moment, so a test must set them
    // before creating the instance. The id "fail-open" makes open throw, and "fail-resume" does
    // the same for resume.
    auto instance = base::core::makeRef<TestPluginInstance>(mHost, instanceId, api.getKind(), api.inputChannels.load(),
                                                            api.outputChannels.load(), pluginId == "fail-open");
    instance->noteOutput = api.noteOutput.load();
    instance->noteInput = true;
    instance->failResume = pluginId == "fail-resume";
    return instance;
}

// Only the location "missing" is refused here; any other text yields a plug-in.
base::core::SmartPtr<pluginhost::Plugin> TestPluginApi::loadPlugin(pluginhost::PluginHost& host, const String& location)
{
    if (location == "missing")
        throw pluginhost::PluginException(String("Could not load ") + location);
    return base::core::makeRef<TestPlugin>(host, *this, location);
}

} // namespace standin_plugin
