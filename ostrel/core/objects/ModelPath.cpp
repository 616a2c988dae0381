#include "ostrel/core/objects/ModelPath.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Immortal.h"
#include "ostrel/core/registry/MemberDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;

bool ModelPath::equals(const ModelPath* other) const
{
    return other && (other == this || toString(true).equals(other->toString(true)));
}

String ModelPath::toString(bool useMemberIds) const
{
    try {
        const SmartPtr<base::core::StringOutputStream> out(new base::core::StringOutputStream());
        write(out.get(), useMemberIds);
        return out->toString();
    } catch (const base::core::IOException& e) {
        BASE_ILLEGAL_STATE(e.getMessage());
    }
}

// ---- root -----------------------------------------------------------------

namespace {
constinit Immortal<RootPath> gRootPath;
} // namespace

RootPath* RootPath::instance() { return gRootPath.get(); }

SmartPtr<ModelElement> RootPath::resolve(ModelObject* root) const { return SmartPtr<ModelElement>(root); }

// ---- members --------------------------------------------------------------

MemberPath::MemberPath(ModelPath* parent, MemberDefinition* member) : mParent(parent), mMemberDefinition(member) {}

MemberPath::~MemberPath() = default;

void MemberPath::writeMember(base::core::OutputStream* out, bool useMemberIds) const
{
    mParent->write(out, useMemberIds);
    if (mParent.get() != RootPath::instance())
        out->print(U'/');
    const int32_t id = mMemberDefinition->getMemberId();
    if (useMemberIds && id != 0)
        out->print(String::valueOf(id));
    else
        out->print(mMemberDefinition->getName());
}

void MemberPath::write(base::core::OutputStream* out, bool useMemberIds) const { writeMember(out, useMemberIds); }

SmartPtr<ModelElement> MemberPath::resolveMember(ModelObject* root) const
{
    const SmartPtr<ModelElement> parent = mParent->resolve(root);
    auto* object = dynamic_cast<ModelObject*>(parent.get());
    // The member's accessors may only be applied to objects of its class.
    if (!object || !object->isInstanceOf(mMemberDefinition->getOwnerClass()))
        return nullptr;
    SmartPtr<Member> member;
    mMemberDefinition->createMember(member, object);
    return member;
}

SmartPtr<ModelElement> MemberPath::resolve(ModelObject* root) const
{
    SmartPtr<ModelElement> member = resolveMember(root);
    if (auto* oneToOne = dynamic_cast<OneToOneRelationship*>(member.get()))
        return SmartPtr<ModelElement>(oneToOne->getTarget());
    return member;
}

IndexedMemberPath::IndexedMemberPath(ModelPath* parent, MemberDefinition* member, uint64_t index)
    : MemberPath(parent, member), mIndex(index)
{
}

void IndexedMemberPath::write(base::core::OutputStream* out, bool useMemberIds) const
{
    writeMember(out, useMemberIds);
    base::core::StringBuilder b;
    b.append(U'#').append(mIndex, 10);
    out->print(b);
}

SmartPtr<ModelElement> IndexedMemberPath::resolve(ModelObject* root) const
{
    const SmartPtr<ModelElement> member = resolveMember(root);
    if (!member)
        return nullptr;
    const auto* relationship = dynamic_cast<const Relationship*>(member.get());
    const uint64_t count =
        relationship ? relationship->getRelationshipDefinition()->getCount(relationship->getOwner()) : 0;
    if (mIndex >= count)
        throw path_scanner::PathIndexOutOfRangeException(mIndex);
    return SmartPtr<ModelElement>(relationship->getRelationshipDefinition()->getItem(relationship->getOwner(), mIndex));
}

// ---- one-to-one relationships ---------------------------------------------

OneToOneRelationshipPath::OneToOneRelationshipPath(ModelPath* parent, OneToOneRelationshipDefinition* relationship)
    : mParent(parent), mRelationshipDefinition(relationship)
{
}

OneToOneRelationshipPath::~OneToOneRelationshipPath() = default;

void OneToOneRelationshipPath::write(base::core::OutputStream* out, bool useMemberIds) const
{
    mParent->write(out, useMemberIds);
    out->print(U'$');
    out->print(mRelationshipDefinition->getName());
}

SmartPtr<ModelElement> OneToOneRelationshipPath::resolve(ModelObject* root) const
{
    const SmartPtr<ModelElement> parent = mParent->resolve(root);
    auto* object = dynamic_cast<ModelObject*>(parent.get());
    if (!object || !object->isInstanceOf(mRelationshipDefinition->getOwnerClass()))
        return nullptr;
    SmartPtr<Member> member;
    mRelationshipDefinition->createMember(member, object);
    return member;
}

} // namespace ostrel::core
