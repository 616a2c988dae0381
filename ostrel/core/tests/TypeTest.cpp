#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "TestModel.h"

#include "ostrel/core/types/Expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using testing::TestClass;
using testing::TestProperty;

std::vector<Type*> primitives()
{
    return {VoidType::instance(),        BoolType::instance(),       StringType::instance(),
            Int32Type::instance(),       Int64Type::instance(),      FloatType::instance(),
            DoubleType::instance(),      UUIDType::instance(),       ModelPathType::instance(),
            BoolArrayType::instance(),   ByteArrayType::instance(),  Int16ArrayType::instance(),
            Int32ArrayType::instance(),  Int64ArrayType::instance(), FloatArrayType::instance(),
            DoubleArrayType::instance(), StringArrayType::instance()};
}

std::vector<std::string> memberNames(Type* type)
{
    TypeMemberList members;
    type->getMembers(members);
    std::vector<std::string> names;
    for (const auto& m : members)
        names.push_back(m->getName().toStdString());
    return names;
}

TEST(Type, PrimitiveNames)
{
    const char* names[] = {"void",    "bool",    "string",     "int32",    "int64",   "float",
                           "double",  "UUID",    "model_path", "bool[]",   "byte[]",  "int16[]",
                           "int32[]", "int64[]", "float[]",    "double[]", "string[]"};
    const std::vector<Type*> types = primitives();
    ASSERT_EQ(types.size(), std::size(names));
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(types[i]->toString(), names[i]);
}

TEST(Type, PrimitiveConversions)
{
    Type* int32 = Int32Type::instance();
    Type* int64 = Int64Type::instance();
    Type* f = FloatType::instance();
    Type* d = DoubleType::instance();
    const struct {
        Type* from;
        std::vector<Type*> to;
    } cases[] = {
        {int32, {int32, int64, f, d}},
        {int64, {int64}},
        {f, {f, d}},
        {d, {d}},
        {BoolType::instance(), {BoolType::instance()}},
        {StringType::instance(), {StringType::instance()}},
        {Int32ArrayType::instance(), {Int32ArrayType::instance()}},
        {VoidType::instance(), {VoidType::instance()}},
    };
    for (const auto& c : cases) {
        for (Type* target : primitives()) {
            const bool expected = std::find(c.to.begin(), c.to.end(), target) != c.to.end();
            EXPECT_EQ(c.from->isConvertibleTo(target), expected)
                << c.from->toString().toStdString() << " -> " << target->toString().toStdString();
            EXPECT_EQ(target->isAssignableFrom(c.from), expected);
            EXPECT_EQ(c.from->equals(target), c.from == target);
        }
    }
    const SmartPtr<Type> listOfDouble(new ListType(d));
    EXPECT_FALSE(d->equals(listOfDouble.get()));
}

TEST(Type, BuiltinMembers)
{
    EXPECT_EQ(memberNames(Int32Type::instance()), std::vector<std::string>{"string"});
    EXPECT_EQ(memberNames(BoolType::instance()), std::vector<std::string>{"string"});
    EXPECT_EQ(memberNames(FloatType::instance()), (std::vector<std::string>{"string", "double"}));
    EXPECT_EQ(memberNames(DoubleType::instance()), (std::vector<std::string>{"string", "round_int32"}));
    EXPECT_EQ(memberNames(VoidType::instance()), std::vector<std::string>{"string"});

    const SmartPtr<TypeMemberDefinition> toDouble = FloatType::instance()->findMember("double");
    ASSERT_TRUE(toDouble);
    EXPECT_EQ(toDouble->getType().get(), DoubleType::instance());
    const SmartPtr<TypeMemberDefinition> rounded = DoubleType::instance()->findMember("round_int32");
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->getType().get(), Int32Type::instance());
    EXPECT_EQ(Int32Type::instance()->findMember("string")->getType().get(), StringType::instance());
    EXPECT_FALSE(Int32Type::instance()->findMember("double"));
    EXPECT_FALSE(DoubleType::instance()->findMember("String"));
}

TEST(Type, Instantiable)
{
    EXPECT_FALSE(VoidType::instance()->isInstantiable());
    EXPECT_TRUE(Int32Type::instance()->isInstantiable());
    EXPECT_TRUE(StringArrayType::instance()->isInstantiable());
    EXPECT_EQ(Int16ArrayType::instance()->getIndexType(), Int32Type::instance());
}

