// A second hand-written module in the generated shape, with the one class
// that the test schema lacks: a class that nests in itself, and whose class
// id is 0, so that the compact form names it by its qualified name.
//
// Module "compact_test" (in a model of its own):
//   node (id 0): value (16, float), children (17, strong one-to-many of
//     node), next (18, strong one-to-one of node, nullable), label (19,
//     optional String)
#pragma once

#include "ostrel/core/objects/Attribute.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ModuleDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "base/core/object/Boxed.h"

namespace ostrel::node_schema {

using base::core::SmartPtr;
using base::core::String;

class Node;
class NodeClass;

// Gives the definitions below one fixed place to find their class: their owner and target classes
// are looked up through instance() at call time, so none of them stores a pointer to NodeClass.
class CompactTestModule final : public core::ModuleDefinition {
public:
    // The module, added to its own Model and initialised on first use.
    static CompactTestModule* instance();
    static core::Model* model() { return instance()->getModel(); }

    CompactTestModule();
    NodeClass* getNodeClass() const { return mNodeClass; }

private:
    // Set once in the constructor and not changed afterwards.
    NodeClass* mNodeClass;
};

// Describes node to the registry. The four member definitions are only declared here, because
// their bodies use the fields of NodeBase, which comes later in the header.
class NodeClass final : public core::ObjectClassDefinition {
public:
    class ValueAttributeDefinition;
    class ChildrenRelationshipDefinition;
    class NextRelationshipDefinition;
    class LabelAttributeDefinition;

    NodeClass() : ObjectClassDefinition("node", 0) {}
    bool isAbstract() const override { return false; }
    core::ModelObject* createInstance() override;
    void initializeSuperclass() override { setSuperclass(getModel()->getCoreModule()->getObjectClass()); }
    void initializeMembers() override;

    // Null until initializeMembers() has run; NodeBase::bindRelationships() depends on this getter
    // and the next one.
    ChildrenRelationshipDefinition* getChildrenRelationshipDefinition() const { return mChildren.get(); }
    NextRelationshipDefinition* getNextRelationshipDefinition() const { return mNext.get(); }

private:
    SmartPtr<ValueAttributeDefinition> mValue;
    SmartPtr<ChildrenRelationshipDefinition> mChildren;
    SmartPtr<NextRelationshipDefinition> mNext;
    SmartPtr<LabelAttributeDefinition> mLabel;
};

// Holds the storage behind the definitions: getRaw(), setRaw() and getHolder() reach these fields
// directly, which is why they are public. The two relationship holders need bindRelationships()
// before use; the value and label do not.
class NodeBase : public core::ModelObject {
public:
    NodeClass* getClassDefinition() const override { return CompactTestModule::instance()->getNodeClass(); }
    void bindRelationships() override;

