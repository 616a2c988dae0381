/*
 * Converts a parameter description to its stream record and back. The constructor and write walk
 * the same thirteen fields in the same order, with no tags between them, so a field added or moved
 * in one must change in the other too.
 */
#include "pluginhost/core/PluginParameterInfo.h"

#include "pluginhost/core/PluginWire.h"

namespace pluginhost {

PluginParameterInfo::PluginParameterInfo(base::core::AbstractInputStream& in)
    : mInstance(nullptr), mIndex(0), mId(in.readInt32())
{
    // Read here, not in the initializer list: mIndex is declared before mId, so it would be
    // initialized first and take the id's bytes.
    mIndex = in.readInt32();
    wire::readString(in, mName);
    wire::readString(in, mShortName);
    wire::readString(in, mCategory);
    wire::readString(in, mUnit);
    mIsReadOnly = in.readBool();
    mIsAutomatable = in.readBool();
    mIsBoolean = in.readBool();
    mIsInteger = in.readBool();
    mIntMin = in.readInt32();
    mIntMax = in.readInt32();
    mDefaultNormalized = in.readDouble();
}

void PluginParameterInfo::write(base::core::OutputStream& out) const
{
    out.writeInt32(mId);
    out.writeInt32(mIndex);
    out.writeString(mName);
    out.writeString(mShortName);
    out.writeString(mCategory);
    out.writeString(mUnit);
    out.writeBool(mIsReadOnly);
    out.writeBool(mIsAutomatable);
    out.writeBool(mIsBoolean);
    out.writeBool(mIsInteger);
    out.writeInt32(mIntMin);
    out.writeInt32(mIntMax);
    out.writeDouble(mDefaultNormalized);
}

} // namespace pluginhost
