// Routes the changes and invocations that generated setters and senders
// record to the reduction buffer of the client serving the object. Model
// thread only (the recording setters run there).
#pragma once

#include "ostrel/core/seams/ChangeRecorder.h"

namespace ostrel::core {
class MemberDefinition;
}

namespace ostrel::client {

class Client;

// Holds no pending changes itself: what it records lives in the client's reduction buffer until a
// flush takes it. The client owns its recorder.
class ClientChangeRecorder final : public core::ChangeRecorder {
public:
    // Can be made before login, since the buffer is looked up when a change is recorded and not
    // here.
    explicit ClientChangeRecorder(Client* client) : mClient(client) {}

    // Installs the process-wide lookup (object → its client's recorder) once.
    static void install();

    // The definition must be the typed one for the method, here a BoolAttributeDefinition, as it
    // is cast without a check. For these six scalar kinds a reducible attribute may merge its
    // changes; another one sends each change.
    void recordBool(core::ModelObject* object, core::AttributeDefinition* definition, bool value) override;
    void recordInt32(core::ModelObject* object, core::AttributeDefinition* definition, int32_t value) override;
    void recordInt64(core::ModelObject* object, core::AttributeDefinition* definition, int64_t value) override;
    void recordFloat(core::ModelObject* object, core::AttributeDefinition* definition, float value) override;
    void recordDouble(core::ModelObject* object, core::AttributeDefinition* definition, double value) override;
    void recordString(core::ModelObject* object, core::AttributeDefinition* definition,
                      const base::core::String& value) override;
    // A null value is reported and not sent, because the request can carry only the id of an
    // existing value.
    void recordEnum(core::ModelObject* object, core::AttributeDefinition* definition, core::EnumValue* value) override;
    void recordUUID(core::ModelObject* object, core::AttributeDefinition* definition,
                    const base::core::UUID& value) override;
    // The array overloads send the whole array for each change and never merge, so frequent
    // changes to a large array cost a full copy on the wire each time.
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<int8_t>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<int16_t>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<int32_t>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<int64_t>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<float>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<double>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<bool>& value) override;
    void recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                     const std::vector<base::core::String>& value) override;
    // A null target is valid and clears the pointer on the server, unlike a null enum value.
    void recordTarget(core::ModelObject* object, core::OneToOneRelationship* holder,
                      core::ModelObject* target) override;
    // With synchronous set, this blocks its caller while the manager's loop keeps running, and the
    // answer is discarded. Otherwise the call is queued, and a reducible operation may have its
    // pending arguments replaced by a later call.
    void recordInvocation(core::ModelObject* object, core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments,
                          bool synchronous) override;

private:
    // Appends the never-merged request R {object id, member id, value}.
    template <typename R, typename V>
    void recordOrdered(core::ModelObject* object, core::MemberDefinition* definition, const V& value);

    // Not counted: the client holds this recorder in a unique_ptr, and a counted pointer back
    // would keep the client alive through its own member.
    Client* mClient;
};

} // namespace ostrel::client
