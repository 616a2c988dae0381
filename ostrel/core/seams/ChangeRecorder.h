// The seam between generated model classes and the client link: engine-side
// changes and operation invocations go to the recorder of the client that
// serves the object. An object no client serves has no recorder; its
// recording setters then only store and its senders do nothing.
//
// The lookup is process-wide, installed once by the client link before any
// model runs; it is read on the model's thread without a lock.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {

class AttributeDefinition;
class EnumValue;
class ModelObject;
class OneToOneRelationship;
class OperationDefinition;

class ChangeRecorder {
public:
    virtual ~ChangeRecorder();

    virtual void recordBool(ModelObject* object, AttributeDefinition* definition, bool value) = 0;
    virtual void recordInt32(ModelObject* object, AttributeDefinition* definition, int32_t value) = 0;
    virtual void recordInt64(ModelObject* object, AttributeDefinition* definition, int64_t value) = 0;
    virtual void recordFloat(ModelObject* object, AttributeDefinition* definition, float value) = 0;
    virtual void recordDouble(ModelObject* object, AttributeDefinition* definition, double value) = 0;
    virtual void recordString(ModelObject* object, AttributeDefinition* definition,
                              const base::core::String& value) = 0;
    virtual void recordEnum(ModelObject* object, AttributeDefinition* definition, EnumValue* value) = 0;
    virtual void recordUUID(ModelObject* object, AttributeDefinition* definition, const base::core::UUID& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition,
                             const std::vector<int8_t>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition,
                             const std::vector<int16_t>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition,
                             const std::vector<int32_t>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition,
                             const std::vector<int64_t>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition, const std::vector<float>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition,
                             const std::vector<double>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition, const std::vector<bool>& value) = 0;
    virtual void recordArray(ModelObject* object, AttributeDefinition* definition,
                             const std::vector<base::core::String>& value) = 0;
    // A one-to-one's new target; the held target changes when the user
    // interface applies it.
    virtual void recordTarget(ModelObject* object, OneToOneRelationship* holder, ModelObject* target) = 0;
    // An invocation of an operation sent by the engine, its arguments boxed
    // in parameter order (null for a null object). A synchronous one waits
    // for the answer.
    virtual void recordInvocation(ModelObject* object, OperationDefinition* operation,
                                  const std::vector<base::core::SmartPtr<base::core::Object>>& arguments,
                                  bool synchronous) = 0;
};

// Answers the recorder serving the object, or null.
using ChangeRecorderLookup = ChangeRecorder* (*)(ModelObject* object);

// Installs the lookup (null: no object is served).
void setChangeRecorderLookup(ChangeRecorderLookup lookup);
ChangeRecorder* findChangeRecorder(ModelObject* object);

} // namespace ostrel::core
