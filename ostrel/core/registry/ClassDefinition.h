// The definition of one model class: its id and keys, its superclass chain,
// its member tables, instance creation, and the drivers that read, write,
// clone and check objects by walking the class's properties.
//
// Every class definition holds its own copies of the inherited member
// definitions, so its member lists begin with those of the root class.
// Definitions are built once at start-up and read without locks from any
// thread afterwards. Reading, writing, cloning and checking run on the thread
// that owns the objects' model.
#pragma once

#include "ostrel/core/registry/Definition.h"
#include "ostrel/core/registry/ModelKeys.h"

#include "base/core/object/Object.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace ostrel::io {
class ObjectInput;
class ObjectOutput;
class SerializationFormat;
class TypeIdentifier;
} // namespace ostrel::io

namespace ostrel::core {

class AttributeDefinition;
class ClassType;
class CloneInformation;
struct CompactReadPlan;
struct CompactWritePlan;
class Expression;
class MemberDefinition;
class ModelObject;
class OperationDefinition;
class PropertyDefinition;
class ReadInfo;
class ReadOptions;
class RelationshipDefinition;
class WriteInfo;
class WriteOptions;

class ClassDefinition : public DefinitionWithType {
public:
    ClassDefinition(const base::core::String& name, int32_t classId);
    ~ClassDefinition() override;

    ModuleDefinition* getModule() const override { return mModule; }
    base::core::SmartPtr<Type> getType() const override;

    virtual bool isAbstract() const { return false; }
    virtual bool hasDefaultConstructor() const { return false; }
    // A fully built instance. Here a broken contract: only classes with a
    // default constructor override it.
    virtual void newInstance(base::core::SmartPtr<ModelObject>& out);
    // A new, empty instance with reference count 0 whose relationships are
    // not bound yet: the allocation step of makeInstance. Here a broken
    // contract (the class is abstract).
    virtual ModelObject* createInstance();
    // make<T> for the class's engine class: createInstance, held counted and
    // with its relationships bound.
    base::core::SmartPtr<ModelObject> makeInstance();
    // makeInstance for a caller that knows the engine class: null when the
    // class makes no T.
    template <typename T>
    base::core::SmartPtr<T> makeInstanceAs()
    {
        const base::core::SmartPtr<ModelObject> made = makeInstance();
        return base::core::SmartPtr<T>(dynamic_cast<T*>(made.get()));
    }
    // Not implemented: reports a failed assertion.
    virtual void lookUp(base::core::String name);

    // Registers a member (see the member order in the header comment).
    void addMember(MemberDefinition* member);
    MemberDefinition* findMember(const base::core::String& name) const;
    MemberDefinition* findMemberById(int32_t memberId) const;
    // The property with the member id; null for an operation id.
    PropertyDefinition* findPropertyById(int32_t memberId) const;
    // The property with the name; null for an operation's name.
    PropertyDefinition* findProperty(const base::core::String& name) const;
    // True when other is this class or one of its superclasses.
    bool isSubclassOf(const ClassDefinition* other) const;

    int32_t getClassId() const { return mClassId; }
    // Null until the class is added to its module.
    const base::core::String& getQualifiedName() const { return mQualifiedName; }
    const ClassKey& getKey() const { return mKey; }
    ClassDefinition* getSuperclass() const { return mSuperclass; }
    const std::vector<ClassDefinition*>& getSubclasses() const { return mSubclasses; }
    const std::vector<base::core::SmartPtr<MemberDefinition>>& getMembers() const { return mMembers; }
    const std::vector<PropertyDefinition*>& getProperties() const { return mProperties; }
    const std::vector<AttributeDefinition*>& getAttributes() const { return mAttributes; }
    const std::vector<RelationshipDefinition*>& getRelationships() const { return mRelationships; }
    const std::vector<RelationshipDefinition*>& getContainmentRelationships() const
    {
        return mContainmentRelationships;
    }
    const std::vector<OperationDefinition*>& getOperations() const { return mOperations; }
    const std::vector<base::core::SmartPtr<Expression>>& getInvariants() const { return mInvariants; }

