/*
 * Tests how expressions are built, printed, typed and evaluated as invariants. Members looked up
 * on a type create access expressions around a target, and literals may be converted on the spot
 * instead. Contexts hold the variables: an evaluation context passes its declarations on to the
 * semantic context it was given. Invariants attached to a class are evaluated through its objects,
 * where the kind of failure decides which exception comes out, and the death tests show which
 * misuses end the process.
 */
#include "ostrel/core/types/Expression.h"

#include "TestModel.h"

#include "ostrel/core/types/CompositeTypes.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/PrimitiveTypes.h"

#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::core {
namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using testing::TestClass;
using testing::TestObject;

// Looks up a member by name and lets it build the access on the target. The type need not be the
// target's own: several tests apply a member of a numeric type to a string literal, since only the
// resulting expression matters.
SmartPtr<Expression> member(Expression* target, Type* type, const char* name)
{
    const SmartPtr<TypeMemberDefinition> m = type->findMember(name);
    EXPECT_TRUE(m) << name;
    return m->createExpression(target);
}

TEST(Expression, LiteralTexts)
{
    const SmartPtr<StringLiteral> quoted(new StringLiteral("say \"hi\""));
    EXPECT_EQ(quoted->toString(), "\"say \"hi\"\"") << "no escaping";
    // A literal has nothing left to resolve, so check() answers the same object and gets by
    // without a context.
    EXPECT_EQ(quoted->check(nullptr).get(), quoted.get());
    EXPECT_EQ(quoted->getType().get(), StringType::instance());
    EXPECT_EQ(quoted->getPrecedence(), 14);
    EXPECT_EQ(static_cast<base::core::Value<String>*>(quoted->getOperand())->getValue(), "say \"hi\"");
}

TEST(Expression, BuiltinMembersBuildCheckedAccesses)
{
    const SmartPtr<StringLiteral> text(new StringLiteral("x"));
    const SmartPtr<ValueType> int32Value(new ValueType(Int32Type::instance()));
    const SmartPtr<Expression> value = member(text.get(), int32Value.get(), "value");
    EXPECT_TRUE(dynamic_cast<GetValueExpression*>(value.get()));
    EXPECT_EQ(value->getType().get(), Int32Type::instance());
    // Stacks a second access on the first. Each one prints its operand, a dot and its member name,
    // which gives \"x\", then .value, then .string in the text expected below.
    const SmartPtr<Expression> asText = member(value.get(), Int32Type::instance(), "string");
    EXPECT_TRUE(dynamic_cast<Int32ToStringExpression*>(asText.get()));
    EXPECT_EQ(asText->toString(), "\"x\".value.string");
    EXPECT_EQ(asText->getType().get(), StringType::instance());
    EXPECT_EQ(static_cast<MemberAccess*>(asText.get())->getOperand(), value.get());

    const SmartPtr<Expression> rounded = member(text.get(), DoubleType::instance(), "round_int32");
    EXPECT_TRUE(dynamic_cast<RoundDoubleToInt32Expression*>(rounded.get()));
    EXPECT_TRUE(dynamic_cast<FloatToDoubleExpression*>(member(text.get(), FloatType::instance(), "double").get()));
    EXPECT_TRUE(dynamic_cast<BoolToStringExpression*>(member(text.get(), BoolType::instance(), "string").get()));
    EXPECT_TRUE(
        dynamic_cast<SetValueExpression*>(int32Value->getSetValueOperation()->createExpression(text.get()).get()));
    // The access keeps its member: the types make a new one on every lookup.
    EXPECT_EQ(rounded->toString(), "\"x\".round_int32");
}

