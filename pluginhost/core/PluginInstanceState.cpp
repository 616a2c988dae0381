/*
 * Takes a snapshot of a plug-in instance and carries it through a stream. One constructor queries
 * the live instance, the other rebuilds the same members from the bytes that write produces.
 * Fields carry no tags, so write and the stream constructor must keep the same order and types.
 */
#include "pluginhost/core/PluginInstanceState.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "pluginhost/core/PluginInstance.h"
#include "pluginhost/core/PluginWire.h"

namespace pluginhost {

PluginInstanceState::PluginInstanceState(PluginInstance& instance)
{
    // The earlier setting is kept, so a caller that had already suppressed notifications still has
    // them suppressed afterwards.
    const bool suppressed = instance.areNotificationsSuppressed();
    instance.setNotificationsSuppressed(true);
    // The destructor runs after the last query and also when a query throws.
    struct Restore {
        PluginInstance& instance;
        bool suppressed;
        ~Restore() { instance.setNotificationsSuppressed(suppressed); }
    } restore{instance, suppressed};

    mParameters.reserve(instance.getParameters().size());
    for (const auto& info : instance.getParameters()) {
        base::core::String text;
        instance.getParameterDisplay(text, *info);
        const double value = instance.getParameterValue(info->mIndex, info->mId);
        // Entries follow the instance's parameter list, so an index here is the position that
        // parameter notifications carry.
        mParameters.push_back(base::core::makeRef<PluginParameterState>(value, text, info));
    }
    mNotAutomatableValues = instance.getNotAutomatableParameterValues();
    const int32_t programs = instance.getProgramCount();
    for (int32_t i = 0; i < programs; ++i) {
        base::core::String name;
        instance.getProgramName(name, i);
        mPrograms.push_back(base::core::makeRef<Program>(name));
    }
    for (int32_t channel = 0; channel < CHANNELS; ++channel)
        for (int32_t key = 0; key < KEYS; ++key) {
            base::core::String name;
            instance.getMidiKeyName(name, channel, key);
            if (!name.isEmpty()) {
                // Channel 2, key 60 lands in slot 2 * 128 + 60 = 316. One non-empty name is enough
                // to make write send the whole table.
                mKeyNames[channel * KEYS + key] = name;
                mHasKeyNames = true;
            }
        }
    mSupportsMpe = instance.supportsMpe();
    mSupportsNoteExpressions = instance.supportsNoteExpressions();
}

PluginInstanceState::PluginInstanceState(base::core::AbstractInputStream& in)
{
    wire::readEach(in, wire::MAXIMUM_PARAMETERS, "parameter count", [&] {
        // Value and text go into locals first because the evaluation order of function arguments
        // is unspecified.
        const double value = in.readDouble();
        const base::core::String text = wire::readString(in);
        auto info = base::core::makeRef<PluginParameterInfo>(in);
        mParameters.push_back(base::core::makeRef<PluginParameterState>(value, text, std::move(info)));
    });
    // False leaves the pointer null, which stays distinct from a present list with a count of
    // zero.
    if (in.readBool()) {
        auto values = base::core::makeRef<NotAutomatableParameterValues>();
        wire::readEach(in, wire::UNLIMITED, "not-automatable value count", [&] {
            const int32_t index = in.readInt32();
            values->mValues.push_back({index, in.readFloat()});
        });
        mNotAutomatableValues = std::move(values);
    }
    wire::readEach(in, wire::UNLIMITED, "program count",
                   [&] { mPrograms.push_back(base::core::makeRef<Program>(wire::readString(in))); });
    mHasKeyNames = in.readBool();
    if (mHasKeyNames)
        for (auto& name : mKeyNames)
            wire::readString(in, name);
    mSupportsMpe = in.readBool();
    mSupportsNoteExpressions = in.readBool();
}

void PluginInstanceState::write(base::core::OutputStream& out) const
{
    wire::writeEach(out, mParameters, [&](const auto& parameter) {
        out.writeDouble(parameter->mValue);
        out.writeString(parameter->mText);
        parameter->mInfo->write(out);
    });
    out.writeBool(static_cast<bool>(mNotAutomatableValues));
    if (mNotAutomatableValues)
        wire::writeEach(out, mNotAutomatableValues->mValues, [&](const auto& value) {
            out.writeInt32(value.parameterIndex);
            out.writeFloat(value.value);
        });
    wire::writeEach(out, mPrograms, [&](const auto& program) { out.writeString(program->mName); });
    out.writeBool(mHasKeyNames);
    // Empty names are written too, since a name's place in the sequence is all that tells its
    // channel and key.
    if (mHasKeyNames)
        for (const auto& name : mKeyNames)
            out.writeString(name);
    out.writeBool(mSupportsMpe);
    out.writeBool(mSupportsNoteExpressions);
}

} // namespace pluginhost
