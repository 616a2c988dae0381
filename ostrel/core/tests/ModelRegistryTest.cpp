/*
 * Checks how a model files modules, classes, enums and members, and which of several candidates a
 * lookup returns. Some tests read the shared test_schema module, whose expected ids and names are
 * spelled out here; others build small modules from TestClass and TestProperty. In those, a class
 * is constructed against its module, the module is added to a model, and lookups by id, qualified
 * name or import are compared with the pointers kept from construction. The last test covers
 * requests for instances that end the process.
 */
#include "ostrel/core/registry/Model.h"

#include "TestModel.h"
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using testing::TestClass;
using testing::TestProperty;
namespace schema = test_schema;

// Keeps the order of getMembers, so a comparison with the result checks the order of the members
// as well as their names.
std::vector<std::string> memberNames(const ClassDefinition* cls)
{
    std::vector<std::string> names;
    for (const SmartPtr<MemberDefinition>& m : cls->getMembers())
        names.push_back(m->getName().toStdString());
    return names;
}

TEST(ModelRegistry, EveryModelStartsWithTheCoreClasses)
{
    const SmartPtr<Model> model(new Model());
    // Nothing has been added yet: the one module is the core module that the model brings along.
    ASSERT_EQ(model->getModuleCount(), 1u);
    CoreModuleDefinition* core = model->getCoreModule();
    EXPECT_EQ(core->getName(), "core");
    EXPECT_EQ(model->findModule("core"), core);
    EXPECT_EQ(core->getModel(), model.get());

    ObjectClassDefinition* object = core->getObjectClass();
    UniqueObjectClassDefinition* unique = core->getUniqueObjectClass();
    EXPECT_EQ(model->findClassById(10), object);
    EXPECT_EQ(model->findClassById(11), unique);
    EXPECT_EQ(model->findClassByQualifiedName("core.unique_object"), unique);
    EXPECT_EQ(object->getQualifiedName(), "core.object");
    EXPECT_TRUE(object->isAbstract());
    EXPECT_TRUE(unique->isAbstract());
    EXPECT_EQ(object->getSuperclass(), nullptr);
    EXPECT_EQ(unique->getSuperclass(), object);
    EXPECT_EQ(object->getSubclasses(), std::vector<ClassDefinition*>{unique});

    EXPECT_EQ(memberNames(object), std::vector<std::string>{"managed_object_ID"});
    // The inherited id stands before the class's own member, so the list of a subclass starts with
    // that of its superclass.
    EXPECT_EQ(memberNames(unique), (std::vector<std::string>{"managed_object_ID", "UUID"}));
    PropertyDefinition* id = object->findPropertyById(14);
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(id->isOptional());
    EXPECT_FALSE(id->isRequired());
    EXPECT_FALSE(id->hasDefaultValue());
    PropertyDefinition* uuid = unique->findPropertyById(15);
    ASSERT_NE(uuid, nullptr);
    EXPECT_FALSE(uuid->isOptional());
    EXPECT_TRUE(uuid->isRequired());
    EXPECT_EQ(uuid->getOwnerClass(), unique);
    EXPECT_EQ(unique->getIdAttributeDefinition()->getOwnerClass(), object) << "the id belongs to object";
}

