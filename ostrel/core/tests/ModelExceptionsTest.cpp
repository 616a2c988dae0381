#include "ostrel/core/types/ModelExceptions.h"

#include "TestModel.h"

#include "ostrel/core/types/Expression.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

namespace ostrel::core {
namespace {

using base::core::Exception;
using base::core::SmartPtr;
using base::core::String;
using testing::TestClass;
using testing::TestObject;
using testing::TestProperty;
using testing::TestRelationship;

// A module with a class track below a class object, holding the attribute
// volume, the String attribute label and the relationship devices.
struct Fixture {
    SmartPtr<ModuleDefinition> module{new ModuleDefinition("zorva_core")};
    SmartPtr<TestClass> object{new TestClass(module.get(), "object", 16)};
    SmartPtr<TestClass> track{new TestClass(module.get(), "track", 17, object.get())};
    SmartPtr<TestClass> device{new TestClass(module.get(), "device", 18, object.get(), true)};
    SmartPtr<TestProperty> volume{new TestProperty("volume", 20, false)};
    SmartPtr<TestProperty> label{new TestProperty("label", 21, false)};
    SmartPtr<TestRelationship> devices{new TestRelationship("devices", 22, false)};
    SmartPtr<TestObject> instance{new TestObject()};
    SmartPtr<Expression> invariant{new StringLiteral("invariant")};

