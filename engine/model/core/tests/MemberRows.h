// Members as the model's tables give them, for holding a class's member list
// against a table typed from them: key, id, kind (an attribute's type, or a
// relationship's cardinality, reference kind and target) and optional flag.
#pragma once

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/Type.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace modeltests {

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

} // namespace modeltests
