// Model paths: a model object, or one member of one, named relative to the
// root of its model. Built by ModelObject::getPath and the member objects,
// compared by their text with member ids, resolved against a root object.
//
// Texts: the root path is empty; a member is written as its member id (when
// asked for and the member has one) or its name, after "/" unless the parent
// is the root path; an indexed member adds "#" and the index; a one-to-one
// relationship path adds "$" and the relationship's name. Paths are
// immutable; resolving runs on the model's thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace base::core {
class OutputStream;
}

namespace ostrel::core {

class MemberDefinition;
class ModelElement;
class ModelObject;
class OneToOneRelationshipDefinition;

class ModelPath : public base::core::Object {
public:
    // The element that the path names under the root, or null.
    virtual base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const = 0;
    virtual void write(base::core::OutputStream* out, bool useMemberIds) const = 0;
    // The texts with member ids are equal.
    virtual bool equals(const ModelPath* other) const;
    virtual bool notEquals(const ModelPath* other) const { return !equals(other); }
    virtual base::core::String toString(bool useMemberIds) const;
    // The text with names.
    base::core::String toString() const override { return toString(false); }
};

// The one process-wide root path, created during static initialisation and
// never destroyed.
class RootPath final : public ModelPath {
public:
    static RootPath* instance();

    // The root itself.
    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::OutputStream*, bool) const override {}
    bool onLastReferenceReleased() override { return false; }

    constexpr RootPath() = default;
};

class MemberPath : public ModelPath {
public:
    MemberPath(ModelPath* parent, MemberDefinition* member);
    ~MemberPath() override;

    // The member object on the object that the parent names; for a
    // one-to-one relationship its target (null when it has none).
    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::OutputStream* out, bool useMemberIds) const override;

    ModelPath* getParent() const { return mParent.get(); }
    MemberDefinition* getMemberDefinition() const { return mMemberDefinition.get(); }

protected:
    // The parent text, the separator and the member.
    void writeMember(base::core::OutputStream* out, bool useMemberIds) const;
    // The member object on the object that the parent names, or null when the
    // parent names no object of the member's class.
    base::core::SmartPtr<ModelElement> resolveMember(ModelObject* root) const;

    base::core::SmartPtr<ModelPath> mParent;
    base::core::SmartPtr<MemberDefinition> mMemberDefinition;
};

class IndexedMemberPath final : public MemberPath {
public:
    IndexedMemberPath(ModelPath* parent, MemberDefinition* member, uint64_t index);

    // Item index of the relationship; an index at or past the end raises
    // PathIndexOutOfRangeException.
    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    void write(base::core::OutputStream* out, bool useMemberIds) const override;

    uint64_t getIndex() const { return mIndex; }

private:
    uint64_t mIndex;
};

class OneToOneRelationshipPath final : public ModelPath {
public:
    OneToOneRelationshipPath(ModelPath* parent, OneToOneRelationshipDefinition* relationship);
    ~OneToOneRelationshipPath() override;

    // The relationship member itself, not its target.
    base::core::SmartPtr<ModelElement> resolve(ModelObject* root) const override;
    // Always the name.
    void write(base::core::OutputStream* out, bool useMemberIds) const override;

    ModelPath* getParent() const { return mParent.get(); }
    OneToOneRelationshipDefinition* getRelationshipDefinition() const { return mRelationshipDefinition.get(); }

private:
    base::core::SmartPtr<ModelPath> mParent;
    base::core::SmartPtr<OneToOneRelationshipDefinition> mRelationshipDefinition;
};

} // namespace ostrel::core