    Fixture()
    {
        track->addTestMember(volume.get());
        track->addTestMember(label.get());
        track->addTestMember(devices.get());
    }
};

struct Case {
    const char* name;
    std::function<Exception*(Fixture&, const Exception* cause)> make;
    const char* message;
    bool isSerialization;
};

const std::vector<Case>& cases()
{
    using base::core::Double;
    using base::core::Int32;
    static const std::vector<Case> all = {
        {"InvalidExternalReference",
         [](Fixture& f, const Exception* c) {
             return new InvalidExternalReferenceException(f.devices.get(), "doc:7", c);
         },
         "Invalid external reference doc:7 for relationship devices in class zorva_core.track.", true},
        {"UnexpectedObjectType",
         [](Fixture& f, const Exception* c) {
             return new UnexpectedObjectTypeException(f.track.get(), f.device.get(), c);
         },
         "Expected an object of type zorva_core.track but found an object of type zorva_core.device.", true},
        {"CannotReadAbstractObject",
         [](Fixture& f, const Exception* c) { return new CannotReadAbstractObjectException(f.device.get(), c); },
         "Cannot read an object of abstract type zorva_core.device.", true},
        {"StringTooShort",
         [](Fixture& f, const Exception* c) { return new StringTooShortException(f.label.get(), "ab", 3, c); },
         "Invalid string value \"ab\" for attribute label in class zorva_core.track:\n"
         "Expected a string with at least 3 characters",
         true},
        {"StringTooLong",
         [](Fixture& f, const Exception* c) { return new StringTooLongException(f.label.get(), "abcdef", 5, c); },
         "Invalid string value \"abcdef\" for attribute label in class zorva_core.track:\n"
         "Expected a string with a maximum of 5 characters",
         true},
        {"ValueOutOfRangeWithoutMaximum",
         [](Fixture& f, const Exception* c) {
             const SmartPtr<Int32> min(new Int32(0));
             return new ValueOutOfRangeException(f.volume.get(), new Int32(300), min.get(), nullptr, c);
         },
         "Invalid value 300 for attribute volume in class zorva_core.track:\n"
         "Expected a value in the range 0...no maximum.",
         true},
        {"ValueOutOfRangeWithoutMinimum",
         [](Fixture& f, const Exception* c) {
             const SmartPtr<Double> max(new Double(1.0));
             return new ValueOutOfRangeException(f.volume.get(), new Double(1.5), nullptr, max.get(), c);
         },
         "Invalid value 1.5 for attribute volume in class zorva_core.track:\n"
         "Expected a value in the range no minimum...1.0.",
         true},
        {"BadObjectReference",
         [](Fixture& f, const Exception* c) { return new BadObjectReferenceException(f.devices.get(), 0, c); },
         "Bad object reference 0 for relationship devices in class zorva_core.track.", true},
        {"InvalidNumberOfObjects",
         [](Fixture& f, const Exception* c) {
             return new InvalidNumberOfObjectsInOneToManyRelationshipException(f.devices.get(), 1, c);
         },
         "Invalid number of objects (1) found in one to many relationship devices in class zorva_core.track.", true},
        {"UnknownEnumValue",
         [](Fixture& f, const Exception* c) { return new UnknownEnumValueException(f.volume.get(), 99, c); },
         "Unknown enum value", true},
        {"NullValueNotAllowed",
         [](Fixture& f, const Exception* c) { return new NullValueNotAllowedException(f.devices.get(), c); },
         "Null value is not allowed for relationship devices in class zorva_core.track.", true},
        {"MissingProperty",
         [](Fixture& f, const Exception* c) { return new MissingPropertyException(f.volume.get(), c); },
         "Required property volume in class zorva_core.track not found.", true},
        {"UnknownClass", [](Fixture&, const Exception* c) { return new UnknownClassException("no such class", c); },
         "no such class", true},
        {"UnknownClassID", [](Fixture&, const Exception* c) { return new UnknownClassIDException(-12, c); },
         "Unknown class id: -12", true},
        {"UnknownClassName",
         [](Fixture&, const Exception* c) { return new UnknownClassNameException("zorva_core.nothing", c); },
         "Unknown class name: zorva_core.nothing", false},
        {"Expression", [](Fixture&, const Exception* c) { return new ExpressionException("bad expression", c); },
         "bad expression", false},
        {"ExpressionSemantic",
         [](Fixture&, const Exception* c) { return new ExpressionSemanticException("bad meaning", c); }, "bad meaning",
         false},
        {"ExpressionEvaluation",
         [](Fixture&, const Exception* c) { return new ExpressionEvaluationException("cannot evaluate", c); },
         "cannot evaluate", false},
        {"InvariantFailed",
         [](Fixture& f, const Exception* c) {
             return new InvariantFailedException(f.instance.get(), f.invariant.get(), c);
         },
         "Invariant failed", false},
        {"InvariantCouldNotBeEvaluated",
         [](Fixture& f, const Exception* c) {
             return new InvariantCouldNotBeEvaluatedException(f.instance.get(), f.invariant.get(), c);
         },
         "Invariant failed", false},
        {"ModelPath", [](Fixture&, const Exception* c) { return new path_scanner::ModelPathException("bad path", c); },
         "bad path", false},
        {"PathLookup",
         [](Fixture&, const Exception* c) { return new path_scanner::PathLookupException("not found", c); },
         "not found", false},
        {"PathIndexOutOfRange",
         [](Fixture&, const Exception* c) { return new path_scanner::PathIndexOutOfRangeException(3, c); },
         "Path index out of range", false},
        {"Serialization", [](Fixture&, const Exception* c) { return new io::SerializationException("broken data", c); },
         "broken data", true},
        {"CannotConvertType",
         [](Fixture&, const Exception* c) {
             return new io::CannotConvertTypeException(io::StringTypeIdentifier::instance(),
                                                       io::Int32TypeIdentifier::instance(), c);
         },
         "Cannot convert a value from type string to type int32.", true},
        {"InvalidUUID", [](Fixture&, const Exception* c) { return new io::InvalidUUIDException("0123", c); },
         "Invalid UUID 0123.", true},
    };
    return all;
}

TEST(ModelExceptions, MessagesAndClones)
{
    Fixture f;
    const base::core::IOException cause("disk gone");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const SmartPtr<Exception> plain(c.make(f, nullptr));
        EXPECT_EQ(plain->getMessage(), c.message);
        EXPECT_EQ(plain->getCause(), nullptr);
        EXPECT_EQ(dynamic_cast<io::SerializationException*>(plain.get()) != nullptr, c.isSerialization);

        const SmartPtr<Exception> caused(c.make(f, &cause));
        ASSERT_NE(caused->getCause(), nullptr);
        EXPECT_NE(caused->getCause(), &cause) << "the cause is stored as a clone";
        EXPECT_EQ(caused->getCause()->getMessage(), "disk gone");

        const SmartPtr<Exception> copy(caused->clone());
        const Exception& copied = *copy;
        const Exception& original = *caused;
        EXPECT_EQ(typeid(copied), typeid(original));
        EXPECT_EQ(copy->getMessage(), c.message);
        ASSERT_NE(copy->getCause(), nullptr);
        const Exception& copiedCause = *copy->getCause();
        EXPECT_EQ(typeid(copiedCause), typeid(base::core::IOException));
        EXPECT_EQ(copy->getCause()->getMessage(), "disk gone");
    }
}

TEST(ModelExceptions, ClonesKeepTheirFields)
{
    Fixture f;
    {
        const InvalidExternalReferenceException e(f.devices.get(), "doc:7");
        const SmartPtr<Exception> copy(e.clone());
        const auto* typed = dynamic_cast<InvalidExternalReferenceException*>(copy.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->getReference(), "doc:7");
        EXPECT_EQ(typed->getRelationship(), f.devices.get());
        EXPECT_EQ(typed->getProperty(), f.devices.get());
    }
    {
        const path_scanner::PathIndexOutOfRangeException e(0xFFFFFFFFFFull);
        const SmartPtr<Exception> copy(e.clone());
        const auto* typed = dynamic_cast<path_scanner::PathIndexOutOfRangeException*>(copy.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->getIndex(), 0xFFFFFFFFFFull);
    }
    {
        auto* value = new base::core::Int32(-4);
        const ValueOutOfRangeException e(f.volume.get(), value, nullptr, nullptr);
        const SmartPtr<Exception> copy(e.clone());
        const auto* typed = dynamic_cast<ValueOutOfRangeException*>(copy.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->getValue(), value) << "the box is shared";
        EXPECT_EQ(e.getMessage(), "Invalid value -4 for attribute volume in class zorva_core.track:\n"
                                  "Expected a value in the range no minimum...no maximum.");
    }
    {
        const BadObjectReferenceException e(f.devices.get(), 12);
        const SmartPtr<Exception> copy(e.clone());
        const auto* typed = dynamic_cast<BadObjectReferenceException*>(copy.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->getWriteId(), 12);
        EXPECT_EQ(typed->getRelationship(), f.devices.get());
    }
    {
        const UnknownClassNameException e("m.c");
        const SmartPtr<Exception> copy(e.clone());
        EXPECT_EQ(dynamic_cast<UnknownClassNameException*>(copy.get())->getClassName(), "m.c");
    }
    {
        const InvariantCouldNotBeEvaluatedException e(f.instance.get(), f.invariant.get());
        const SmartPtr<Exception> copy(e.clone());
        const auto* typed = dynamic_cast<InvariantCouldNotBeEvaluatedException*>(copy.get());
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->getObject(), f.instance.get());
        EXPECT_EQ(typed->getInvariant(), f.invariant.get());
        EXPECT_EQ(typed->getEvaluationFailure(), nullptr);
    }
}