    float mValue = 0.0f;
    String mLabel;
    core::OneToManyRelationship mChildren;
    core::OneToOneRelationship mNext;
};

class Node final : public NodeBase {
public:
    // The unchecked cast holds because node is the target class of children, and createInstance()
    // makes nothing but Node.
    Node* getChild(uint64_t index) const { return static_cast<Node*>(mChildren.getItem(index)); }
    Node* getNext() const { return static_cast<Node*>(mNext.getTarget()); }
    // The current count is the index just past the last child: with two children at 0 and 1, the
    // new one goes in at 2.
    void appendChild(Node* child) { mChildren.insertItem(child, mChildren.getCount()); }
    void setNext(Node* next) { mNext.replaceTarget(next); }
};

namespace detail {
// No type check is made, so the definitions below must be given objects of the node class only.
inline NodeBase* node(core::ModelObject* object) { return static_cast<NodeBase*>(object); }
inline NodeClass* nodeClass() { return CompactTestModule::instance()->getNodeClass(); }
} // namespace detail

class NodeClass::ValueAttributeDefinition final : public core::FloatAttributeDefinition {
public:
    ValueAttributeDefinition() : FloatAttributeDefinition("value", 16, false)
    {
        // Agrees with the initial 0.0f of NodeBase::mValue; change both together, or a fresh node
        // and one set to its default would differ.
        mDefaultValue.reset(new base::core::Float(0.0f));
    }
    bool isGeneric() const override { return false; }
    core::ClassDefinition* getOwnerClass() const override { return detail::nodeClass(); }
    void createMember(SmartPtr<core::Member>& out, core::ModelObject* object) override
    {
        // Hands the new member to the caller through out, replacing whatever that pointer held.
        out.reset(new core::FloatAttribute(object, this));
    }
    float getRaw(core::ModelObject* object) const override { return detail::node(object)->mValue; }
    // A plain store into the field: nothing is recorded or announced from here.
    void setRaw(core::ModelObject* object, float value) override { detail::node(object)->mValue = value; }
};

class NodeClass::LabelAttributeDefinition final : public core::StringAttributeDefinition {
public:
    // Raises the default flag without storing a boxed default in this constructor, unlike value.
    LabelAttributeDefinition() : StringAttributeDefinition("label", 19, true) { mHasDefaultValue = true; }
    bool isGeneric() const override { return false; }
    core::ClassDefinition* getOwnerClass() const override { return detail::nodeClass(); }
    void createMember(SmartPtr<core::Member>& out, core::ModelObject* object) override
    {
        out.reset(new core::StringAttribute(object, this));
    }
    String getRaw(core::ModelObject* object) const override { return detail::node(object)->mLabel; }
    void setRaw(core::ModelObject* object, const String& value) override { detail::node(object)->mLabel = value; }
};

class NodeClass::ChildrenRelationshipDefinition final : public core::OneToManyRelationshipDefinition {
public:
    ChildrenRelationshipDefinition()
        : OneToManyRelationshipDefinition("children", 17, false, core::ReferenceKind::strong(), "child")
    {
    }
    bool isGeneric() const override { return false; }
    core::ClassDefinition* getOwnerClass() const override { return detail::nodeClass(); }
    core::ClassDefinition* getTargetClass() const override { return detail::nodeClass(); }
    // The address lies inside the object, so it is good only while the object lives.
    core::OneToManyRelationship* getHolder(core::ModelObject* object) const override
    {
        return &detail::node(object)->mChildren;
    }
};

// The relationship is nullable because a chain of next nodes ends in a node without a target.
class NodeClass::NextRelationshipDefinition final : public core::OneToOneRelationshipDefinition {
public:
    NextRelationshipDefinition()
        : OneToOneRelationshipDefinition("next", 18, false, core::ReferenceKind::strong(), true)
    {
    }
    bool isGeneric() const override { return false; }
    // Reports the relationship as not settable, yet Node::setNext() can still change it, since
    // that goes straight to the holder.
    bool isSettable() const override { return false; }
    core::ClassDefinition* getOwnerClass() const override { return detail::nodeClass(); }
    core::ClassDefinition* getTargetClass() const override { return detail::nodeClass(); }
    core::OneToOneRelationship* getHolder(core::ModelObject* object) const override
    {
        return &detail::node(object)->mNext;
    }
};

// Only constructs the object and leaves its relationships unbound; newNode() goes through
// makeInstance() to get a usable node.
inline core::ModelObject* NodeClass::createInstance() { return new Node(); }

// Creates each definition, keeps a counted reference in its field and registers it with
// addMember(). The base class goes first, and the members follow in the order of their ids, 16 to
// 19.
inline void NodeClass::initializeMembers()
{
    ObjectClassDefinition::initializeMembers();
    mValue.reset(new ValueAttributeDefinition());
    addMember(mValue.get());
    mChildren.reset(new ChildrenRelationshipDefinition());
    addMember(mChildren.get());
    mNext.reset(new NextRelationshipDefinition());
    addMember(mNext.get());
    mLabel.reset(new LabelAttributeDefinition());
    addMember(mLabel.get());
}

// Ties each holder to this object and to its definition. The module must be fully initialised by
// then, as the definitions come from getters that return null before initializeMembers().
inline void NodeBase::bindRelationships()
{
    ModelObject::bindRelationships();
    mChildren.bind(this, getClassDefinition()->getChildrenRelationshipDefinition());
    mNext.bind(this, getClassDefinition()->getNextRelationshipDefinition());
}

inline CompactTestModule::CompactTestModule() : ModuleDefinition("compact_test"), mNodeClass(new NodeClass())
{
    addClass(mNodeClass);
}

inline CompactTestModule* CompactTestModule::instance()
{
    // The lambda runs once, even when several threads arrive together. Code run inside it must not
    // call instance(), because re-entering the initialisation of a static is undefined; the steps
    // therefore work on m directly.
    static CompactTestModule* const theModule = [] {
        auto* m = new CompactTestModule();
        // This reference and the one taken on the model below are not given back here, so both
        // objects outlive the lambda and the returned pointer stays valid.
        m->incrementRefCount();
        auto* model = new core::Model();
        model->incrementRefCount();
        // Has to precede initializeSuperclass(), which finds the core module through getModel().
        model->addModule(m);
        m->addImportedModule(model->getCoreModule());
        // The superclass is set before the members are made, and finishInitialization() comes
        // last, once all four members are registered.
        m->mNodeClass->initializeSuperclass();
        m->mNodeClass->initializeMembers();
        m->mNodeClass->finishInitialization();
        return m;
    }();
    return theModule;
}

// A new node with bound relationships, as a read creates it.
inline SmartPtr<Node> newNode(float value = 0.0f)
{
    // The cast matches createInstance(), which returns a Node.
    SmartPtr<Node> n = base::core::staticPointerCast<Node>(detail::nodeClass()->makeInstance());
    n->mValue = value;
    return n;
}

} // namespace ostrel::node_schema
