// Names of VST 3 result codes in logs and exception texts: one table of the
// Linux values (Vst3Base.h), used by the three functions below.
#pragma once

#include "base/core/text/String.h"
#include "pluginhost/vst3/abi/Vst3Base.h"

namespace pluginhost {

// The code's name, or null for a code outside the table.
const char* vst3ResultName(vst3::tresult code);
// Appends the name, or "Error code " and the decimal value.
void resultCodeName(base::core::String& text, vst3::tresult code);
// Empty for kResultOk; otherwise "<operation> returned error code: <code>
// (<name>)\n in <file> : <line>" (an unknown code is "Unknown result!"). The
// operation text carries its own quotes.
base::core::String resultCodeError(const char* operation, vst3::tresult code, int32_t line);
// Nothing for kResultOk; otherwise one error-stream line "Unexpected result
// in location <location><name>" (an unknown code is "unknown result").
void logUnexpectedResult(vst3::tresult code, const char* location);

} // namespace pluginhost
