// The invocations a RecordingRecorder caught, as "name(arguments)" lines
// for golden lists: numbers as the stream prints them, enumeration values by
// name, strings quoted, other objects "obj", null "null". Model thread.
#pragma once

#include "engine/model/tests/RecordingRecorder.h"

#include "ostrel/core/registry/EnumValue.h"

#include "base/core/object/Boxed.h"
#include "base/core/text/String.h"

#include <sstream>
#include <string>
#include <vector>

namespace modeltests {

inline std::string argumentText(const base::core::SmartPtr<base::core::Object>& o)
{
    if (!o)
        return "null";
    if (auto* number = dynamic_cast<base::core::Number*>(o.get())) {
        std::ostringstream out;
        out << number->doubleValue();
        return out.str();
    }
    if (auto* value = dynamic_cast<ostrel::core::EnumValue*>(o.get()))
        return value->getName().toStdString();
    if (auto* text = dynamic_cast<base::core::Value<base::core::String>*>(o.get()))
        return "'" + text->getValue().toStdString() + "'";
    return "obj";
}

// The invocations since the last call; the recorder is emptied.
inline std::vector<std::string> takeOperationLines(RecordingRecorder& recorder)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < recorder.operations.size(); ++i) {
        std::string line = recorder.operations[i] + "(";
        const auto& arguments = recorder.allArguments[i];
        for (size_t k = 0; k < arguments.size(); ++k)
            line += (k ? "," : "") + argumentText(arguments[k]);
        out.push_back(line + ")");
    }
    recorder.entries.clear();
    recorder.allArguments.clear();
    recorder.operations.clear();
    return out;
}

} // namespace modeltests