    // Reads one object of this class or of a subclass, then announces the
    // new tree's attachments. On an exception out is null.
    void readObject(base::core::SmartPtr<ModelObject>& out, io::ObjectInput* input, ReadOptions* options);
    // Reads the compact binary form with this class's model and the read
    // options. Data that ends early or holds a String that is not text
    // raises SerializationException.
    void readObjectFromBytes(base::core::SmartPtr<ModelObject>& out, const std::vector<uint8_t>& bytes,
                             ReadOptions* options);
    // Reads from the bytes through the format. An IOException (data that
    // ends early) passes to the caller.
    void readObjectFromBytes(base::core::SmartPtr<ModelObject>& out, const std::vector<uint8_t>& bytes,
                             io::SerializationFormat* format, ReadOptions* options);
    void readObjectFromFile(base::core::SmartPtr<ModelObject>& out, const base::core::String& path,
                            io::SerializationFormat* format, ReadOptions* options);
    // Reads an object slot's inline object: the class header, which must name
    // this class or a subclass that is not abstract, then the body, sharing
    // the read's bookkeeping. On an exception out is null.
    void readInlineObject(base::core::SmartPtr<ModelObject>& out, io::ObjectInput* input, ReadOptions* options,
                          ReadInfo* info);
    // readInlineObject through an input of type Input: io::ObjectInput, or
    // CompactBinaryObjectInput, read without virtual calls.
    template <typename Input>
    void readInlineObjectIn(base::core::SmartPtr<ModelObject>& out, Input* input, ReadOptions* options, ReadInfo* info);
    // Reads an object value that no property takes, keeping the numbering of
    // back references intact (see ClassDefinition.cpp).
    static void skipValue(const io::TypeIdentifier* type, io::ObjectInput* input, ReadOptions* options, ReadInfo* info,
                          Model* model);

    // The compact reader's plan of this class under the selection of
    // ReadOptions::DEFAULT: made by the first read that asks and kept while
    // the definition lives. Any thread.
    const CompactReadPlan* getCompactReadPlan();
    // The compact writer's plan of this class under WriteOptions::DEFAULT
    // or ALL_PROPERTIES (null under other options): made by the first write
    // that asks and kept while the definition lives. Any thread.
    const CompactWritePlan* getCompactWritePlan(const WriteOptions* options) const;
    // Writes the object in full; it takes the next write id.
    void writeObject(ModelObject* object, WriteOptions* options, io::ObjectOutput* output, WriteInfo* info);
    // Deep-copies one object; context is the root of the copy.
    void cloneObject(base::core::SmartPtr<ModelObject>& out, ModelObject* source, CloneInformation* info,
                     ModelObject* context);
    // Raises InvariantFailedException or InvariantCouldNotBeEvaluatedException.
    void checkInvariants(ModelObject* object);

    // Called by ModuleDefinition::addClass.
    void setModule(ModuleDefinition* module, const base::core::String& qualifiedName);

protected:
    // Sets the superclass and appends this class to its subclasses.
    void setSuperclass(ClassDefinition* superclass);

    int32_t mClassId;
    base::core::String mQualifiedName;
    // Not owning.
    ClassDefinition* mSuperclass = nullptr;
    std::vector<ClassDefinition*> mSubclasses;
    std::vector<base::core::SmartPtr<MemberDefinition>> mMembers;
    std::map<base::core::String, MemberDefinition*> mMembersByName;
    std::map<int32_t, MemberDefinition*> mMembersById;
    // The members of mMembersById that are properties, and those of
    // mMembersByName, cast once when added (a read looks one up per value).
    std::unordered_map<int32_t, PropertyDefinition*> mPropertiesById;
    std::map<base::core::String, PropertyDefinition*> mPropertiesByName;
    // The typed lists hold plain pointers; mMembers holds the references.
    std::vector<PropertyDefinition*> mProperties;
    std::vector<AttributeDefinition*> mAttributes;
    std::vector<RelationshipDefinition*> mRelationships;
    std::vector<RelationshipDefinition*> mContainmentRelationships;
    std::vector<OperationDefinition*> mOperations;
    std::vector<base::core::SmartPtr<Expression>> mInvariants;
    // Not owning.
    ModuleDefinition* mModule = nullptr;
    // Points back to this definition without a reference.
    base::core::SmartPtr<ClassType> mType;
    ClassKey mKey;

private:
    // Under DEFAULT and ALL_PROPERTIES; published once, freed with the
    // definition.
    mutable std::atomic<const CompactWritePlan*> mCompactWritePlans[2] = {};
    // Published once, freed with the definition.
    std::atomic<const CompactReadPlan*> mCompactReadPlan{nullptr};

    void readBody(base::core::SmartPtr<ModelObject>& out, io::ObjectInput* input, ReadOptions* options, ReadInfo* info);
    template <typename Input>
    void readBodyIn(base::core::SmartPtr<ModelObject>& out, Input* input, ReadOptions* options, ReadInfo* info);
    static void skipUnknownObject(io::ObjectInput* input, ReadOptions* options, ReadInfo* info, Model* model);
};

} // namespace ostrel::core