TEST(Expression, NumericLiteralsConvertToTextAtOnceAndAreParenthesised)
{
    const SmartPtr<Int32Literal> seven(new Int32Literal(7));
    EXPECT_EQ(seven->toString(), "7");
    const SmartPtr<Expression> asText = member(seven.get(), Int32Type::instance(), "string");
    // The result is a string literal holding 7, not an Int32ToStringExpression around the number:
    // the conversion happened while the access was being created.
    auto* literal = dynamic_cast<StringLiteral*>(asText.get());
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->getValue(), "7");

    const SmartPtr<DoubleLiteral> half(new DoubleLiteral(0.5));
    const SmartPtr<Expression> rounded = member(half.get(), DoubleType::instance(), "round_int32");
    // The number is put in parentheses so that its decimal point stays apart from the dot of the
    // access; a string literal as target gets none.
    EXPECT_EQ(rounded->toString(), "(0.5).round_int32");
    // Another type's literal is not converted at once.
    EXPECT_TRUE(dynamic_cast<Int64ToStringExpression*>(member(seven.get(), Int64Type::instance(), "string").get()));
}

TEST(Expression, ContextsKeepTheLastDeclarationOfAName)
{
    const SmartPtr<ModuleDefinition> module(new ModuleDefinition("m"));
    const SmartPtr<TestClass> cls(new TestClass(module.get(), "c", 16));
    const SmartPtr<SemanticContext> semantic(new SemanticContext(cls.get()));
    EXPECT_EQ(semantic->getClassDefinition(), cls.get());
    EXPECT_EQ(semantic->getParent(), nullptr);
    const SmartPtr<TestObject> object(new TestObject(0, cls.get()));
    const SmartPtr<EvaluationContext> context(new EvaluationContext(object.get(), nullptr, semantic.get()));
    const SmartPtr<Object> one(new base::core::Int32(1));
    const SmartPtr<Object> two(new base::core::Int32(2));
    context->declareLocalVariable("n", Int32Type::instance(), one.get());
    // The second declaration replaces both the value and the type of the first. It goes through
    // the evaluation context alone, yet the semantic context reports the new type as well.
    context->declareLocalVariable("n", DoubleType::instance(), two.get());
    LocalVariable* n = context->findVariable("n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getValue(), two.get());
    EXPECT_EQ(n->getType(), DoubleType::instance());
    EXPECT_EQ(semantic->findDeclaration("n")->getType(), DoubleType::instance());
    // Changes the variable held by the context, not a copy, so the next lookup finds the new
    // value.
    n->setValue(one.get());
    EXPECT_EQ(context->findVariable("n")->getValue(), one.get());
    EXPECT_EQ(context->findVariable("m"), nullptr);
    EXPECT_EQ(semantic->findDeclaration("m"), nullptr);
    EXPECT_EQ(context->getObject(), object.get());
}

// An invariant that answers its own value whatever the evaluator.
class FixedInvariant final : public Term {
public:
    enum Outcome { HOLDS, FAILS, CANNOT_EVALUATE, NOT_A_BOOL };
    explicit FixedInvariant(Outcome outcome) : mOutcome(outcome) {}
    SmartPtr<Expression> check(SemanticContext*) override { return SmartPtr<Expression>(this); }
    SmartPtr<Type> getType() const override { return SmartPtr<Type>(BoolType::instance()); }
    void write(base::core::OutputStream* out) const override { out->print("fixed"); }
    SmartPtr<Object> accept(ExpressionVisitor*) override
    {
        // Counted before the outcome is chosen, so evaluations that throw are included.
        ++mEvaluations;
        switch (mOutcome) {
        case CANNOT_EVALUATE: throw ExpressionEvaluationException("no value");
        case NOT_A_BOOL: return SmartPtr<Object>(new base::core::Int32(1));
        default: return SmartPtr<Object>(base::core::BoolObject::valueOf(mOutcome == HOLDS));
        }
    }
    Object* getOperand() const override { return nullptr; }

    // Left open to change so that a test can give a new outcome to an invariant that already
    // belongs to a class.
    Outcome mOutcome;
    int mEvaluations = 0;
};

class ClassWithInvariants : public TestClass {
public:
    ClassWithInvariants(ModuleDefinition* module) : TestClass(module, "checked", 17) {}
    // The order of these calls is the order in which the invariants are evaluated.
    void add(Expression* invariant) { mInvariants.emplace_back(invariant); }
};

TEST(Invariant, ChecksEvaluateEveryInvariantInOrder)
{
    const SmartPtr<ModuleDefinition> module(new ModuleDefinition("m"));
    const SmartPtr<ClassWithInvariants> cls(new ClassWithInvariants(module.get()));
    const SmartPtr<TestObject> object(new TestObject(0, cls.get()));
    EXPECT_TRUE(object->isValid()) << "no invariants: nothing to evaluate";

    const SmartPtr<FixedInvariant> holds(new FixedInvariant(FixedInvariant::HOLDS));
    cls->add(holds.get());
    EXPECT_TRUE(object->isValid());
    EXPECT_EQ(holds->mEvaluations, 1);

    const SmartPtr<FixedInvariant> fails(new FixedInvariant(FixedInvariant::FAILS));
    cls->add(fails.get());
    EXPECT_FALSE(object->isValid());
    // Caught by hand because the object and the invariant carried by the exception are examined
    // too. The handler for an invariant that could not be evaluated comes first, so that such an
    // exception cannot pass for a plain failure.
    try {
        object->checkInvariants();
        ADD_FAILURE() << "passed";
    } catch (const InvariantCouldNotBeEvaluatedException&) {
        ADD_FAILURE() << "the wrong exception";
    } catch (const InvariantFailedException& e) {
        EXPECT_EQ(e.getObject(), object.get());
        // The first invariant holds, so the exception has to name the second.
        EXPECT_EQ(e.getInvariant(), fails.get());
        EXPECT_EQ(e.getMessage(), "Invariant failed");
    }

    fails->mOutcome = FixedInvariant::CANNOT_EVALUATE;
    // The ExpressionEvaluationException thrown by the invariant does not reach the caller as such;
    // it arrives as this exception.
    EXPECT_THROW(object->checkInvariants(), InvariantCouldNotBeEvaluatedException);
    EXPECT_FALSE(object->isValid()) << "a failure all the same";
    fails->mOutcome = FixedInvariant::NOT_A_BOOL;
    // An Int32 of 1 does not count as true: a result that is not a bool is a failed invariant, not
    // one that could not be evaluated.
    EXPECT_THROW(object->checkInvariants(), InvariantFailedException);

    // Without an evaluator the built-in expressions cannot be evaluated.
    fails->mOutcome = FixedInvariant::HOLDS;
    // The two invariants added before now both hold, so the evaluation gets as far as this third
    // one and only it can cause the exception.
    cls->add(new StringLiteral("x"));
    EXPECT_THROW(object->checkInvariants(), InvariantCouldNotBeEvaluatedException);
}

// An expression whose evaluation raises an exception that is not an
// evaluation failure.
class Broken final : public Term {
public:
    SmartPtr<Expression> check(SemanticContext*) override { return SmartPtr<Expression>(this); }
    SmartPtr<Type> getType() const override { return SmartPtr<Type>(BoolType::instance()); }
    void write(base::core::OutputStream* out) const override { out->print("broken"); }
    // Unlike the ExpressionEvaluationException used above, this type is not turned into a failed
    // evaluation; evaluate() ends the process with its message.
    SmartPtr<Object> accept(ExpressionVisitor*) override { throw base::core::IOException("lost"); }
    Object* getOperand() const override { return nullptr; }
};

TEST(ExpressionDeathTest, BrokenContracts)
{
    const SmartPtr<StringLiteral> text(new StringLiteral("x"));
    // An access created from a member counts as checked from the start, which makes the check()
    // below a breach of contract.
    const SmartPtr<Expression> asText = member(text.get(), BoolType::instance(), "string");
    EXPECT_DEATH(asText->check(nullptr),
                 "Illegal state: This path has already been checked or does not need to be checked");
    const SmartPtr<EvaluationContext> context(new EvaluationContext(nullptr, nullptr, nullptr));
    const SmartPtr<Broken> broken(new Broken());
    EXPECT_DEATH(context->evaluate(broken.get()), "Illegal state: lost");
    EXPECT_DEATH(context->resolveName("x"), "Not implemented");
}

} // namespace
} // namespace ostrel::core