TEST(Type, SingletonsSurviveCountedReferences)
{
    for (Type* type : primitives()) {
        const int32_t before = type->getRefCount();
        {
            SmartPtr<Type> a(type);
            SmartPtr<Type> copy = type->copy();
            EXPECT_EQ(copy.get(), type);
        }
        EXPECT_EQ(type->getRefCount(), before);
        EXPECT_FALSE(type->toString().isEmpty());
    }
}

TEST(Type, ValueTypes)
{
    const SmartPtr<ValueType> a(new ValueType(Int32Type::instance()));
    const SmartPtr<ValueType> b(new ValueType(Int32Type::instance()));
    const SmartPtr<ValueType> c(new ValueType(Int64Type::instance()));
    EXPECT_EQ(a->toString(), "value<int32>");
    EXPECT_TRUE(a->equals(b.get()));
    EXPECT_TRUE(a->isConvertibleTo(b.get()));
    EXPECT_FALSE(a->equals(c.get()));
    EXPECT_FALSE(a->isConvertibleTo(c.get()));
    EXPECT_FALSE(a->equals(Int32Type::instance()));

    EXPECT_EQ(memberNames(a.get()), (std::vector<std::string>{"string", "value", "value"}));
    EXPECT_EQ(a->getValueMember()->getType().get(), Int32Type::instance());
    EXPECT_EQ(a->getSetValueOperation()->toString(), "void value(int32 value)");
    const SmartPtr<Type> setType = a->getSetValueOperation()->getType();
    EXPECT_EQ(setType->toString(), "(int32) => void");
    EXPECT_EQ(a->findMember("value").get(), a->getValueMember()) << "the first member of that name";

    // A value type over a value type nests its name.
    const SmartPtr<ValueType> nested(new ValueType(a.get()));
    EXPECT_EQ(nested->toString(), "value<value<int32>>");
}

class TestOperation : public BuiltinTypeOperationDefinition {
public:
    using BuiltinTypeOperationDefinition::BuiltinTypeOperationDefinition;
    SmartPtr<Expression> createExpression(Expression*) override { return nullptr; }
};

TEST(Type, BuiltinOperationText)
{
    const SmartPtr<TestOperation> op(new TestOperation("resize", Int64Type::instance()));
    op->addParameter("width", Int32Type::instance());
    op->addParameter("label", nullptr);
    EXPECT_EQ(op->getParameterCount(), 2u);
    EXPECT_EQ(op->toString(), "int64 resize(int32 width, null label)");
    const SmartPtr<TestOperation> none(new TestOperation("clear", VoidType::instance()));
    EXPECT_EQ(none->toString(), "void clear()");
    EXPECT_EQ(none->getType()->toString(), "() => void");
}

struct ClassFixture {
    SmartPtr<ModuleDefinition> module{new ModuleDefinition("zorva_core")};
    SmartPtr<TestClass> object{new TestClass(module.get(), "object", 16, nullptr, true)};
    SmartPtr<TestClass> device{new TestClass(module.get(), "device", 17, object.get())};
    SmartPtr<TestClass> track{new TestClass(module.get(), "track", 18, object.get())};
};

TEST(Type, ClassTypes)
{
    ClassFixture f;
    Type* object = f.object->getType().get();
    Type* device = f.device->getType().get();
    Type* track = f.track->getType().get();
    EXPECT_EQ(device->toString(), "zorva_core.device");
    EXPECT_TRUE(device->isConvertibleTo(object));
    EXPECT_TRUE(device->isConvertibleTo(device));
    EXPECT_FALSE(object->isConvertibleTo(device));
    EXPECT_FALSE(device->isConvertibleTo(track));
    EXPECT_FALSE(device->isConvertibleTo(Int32Type::instance()));
    EXPECT_TRUE(object->isAssignableFrom(device));
    EXPECT_FALSE(object->isInstantiable());
    EXPECT_TRUE(device->isInstantiable());
    EXPECT_FALSE(device->isConvertibleToString());
    EXPECT_EQ(static_cast<ClassType*>(device)->getClassDefinition(), f.device.get());

    const SmartPtr<Expression> source(new StringLiteral("e"));
    EXPECT_EQ(device->createTypeConversion(source.get(), object).get(), source.get());

    EXPECT_TRUE(memberNames(device).empty());
    EXPECT_FALSE(device->findMember("string"));
    f.device->addTestMember(new TestProperty("name", 20, false, false, StringType::instance()));
    f.device->addTestMember(new TestProperty("string", 21, false, false, Int32Type::instance()));
    EXPECT_EQ(memberNames(device), (std::vector<std::string>{"name", "string"}));
    const SmartPtr<TypeMemberDefinition> found = device->findMember("string");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getType().get(), Int32Type::instance());
}

