// A change recorder for the tests, at the seam the client link fills: every
// recording as "kind member-id value", every invocation as "call id count"
// (or "sync ..."), with the arguments of the last and of every invocation.
// Model thread.
#pragma once

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/EnumValue.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/object/Object.h"
#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modeltests {

// Turns each change a model object reports into one line of text in entries, so that a test can
// hold a whole run of changes against a list of strings. The attribute overloads go through
// note(), which puts the member id after the kind; recordTarget and recordInvocation write their
// lines themselves. An invocation also fills lastArguments, allArguments and operations, of which
// takeOperationLines reads the last two side by side and then empties them together with entries.
// The changed object is never written, so the same change on two objects of one class leaves two
// equal lines.
class RecordingRecorder final : public ostrel::core::ChangeRecorder {
public:
    void recordBool(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, bool v) override
    {
        note("bool", d, v ? "true" : "false");
    }
    void recordInt32(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, int32_t v) override
    {
        note("int32", d, std::to_string(v));
    }
    void recordInt64(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, int64_t v) override
    {
        note("int64", d, std::to_string(v));
    }
    void recordFloat(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, float v) override
    {
        // std::to_string prints six decimals: 0.5 becomes "0.500000", and 0.0000001 reads as
        // "0.000000".
        note("float", d, std::to_string(v));
    }
    void recordDouble(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, double v) override
    {
        // Six decimals here too, unlike argumentText, whose stream prints an argument of 0.5 as
        // "0.5".
        note("double", d, std::to_string(v));
    }
    void recordString(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                      const base::core::String& v) override
    {
        // The text goes in unquoted, so an empty string leaves a line that ends in the space after
        // the id.
        note("string", d, v.toStdString());
    }
    void recordEnum(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                    ostrel::core::EnumValue* v) override
    {
        note("enum", d, v == nullptr ? "null" : v->getName().toStdString());
    }
    void recordUUID(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, const base::core::UUID&) override
    {
        // The value is left out: for a member id of 7 the line is "uuid 7 ", with the trailing
        // space.
        note("uuid", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<int8_t>&) override
    {
        // The array overloads all write this same line, so neither the element type nor the
        // contents can be told from entries.
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<int16_t>&) override
    {
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<int32_t>&) override
    {
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<int64_t>&) override
    {
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<float>&) override
    {
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<double>&) override
    {
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<bool>&) override
    {
        note("array", d, "");
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d,
                     const std::vector<base::core::String>&) override
    {
        note("array", d, "");
    }
    void recordTarget(ostrel::core::ModelObject*, ostrel::core::OneToOneRelationship*,
                      ostrel::core::ModelObject*) override
    {
        // Neither the relationship nor the target is named, so setting a target and clearing it
        // look alike.
        entries.emplace_back("target");
    }
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments,
                          bool synchronous) override
    {
        // Two arguments to an operation with member id 12 give "call 12 2", or "sync 12 2" when
        // synchronous.
        entries.push_back((synchronous ? "sync " : "call ") + std::to_string(operation->getMemberId()) + " " +
                          std::to_string(arguments.size()));
        lastArguments = arguments;
        // Grows in step with operations: takeOperationLines uses one index for both, so a push to
        // one without the other would pair names with wrong arguments.
        allArguments.push_back(arguments);
        operations.push_back(operation->getName().toStdString());
    }

    std::vector<std::string> entries;
    // Replaced by each invocation, and not emptied by takeOperationLines.
    std::vector<base::core::SmartPtr<base::core::Object>> lastArguments;
    // Every invocation's arguments and operation name, in order.
    std::vector<std::vector<base::core::SmartPtr<base::core::Object>>> allArguments;
    std::vector<std::string> operations;

private:
    // The value comes last, so one with spaces in it still leaves kind and id as the first two
    // words. The definition must not be null.
    void note(const char* kind, ostrel::core::AttributeDefinition* d, const std::string& value)
    {
        entries.push_back(std::string(kind) + " " + std::to_string(d->getMemberId()) + " " + value);
    }
};

} // namespace modeltests
