/*
 * Turns VST 3 result codes into text for logs and exceptions. A linear search over one constant
 * table gives the name, and the three text builders call that search and supply their own wording
 * when it returns null. The names are string literals, so a returned pointer stays valid for the
 * whole run and nobody frees it.
 */
#include "pluginhost/vst3/Vst3Results.h"

#include "base/core/system/Report.h"

#include <cstdio>

namespace pluginhost {

namespace {

struct ResultName {
    vst3::tresult code;
    const char* name;
};

// kResultTrue has the same value as kResultOk, 0, so it needs no row and reads as "kResultOk".
constexpr ResultName kResultNames[] = {
    {vst3::kResultOk, "kResultOk"},
    {vst3::kResultFalse, "kResultFalse"},
    {vst3::kNotImplemented, "kNotImplemented"},
    {vst3::kNoInterface, "kNoInterface"},
    {vst3::kInternalError, "kInternalError"},
    {vst3::kNotInitialized, "kNotInitialized"},
    {vst3::kOutOfMemory, "kOutOfMemory"},
    {vst3::kInvalidArgument, "kInvalidArgument"},
};

// The adapter's source, named in error texts.
constexpr const char* kAdapterSource = "pluginhost/vst3/Vst3PluginInstance";

} // namespace

const char* vst3ResultName(vst3::tresult code)
{
    for (const ResultName& entry : kResultNames)
        if (entry.code == code)
            return entry.name;
    return nullptr;
}

void resultCodeName(base::core::String& text, vst3::tresult code)
{
    // With code 3 the text "x: " becomes "x: kNotImplemented"; with 7, which has no row, it
    // becomes "x: Error code 7".
    const char* name = vst3ResultName(code);
    text = text + (name != nullptr ? base::core::String(name)
                                   : base::core::String("Error code ") + base::core::String::valueOf(code));
}

base::core::String resultCodeError(const char* operation, vst3::tresult code, int32_t line)
{
    if (code == vst3::kResultOk)
        return {};
    const char* name = vst3ResultName(code);
    // The number stands beside the name, so a code outside the table can still be identified.
    return base::core::String(operation) + base::core::String(" returned error code: ") +
           base::core::String::valueOf(code) + base::core::String(" (") +
           base::core::String(name != nullptr ? name : "Unknown result!") + base::core::String(")\n in ") +
           base::core::String(kAdapterSource) + base::core::String(" : ") + base::core::String::valueOf(line);
}

void logUnexpectedResult(vst3::tresult code, const char* location)
{
    if (code == vst3::kResultOk)
        return;
    const char* name = vst3ResultName(code);
    base::core::report(base::core::String("Unexpected result in location ") + base::core::String(location) +
                       base::core::String(name != nullptr ? name : "unknown result"));
}

} // namespace pluginhost