TEST(ModelExceptions, FieldsHoldTheirDefinitions)
{
    Fixture f;
    const int32_t before = f.volume->getRefCount();
    {
        const MissingPropertyException e(f.volume.get());
        EXPECT_EQ(f.volume->getRefCount(), before + 1);
        const SmartPtr<Exception> copy(e.clone());
        EXPECT_EQ(f.volume->getRefCount(), before + 2) << "a clone shares the definition";
    }
    EXPECT_EQ(f.volume->getRefCount(), before);
}

TEST(ModelExceptions, FamiliesCatchTheirMembers)
{
    Fixture f;
    // The tolerant reader catches UnknownClassException for unknown ids only.
    EXPECT_THROW(throw UnknownClassIDException(5), UnknownClassException);
    EXPECT_THROW(throw UnknownClassNameException("m.c"), ExpressionSemanticException);
    try {
        throw UnknownClassNameException("m.c");
    } catch (const io::SerializationException&) {
        ADD_FAILURE() << "an unknown class name is not a serialization error";
    } catch (const ExpressionException&) {
    }
    EXPECT_THROW(throw StringTooLongException(f.label.get(), "x", 0), PropertyException);
    EXPECT_THROW(throw InvariantCouldNotBeEvaluatedException(nullptr, nullptr), InvariantFailedException);
    EXPECT_THROW(throw path_scanner::PathIndexOutOfRangeException(1), path_scanner::ModelPathException);
}

} // namespace
} // namespace ostrel::core