TEST(ModelRegistry, GeneratedClassesListInheritedMembersFirst)
{
    schema::TrackClass* track = schema::module()->getTrackClass();
    EXPECT_EQ(memberNames(track),
              (std::vector<std::string>{"managed_object_ID", "name", "muted", "channel", "position", "gain", "volume",
                                        "colour", "shade", "comment", "devices", "clips", "solo"}));
    // The thirteen names above split into one operation and twelve properties, and the twelve into
    // ten attributes and two relationships.
    EXPECT_EQ(track->getProperties().size(), 12u) << "the operation is no property";
    EXPECT_EQ(track->getAttributes().size(), 10u);
    ASSERT_EQ(track->getRelationships().size(), 2u);
    EXPECT_EQ(track->getContainmentRelationships().size(), 2u);
    EXPECT_EQ(track->getOperations().size(), 1u);
    EXPECT_EQ(track->findPropertyById(31), nullptr) << "an operation id finds no property";
    // The same id 31 is found here because the member lookup covers operations too.
    EXPECT_NE(track->findMemberById(31), nullptr);

    schema::DocumentClass* document = schema::module()->getDocumentClass();
    EXPECT_EQ(document->getContainmentRelationships().size(), 2u) << "tracks and master; weak and shared are not";
    EXPECT_EQ(document->getSuperclass(), schema::model()->getCoreModule()->getUniqueObjectClass());

    // Each class holds its own copies: the inherited name belongs to track.
    MemberDefinition* name = track->findMember("name");
    EXPECT_EQ(name->getClassDefinition(), track);
    // The two getters differ for an inherited member: getClassDefinition names the class that
    // holds this copy, getOwnerClass the one that declared it.
    EXPECT_EQ(name->getOwnerClass(), schema::module()->getElementClass());
    EXPECT_NE(name, schema::module()->getElementClass()->findMember("name"));
    EXPECT_TRUE(track->isSubclassOf(schema::module()->getElementClass()));
    EXPECT_FALSE(schema::module()->getElementClass()->isSubclassOf(track));
}

TEST(ModelRegistry, ClassKeysResolveByIdBeforeName)
{
    Model* model = schema::model();
    ClassDefinition* track = schema::module()->getTrackClass();
    EXPECT_EQ(model->findClass(ClassKey{18, ""}), track);
    // An id of 0 means the key has no id, and the lookup goes by name.
    EXPECT_EQ(model->findClass(ClassKey{0, "ostrel_test.track"}), track);
    EXPECT_EQ(model->findClass(ClassKey{18, "ostrel_test.bus"}), track) << "the id wins";
    try {
        // An id that is given but unknown throws, even though the name beside it would find track:
        // there is no fallback from id to name.
        model->findClass(ClassKey{999, "ostrel_test.track"});
        // Reached only if the lookup returns. Without this line a lookup that fails to throw would
        // pass unnoticed.
        ADD_FAILURE() << "found";
    } catch (const UnknownClassIDException& e) {
        EXPECT_EQ(e.getClassId(), 999);
    }
    try {
        model->findClass(ClassKey{0, "ostrel_test.nothing"});
        ADD_FAILURE() << "found";
    } catch (const UnknownClassNameException& e) {
        EXPECT_EQ(e.getClassName(), "ostrel_test.nothing");
    }
    EXPECT_EQ(model->findEnumById(16), schema::module()->getColourDefinition());
    EXPECT_EQ(model->findTypeByQualifiedName("ostrel_test.colour"), schema::module()->getColourDefinition());
    EXPECT_EQ(model->findTypeByQualifiedName("ostrel_test.bus"), schema::module()->getBusClass());
    EXPECT_EQ(schema::module()->findClassByName("bus"), schema::module()->getBusClass());
    EXPECT_EQ(schema::module()->findClassById(22), schema::module()->getBusClass());
}

TEST(ModelRegistry, ALaterModuleTakesAnIdButKeepsBothNames)
{
    const SmartPtr<Model> model(new Model());
    const SmartPtr<ModuleDefinition> first(new ModuleDefinition("first"));
    const SmartPtr<ModuleDefinition> second(new ModuleDefinition("second"));
    // Passing the module to the constructor is what links the two; no further call puts the class
    // into the module. Both classes take id 16 on purpose.
    auto* a = new TestClass(first.get(), "widget", 16);
    auto* b = new TestClass(second.get(), "gadget", 16);
    model->addModule(first.get());
    model->addModule(second.get());
    // The id entry goes to the module added last. The qualified names differ, so each still finds
    // its own class.
    EXPECT_EQ(model->findClassById(16), b);
    EXPECT_EQ(model->findClassByQualifiedName("first.widget"), a);
    EXPECT_EQ(model->findClassByQualifiedName("second.gadget"), b);
    // Two core classes plus widget and gadget. The class that lost its id entry is still counted
    // and listed.
    EXPECT_EQ(model->getClassCount(), 4u);
    EXPECT_EQ(model->getClasses().size(), 4u);
}

