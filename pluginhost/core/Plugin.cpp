/*
 * Derives a plug-in file's short name, serialises plug-in descriptions and turns raw character
 * buffers from plug-ins into strings. The write methods fix a byte order that readers depend on:
 * the base part comes first and the VST 2 fields follow it.
 */
#include "pluginhost/core/Plugin.h"

#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"

#include <cstring>
#include <utility>

namespace pluginhost {

base::core::String Plugin::getFileName() const
{
    // Scans from the end, so "/vst/Echo.so" stops at index 4 and gives "Echo.so". A trailing
    // separator gives an empty name; an empty location skips the loop and is returned as it is.
    for (int32_t i = mLocation.length() - 1; i >= 0; --i) {
        const char32_t c = mLocation.charAt(i);
        if (c == U'/' || c == U'\\')
            return mLocation.substring(i + 1);
    }
    return mLocation;
}

PluginMetadata::PluginMetadata(const base::core::String& vendor, const base::core::String& name, PluginApi* api,
                               const base::core::String& id, const base::core::String& version,
                               const base::core::String& category, std::vector<int32_t> types)
    : mVendor(vendor), mName(name), mApi(api), mId(id), mVersion(version), mCategory(category), mTypes(std::move(types))
{
    // Tests the member, not the parameter, which has been moved from by now.
    if (mTypes.empty())
        mTypes.push_back(PLUGIN_TYPE_EFFECT);
}

// The API pointer is left out, as it means nothing outside this process.
void PluginMetadata::write(base::core::OutputStream& out) const
{
    out.writeString(mVendor);
    out.writeString(mName);
    out.writeString(mId);
    out.writeString(mVersion);
    out.writeString(mCategory);
    // The count goes before the types so that a reader knows how many follow.
    out.writeInt32(static_cast<int32_t>(mTypes.size()));
    for (const int32_t type : mTypes)
        out.writeInt32(type);
}

Vst2PluginMetadata::Vst2PluginMetadata(const base::core::String& vendor, const base::core::String& name, PluginApi* api,
                                       const base::core::String& id, const base::core::String& version,
                                       const base::core::String& category, std::vector<int32_t> types,
                                       int32_t inputCount, int32_t outputCount, bool supportsDpiScaling)
    : PluginMetadata(vendor, name, api, id, version, category, std::move(types)),
      mInputCount(inputCount),
      mOutputCount(outputCount),
      mSupportsDpiScaling(supportsDpiScaling)
{
}

void Vst2PluginMetadata::write(base::core::OutputStream& out) const
{
    PluginMetadata::write(out);
    out.writeInt32(mInputCount);
    out.writeInt32(mOutputCount);
    out.writeBool(mSupportsDpiScaling);
}

base::core::String decodePluginText(const char* buffer, size_t maxLength)
{
    if (buffer == nullptr)
        return base::core::String();
    // Bounded, so a buffer filled to maxLength without a terminating 0 isn't read past its end.
    const size_t length = strnlen(buffer, maxLength);
    // UTF-8 goes first because Latin-1 would accept its bytes too and garble them. The bytes 43 61
    // 66 E9 aren't valid UTF-8, so the second attempt reads them as "Café".
    try {
        return base::core::String(buffer, length, base::core::TextEncoding::utf8());
    } catch (const base::core::IOException&) {
    }
    try {
        return base::core::String(buffer, length, base::core::TextEncoding::latin1());
    } catch (const base::core::IOException&) {
    }
    return base::core::String();
}

} // namespace pluginhost
