/*
 * Checks which properties the predefined read and write options select, how those shared instances
 * behave under counted references, and what the options do with external objects. Fixture builds
 * one class whose properties differ in being optional and in having a default, the two facts the
 * selection depends on. Reading decides from the property definition alone, while
 * NON_DEFAULT_VALUES also looks at the value in the object.
 */
#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"

#include "TestModel.h"

#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using testing::TestClass;
using testing::TestObject;
using testing::TestProperty;
using testing::TestRelationship;

// Read in another translation unit's static initialisation: the options
// must already be there.
ReadOptions* const gEarlyRead = ReadOptions::DEFAULT;
// Had the pointer still been null when copied here, the copy would differ from the one the test
// compares it with later.
WriteOptions* const gEarlyWrite = WriteOptions::NON_DEFAULT_VALUES;

struct Fixture {
    SmartPtr<ModuleDefinition> module{new ModuleDefinition("ostrel_protocol")};
    // Members are initialised in the order of declaration, so module has to stand before the class
    // that takes it.
    SmartPtr<TestClass> request{new TestClass(module.get(), "request", 16)};
    // Optional, like managed_object_ID.
    SmartPtr<TestProperty> objectId{new TestProperty("managed_object_ID", 14, true)};
    // Not optional, with a default (0).
    SmartPtr<TestProperty> count{new TestProperty("count", 16, false, true)};
    // Not optional, no default.
    SmartPtr<TestProperty> name{new TestProperty("name", 17, false, false)};
    // Its name, with those of the class and module, appears in the message that the external
    // reference test expects.
    SmartPtr<TestRelationship> target{new TestRelationship("target", 18, false)};

    Fixture()
    {
        request->addTestMember(objectId.get());
        request->addTestMember(count.get());
        request->addTestMember(name.get());
        request->addTestMember(target.get());
    }
};

TEST(Options, ReadOptionsSelectByTheOptionalFlag)
{
    Fixture f;
    EXPECT_EQ(gEarlyRead, ReadOptions::DEFAULT);
    EXPECT_FALSE(ReadOptions::DEFAULT->shouldReadProperty(f.objectId.get()));
    EXPECT_TRUE(ReadOptions::DEFAULT->shouldReadProperty(f.count.get()));
    EXPECT_TRUE(ReadOptions::DEFAULT->shouldReadProperty(f.name.get()));
    EXPECT_TRUE(ReadOptions::ALL_PROPERTIES->shouldReadProperty(f.objectId.get()));
    EXPECT_TRUE(ReadOptions::ALL_PROPERTIES->shouldReadProperty(f.name.get()));
    EXPECT_NE(ReadOptions::DEFAULT, ReadOptions::ALL_PROPERTIES);
}

TEST(Options, WriteOptionsSelectByOptionalFlagAndDefault)
{
    Fixture f;
    const SmartPtr<TestObject> atDefault(new TestObject(0));
    const SmartPtr<TestObject> changed(new TestObject(1));
    // TestObject(0) is at the default of count and TestObject(1) is not. Under NON_DEFAULT_VALUES
    // the answer for count therefore turns from false to true between the two objects, while
    // DEFAULT writes count even at 0.
    const struct {
        WriteOptions* options;
        TestProperty* property;
        TestObject* object;
        bool written;
    } cases[] = {
        {WriteOptions::DEFAULT, f.objectId.get(), changed.get(), false},
        {WriteOptions::DEFAULT, f.count.get(), atDefault.get(), true},
        {WriteOptions::DEFAULT, f.name.get(), atDefault.get(), true},
        {WriteOptions::NON_DEFAULT_VALUES, f.objectId.get(), changed.get(), false},
        {WriteOptions::NON_DEFAULT_VALUES, f.count.get(), atDefault.get(), false},
        {WriteOptions::NON_DEFAULT_VALUES, f.count.get(), changed.get(), true},
        // Without a default a property is never at its default.
        {WriteOptions::NON_DEFAULT_VALUES, f.name.get(), atDefault.get(), true},
        {WriteOptions::ALL_PROPERTIES, f.objectId.get(), atDefault.get(), true},
        {WriteOptions::ALL_PROPERTIES, f.count.get(), atDefault.get(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property->getName().toStdString());
        EXPECT_EQ(c.options->shouldWriteProperty(c.object, c.property), c.written);
    }
    EXPECT_EQ(gEarlyWrite, WriteOptions::NON_DEFAULT_VALUES);
    for (WriteOptions* options :
         {WriteOptions::DEFAULT, WriteOptions::NON_DEFAULT_VALUES, WriteOptions::ALL_PROPERTIES}) {
        EXPECT_TRUE(options->getText().isEmpty());
        EXPECT_FALSE(options->isObjectExternal(changed.get(), atDefault.get(), nullptr));
    }
}

TEST(Options, PredefinedInstancesSurviveCountedReferences)
{
    for (base::core::Object* options : std::initializer_list<base::core::Object*>{
             ReadOptions::DEFAULT, ReadOptions::ALL_PROPERTIES, WriteOptions::DEFAULT, WriteOptions::NON_DEFAULT_VALUES,
             WriteOptions::ALL_PROPERTIES}) {
        // The count is compared with its own earlier value, so the test needs no fixed number.
        // Both pointers give their reference back at the end of the block; an instance that
        // started without a reference of its own would be freed there.
        const int32_t before = options->getRefCount();
        {
            SmartPtr<base::core::Object> a(options);
            SmartPtr<base::core::Object> b(options);
        }
        EXPECT_EQ(options->getRefCount(), before);
    }
    // The temporary Fixture lives until the end of the full expression, so the raw property
    // pointer is valid during the call.
    EXPECT_FALSE(ReadOptions::DEFAULT->shouldReadProperty(Fixture().objectId.get()));
}

TEST(Options, BaseReadOptionsRefuseEveryExternalReference)
{
    Fixture f;
    try {
        // The following line is reached only if this call returns instead of throwing.
        ReadOptions::ALL_PROPERTIES->resolveExternalReference(f.target.get(), "42");
        ADD_FAILURE() << "resolved";
    } catch (const InvalidExternalReferenceException& e) {
        EXPECT_EQ(e.getMessage(),
                  "Invalid external reference 42 for relationship target in class ostrel_protocol.request.");
        EXPECT_EQ(e.getReference(), "42");
        EXPECT_EQ(e.getRelationship(), f.target.get());
    }
}

// Options that call objects external without saying how to name them.
class ExternalEverything : public WriteOptions {
public:
    ExternalEverything() : WriteOptions([](ModelObject*, const PropertyDefinition*) { return true; }) {}
    // Looks at none of its arguments, so the test may pass a null output.
    bool isObjectExternal(ModelObject*, ModelObject*, io::ObjectOutput*) const override { return true; }
};

// The suite name ends in DeathTest, which makes GoogleTest run it before the other suites.
TEST(OptionsDeathTest, ExternalObjectsNeedAReference)
{
    const SmartPtr<ExternalEverything> options(new ExternalEverything());
    const SmartPtr<TestObject> object(new TestObject());
    EXPECT_TRUE(options->isObjectExternal(object.get(), object.get(), nullptr));
    // Only isObjectExternal is overridden, so this reaches the base getExternalReference, which
    // ends the process. GoogleTest runs the statement in a child process and matches the text
    // against its error output.
    EXPECT_DEATH(options->getExternalReference(object.get(), object.get()),
                 "Illegal state: getExternalReference needs to be overridden if isObjectExternal returns true");
}

} // namespace
} // namespace ostrel::core
