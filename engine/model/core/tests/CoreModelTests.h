// What the core model's tests without the link share: members as the
// model's tables give them, for holding a class's member list against a
// table typed from them, a JSON text read as an object of one class or
// refused for a missing member, and a listener that records what an
// object's relationships announce.
#pragma once

#include "engine/model/core/tests/model/TestModel.h"

#include "testing/peer/Documents.h"

#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/Type.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zrv::core_test {

// A member: key, id, kind (an attribute's type, or a relationship's
// cardinality, reference kind and target) and optional flag.
struct Row {
    std::string key;
    int32_t id;
    std::string kind;
    bool optional;

    bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.key << " " << row.id << " " << row.kind << (row.optional ? " optional" : "");
}

inline Row rowOf(const ostrel::core::MemberDefinition* member)
{
    auto* property = dynamic_cast<const ostrel::core::PropertyDefinition*>(member);
    if (property == nullptr)
        return {member->getName().toStdString(), member->getMemberId(), "operation", false};
    std::string kind;
    if (auto* rel = dynamic_cast<const ostrel::core::RelationshipDefinition*>(property)) {
        const bool movable = dynamic_cast<const ostrel::core::MovableOneToOneRelationshipDefinition*>(rel) != nullptr;
        kind = std::string(movable             ? "movable "
                           : rel->isOneToOne() ? "one "
                                               : "many ") +
               rel->getReferenceKind()->toStdString() + " " + rel->getTargetClass()->getName().toStdString();
    } else if (auto* e = dynamic_cast<const ostrel::core::EnumAttributeDefinition*>(property)) {
        kind = e->getEnumDefinition()->getQualifiedName().toStdString();
    } else if (dynamic_cast<const ostrel::core::UUIDAttributeDefinition*>(property) != nullptr) {
        kind = "uuid";
    } else {
        // A primitive attribute's type reads "value<kind>".
        kind = property->getType()->toString().toStdString();
        if (kind.starts_with("value<") && kind.ends_with(">"))
            kind = kind.substr(6, kind.size() - 7);
    }
    return {member->getName().toStdString(), member->getMemberId(), kind, property->isOptional()};
}

// The members a class adds after those of its superclass.
inline std::vector<Row> ownRows(const ostrel::core::ClassDefinition* cls)
{
    const size_t inherited = cls->getSuperclass()->getMembers().size();
    std::vector<Row> rows;
    const auto& members = cls->getMembers();
    for (size_t i = inherited; i < members.size(); ++i)
        rows.push_back(rowOf(members[i].get()));
    return rows;
}

inline std::vector<Row> allRows(const ostrel::core::ClassDefinition* cls)
{
    std::vector<Row> rows;
    for (const auto& member : cls->getMembers())
        rows.push_back(rowOf(member.get()));
    return rows;
}

// The object the JSON text describes, read with the test model; null, and a
// failed expectation, when reading fails or makes no T.
template <typename T>
base::core::SmartPtr<T> readAs(const std::string& text)
{
    base::core::SmartPtr<ostrel::core::ModelObject> object;
    try {
        object = standin::readJSON(text, testModel());
    } catch (const base::core::Exception& e) {
        ADD_FAILURE() << e.getMessage().toStdString();
        return nullptr;
    }
    const base::core::SmartPtr<T> typed(dynamic_cast<T*>(object.get()));
    EXPECT_NE(typed, nullptr) << "read as " << object->getClassDefinition()->getQualifiedName().toStdString();
    return typed;
}

// The JSON text is refused for a missing required member, with message in
// the exception's text.
inline void expectMissingMember(const std::string& text, const std::string& message)
{
    try {
        standin::readJSON(text, testModel());
        ADD_FAILURE() << "read";
    } catch (const ostrel::core::MissingPropertyException& e) {
        EXPECT_NE(e.getMessage().toStdString().find(message), std::string::npos) << e.getMessage().toStdString();
    }
}

// Each class is abstract, and asking it for an instance stops the engine.
inline void expectNoInstances(const std::vector<ostrel::core::ClassDefinition*>& classes)
{
    for (ostrel::core::ClassDefinition* cls : classes) {
        SCOPED_TRACE(cls->getQualifiedName().toStdString());
        EXPECT_TRUE(cls->isAbstract());
        EXPECT_DEATH(cls->createInstance(), "Illegal state: Cannot allocate an instance of a class that is abstract");
    }
}

// Records what the relationships of one object announce.
class Announcements final : public ostrel::core::ModelChangeListener {
public:
    void oneToOneChanging(ostrel::core::Relationship*, ostrel::core::ModelObject* target, bool deleted) override
    {
        changes.push_back({target, deleted});
    }
    void itemInserting(ostrel::core::Relationship*, ostrel::core::ModelObject*, int32_t) override { ++inserts; }
    void itemRemoving(ostrel::core::Relationship*, ostrel::core::ModelObject*, int32_t, bool deleted) override
    {
        removals.push_back(deleted);
    }
    void allItemsRemoving(ostrel::core::Relationship*) override { ++clears; }

    std::vector<std::pair<ostrel::core::ModelObject*, bool>> changes;
    std::vector<bool> removals;
    int inserts = 0;
    int clears = 0;
};

// Adds the listener to the object for the scope.
class Listening {
public:
    Listening(ostrel::core::ModelObject* object, Announcements& listener) : mObject(object), mListener(listener)
    {
        mObject->addChangeListener(&mListener);
    }
    ~Listening() { mObject->removeChangeListener(&mListener); }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    ostrel::core::ModelObject* mObject;
    Announcements& mListener;
};

} // namespace zrv::core_test
