// What the engine mirrors of one plug-in instance apart from its buses: the
// parameters with their values and display texts, the values of parameters
// outside the list, the program names, the MIDI key names and two flags.
// Immutable once built, so any thread may share it.
//
// Wire form: int32 N, N x {double value, String text, parameter info}; bool
// not-automatable values present, [int32 M, M x {int32 index, float value}];
// int32 P, P program names; bool key names present, [2048 Strings, channel 0
// keys 0..127 first, an absent name as the empty String]; bool MPE; bool note
// expressions. An instance with nothing writes 12 bytes.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginParameterInfo.h"

#include <array>
#include <cstdint>
#include <vector>

namespace base::core {
class AbstractInputStream;
class OutputStream;
} // namespace base::core

namespace pluginhost {

class PluginInstance;

class PluginParameterState final : public base::core::Object {
public:
    PluginParameterState(double value, const base::core::String& text, base::core::SmartPtr<PluginParameterInfo> info)
        : mValue(value), mText(text), mInfo(std::move(info))
    {
    }

    const double mValue;
    const base::core::String mText;
    const base::core::SmartPtr<PluginParameterInfo> mInfo;
};

class NotAutomatableParameterValues final : public base::core::Object {
public:
    struct Value {
        int32_t parameterIndex; // the plug-in's own index, not a list position
        float value;
        bool operator==(const Value&) const = default;
    };

    NotAutomatableParameterValues() = default;
    explicit NotAutomatableParameterValues(std::vector<Value> values) : mValues(std::move(values)) {}

    std::vector<Value> mValues;
};

class Program final : public base::core::Object {
public:
    explicit Program(const base::core::String& name) : mName(name) {}
    const base::core::String mName;
};

class PluginInstanceState final : public base::core::Object {
public:
    static constexpr int32_t CHANNELS = 16;
    static constexpr int32_t KEYS = 128;
    static constexpr int32_t KEY_NAMES = CHANNELS * KEYS;

    // Empty: no parameters, programs or key names.
    PluginInstanceState() = default;
    // Host main thread. Reads the instance with its notifications suppressed.
    explicit PluginInstanceState(PluginInstance& instance);
    // Throws IOException on a short or malformed body, or a count beyond
    // its limit (parameters: wire::MAXIMUM_PARAMETERS).
    explicit PluginInstanceState(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;

    // The name of a key, empty when it has none.
    const base::core::String& getKeyName(int32_t channel, int32_t key) const { return mKeyNames[channel * KEYS + key]; }

    std::vector<base::core::SmartPtr<PluginParameterState>> mParameters;
    base::core::SmartPtr<NotAutomatableParameterValues> mNotAutomatableValues;
    std::vector<base::core::SmartPtr<Program>> mPrograms;
    std::array<base::core::String, KEY_NAMES> mKeyNames;
    bool mHasKeyNames = false;
    bool mSupportsMpe = false;
    bool mSupportsNoteExpressions = false;
};

} // namespace pluginhost
