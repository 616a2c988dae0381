// The description of one plug-in parameter, as the instance keeps it in its
// parameter list and as it travels inside a PluginInstanceState.
//
// Stream form: int32 id, int32 index, name, short name, category and unit as
// Strings, the bools read-only, automatable, boolean and integer, int32
// integer minimum and maximum, double default normalized value. A record
// read from a stream belongs to no instance, has list position -1 and is not
// in an edit.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace base::core {
class AbstractInputStream;
class OutputStream;
} // namespace base::core

namespace pluginhost {

class PluginInstance;

class PluginParameterInfo final : public base::core::Object {
public:
    PluginParameterInfo(PluginInstance* instance, int32_t index, int32_t id)
        : mInstance(instance), mIndex(index), mId(id)
    {
    }
    // Throws IOException on a short or malformed record.
    explicit PluginParameterInfo(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;

    PluginInstance* mInstance;
    int32_t mIndex;
    int32_t mListPosition = -1;
    int32_t mId;
    base::core::String mName;
    base::core::String mUnit;
    bool mIsReadOnly = false;
    bool mIsAutomatable = false;
    bool mIsBoolean = false;
    bool mIsInteger = false;
    int32_t mIntMin = 0;
    int32_t mIntMax = 0;
    base::core::String mCategory;
    base::core::String mShortName;
    double mDefaultNormalized = 0.0;
    bool mInEdit = false;
};

} // namespace pluginhost