TEST(Type, ListTypes)
{
    ClassFixture f;
    const SmartPtr<ListType> devices(new ListType(f.device->getType().get()));
    const SmartPtr<ListType> objects(new ListType(f.object->getType().get()));
    const SmartPtr<ListType> ints(new ListType(Int32Type::instance()));
    const SmartPtr<ListType> doubles(new ListType(DoubleType::instance()));
    EXPECT_EQ(devices->toString(), "list<zorva_core.device>");
    EXPECT_TRUE(devices->isConvertibleTo(objects.get()));
    EXPECT_FALSE(objects->isConvertibleTo(devices.get()));
    EXPECT_TRUE(ints->isConvertibleTo(doubles.get()));
    EXPECT_FALSE(ints->equals(doubles.get()));
    EXPECT_FALSE(ints->isConvertibleTo(Int32Type::instance()));

    const SmartPtr<Type> copy = ints->copy();
    EXPECT_NE(copy.get(), ints.get());
    EXPECT_TRUE(copy->equals(ints.get()));
    EXPECT_EQ(static_cast<ListType*>(copy.get())->getElementType(), Int32Type::instance());
}

SmartPtr<FunctionType> function(std::vector<Type*> parameters, Type* result)
{
    std::vector<SmartPtr<Type>> types(parameters.begin(), parameters.end());
    return SmartPtr<FunctionType>(new FunctionType(std::move(types), result));
}

TEST(Type, FunctionTypes)
{
    Type* int32 = Int32Type::instance();
    Type* int64 = Int64Type::instance();
    Type* boolean = BoolType::instance();
    Type* voidType = VoidType::instance();
    const auto f = function({int32, boolean}, voidType);
    EXPECT_EQ(f->toString(), "(int32bool) => void");
    EXPECT_EQ(function({}, int32)->toString(), "() => int32");
    EXPECT_EQ(f->getParameterCount(), 2u);
    EXPECT_EQ(f->getParameterType(1), boolean);
    EXPECT_EQ(f->getResultType(), voidType);

    EXPECT_TRUE(f->equals(function({int32, boolean}, voidType).get()));
    EXPECT_FALSE(f->equals(function({int32}, voidType).get()));
    EXPECT_FALSE(f->equals(function({boolean, int32}, voidType).get()));
    EXPECT_FALSE(f->equals(function({int32, boolean}, int32).get()));

    // Results convert forwards, parameters backwards.
    EXPECT_TRUE(function({int64}, int32)->isConvertibleTo(function({int32}, int64).get()));
    EXPECT_FALSE(function({int32}, int32)->isConvertibleTo(function({int64}, int32).get()));
    EXPECT_FALSE(function({int32}, int64)->isConvertibleTo(function({int32}, int32).get()));
    EXPECT_FALSE(function({int32}, int32)->isConvertibleTo(function({int32, int32}, int32).get()));
    EXPECT_FALSE(function({}, int32)->isConvertibleTo(int32));
}

TEST(TypeDeathTest, MissingConversionsAreBrokenContracts)
{
    const SmartPtr<Expression> e(new StringLiteral("e"));
    EXPECT_DEATH(BoolType::instance()->createTypeConversion(e.get(), Int32Type::instance()),
                 "Illegal state: bool needs to override createTypeConversion to convert to int32");
    EXPECT_DEATH(Int32Type::instance()->createTypeConversion(e.get(), StringType::instance()),
                 "Illegal state: Cannot convert from int32 to string");
    EXPECT_DEATH(StringType::instance()->createConvertToStringExpression(e.get(), nullptr),
                 "Illegal state: string should override createConvertToStringExpression");
}

} // namespace
} // namespace ostrel::core