TEST(ModelRegistry, PlainTypeNamesResolveThroughImportsUnlessAmbiguous)
{
    const SmartPtr<Model> model(new Model());
    const SmartPtr<ModuleDefinition> main(new ModuleDefinition("main"));
    const SmartPtr<ModuleDefinition> left(new ModuleDefinition("left"));
    const SmartPtr<ModuleDefinition> right(new ModuleDefinition("right"));
    const SmartPtr<ModuleDefinition> deep(new ModuleDefinition("deep"));
    auto* own = new TestClass(main.get(), "own", 16);
    auto* leftWidget = new TestClass(left.get(), "widget", 17);
    // Its pointer is not kept, since no lookup below is expected to return it. The id differs from
    // that of the other widget, so only the plain name collides.
    new TestClass(right.get(), "widget", 18);
    auto* deepOnly = new TestClass(deep.get(), "hidden", 19);
    for (ModuleDefinition* m : {main.get(), left.get(), right.get(), deep.get()})
        model->addModule(m);
    main->addImportedModule(left.get());
    main->addImportedModule(right.get());
    // The module deep is reachable from main only by way of left, two steps away.
    left->addImportedModule(deep.get());

    EXPECT_EQ(main->resolveTypeName("own"), own);
    EXPECT_EQ(main->resolveTypeName("widget"), nullptr) << "found in two imports";
    // The module name in front settles what the plain name could not.
    EXPECT_EQ(main->resolveTypeName("left.widget"), leftWidget);
    EXPECT_EQ(main->resolveTypeName("hidden"), deepOnly) << "depth first through the imports";
    EXPECT_EQ(main->resolveTypeName("missing"), nullptr);
    // This test never imports core into main, yet a qualified name still reaches its class.
    EXPECT_EQ(main->resolveTypeName("core.object"), model->getCoreModule()->getObjectClass());
}

TEST(ModelRegistry, ASecondMemberOfTheSameNameReplacesTheFirstInTheTable)
{
    const SmartPtr<ModuleDefinition> module(new ModuleDefinition("m"));
    const SmartPtr<TestClass> cls(new TestClass(module.get(), "c", 16));
    auto* first = new TestProperty("level", 20, false);
    auto* second = new TestProperty("level", 21, false);
    cls->addTestMember(first);
    cls->addTestMember(second);
    // The member list keeps both entries and the id lookup tells 20 from 21; only the lookup by
    // name is taken over by the later member.
    EXPECT_EQ(cls->getMembers().size(), 2u);
    EXPECT_EQ(cls->findMember("level"), second);
    EXPECT_EQ(cls->findPropertyById(20), first);
    EXPECT_EQ(first->getClassDefinition(), cls.get());
}

TEST(ModelRegistryDeathTest, InstancesOnlyOfConcreteClasses)
{
    ClassDefinition* element = schema::module()->getElementClass();
    // EXPECT_DEATH runs its statement in a child process and matches what that prints, so the test
    // process itself carries on.
    EXPECT_DEATH(element->createInstance(), "Illegal state: Cannot allocate an instance of a class that is abstract");
    SmartPtr<ModelObject> out;
    // Here the refusal has another ground than for element: the message speaks of a missing
    // default constructor, not of an abstract class.
    EXPECT_DEATH(schema::module()->getTrackClass()->newInstance(out),
                 "Illegal state: ostrel_test.track does not have a default constructor");
}

} // namespace
} // namespace ostrel::core
