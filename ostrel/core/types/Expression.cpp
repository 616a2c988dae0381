/*
 * Prints expression nodes as text, passes them to an evaluator and keeps the named variables they
 * are checked and evaluated with. Evaluation starts in EvaluationContext::evaluate, which calls
 * the node's accept with the context's evaluator; accept then picks the visit overload for the
 * node's own class. Each node writes its text to a stream, and toString collects that text, also
 * for error messages. Semantic contexts hold names with types, evaluation contexts hold names with
 * types and values, and a declaration made in the latter is passed on to the former.
 */
#include "ostrel/core/types/Expression.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/PrimitiveTypes.h"
#include "ostrel/core/types/Type.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"

namespace ostrel::core {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// A template because the visit overload is chosen by the static type of the expression, which has
// to be the concrete node class.
template <typename E>
SmartPtr<Object> visitWith(ExpressionVisitor* visitor, E* expression)
{
    // A context created without an evaluator ends up here, and the message shows the text of the
    // expression that could not be evaluated.
    if (!visitor)
        throw ExpressionEvaluationException("No evaluator for the expression " + expression->toString());
    return visitor->visit(expression);
}

} // namespace

String Expression::toString() const
{
    // Writing goes to memory, so an IOException is treated as a broken assumption and not passed
    // on to callers of toString.
    try {
        const SmartPtr<base::core::StringOutputStream> out(new base::core::StringOutputStream());
        write(out.get());
        return out->toString();
    } catch (const base::core::IOException&) {
        BASE_ILLEGAL_STATE("Exception should not be thrown");
    }
}

// ---- literals -------------------------------------------------------------

StringLiteral::StringLiteral(const String& value) : mValue(new base::core::Value<String>(value)) {}

StringLiteral::~StringLiteral() = default;

SmartPtr<Type> StringLiteral::getType() const { return SmartPtr<Type>(StringType::instance()); }

void StringLiteral::write(base::core::OutputStream* out) const
{
    out->print(U'"');
    out->print(mValue->getValue());
    out->print(U'"');
}

SmartPtr<Object> StringLiteral::accept(ExpressionVisitor* visitor) { return visitWith(visitor, this); }

void NumericLiteral::write(base::core::OutputStream* out) const
{
    const base::core::Number* number = getNumber();
    // Integers go through longValue because a double holds whole numbers exactly only up to 2 to
    // the power of 53; larger 64-bit values would lose digits. Other numbers are printed from
    // their double value.
    if (dynamic_cast<const base::core::Integer*>(number)) {
        StringBuilder b;
        b.appendInt(number->longValue());
        out->print(b);
    } else {
        StringBuilder b;
        b.append(number->doubleValue());
        out->print(b);
    }
}

SmartPtr<Object> NumericLiteral::accept(ExpressionVisitor*)
{
    // Throws whatever visitor is passed, including null, so numeric literals never reach an
    // evaluator's visit method.
    throw ExpressionEvaluationException("Numeric literals cannot be evaluated: " + toString());
}

// These specialisations have to stand before the explicit instantiations below, which would
// otherwise instantiate getType from the general template.
template <>
SmartPtr<Type> NumberLiteral<base::core::Int32>::getType() const
{
    return SmartPtr<Type>(Int32Type::instance());
}

template <>
SmartPtr<Type> NumberLiteral<base::core::Int64>::getType() const
{
    return SmartPtr<Type>(Int64Type::instance());
}

template <>
SmartPtr<Type> NumberLiteral<base::core::Float>::getType() const
{
    return SmartPtr<Type>(FloatType::instance());
}

template <>
SmartPtr<Type> NumberLiteral<base::core::Double>::getType() const
{
    return SmartPtr<Type>(DoubleType::instance());
}

// Generates the template's members for the four number classes in this translation unit, so other
// units can link to them.
template class NumberLiteral<base::core::Int32>;
template class NumberLiteral<base::core::Int64>;
template class NumberLiteral<base::core::Float>;
template class NumberLiteral<base::core::Double>;

// ---- member accesses ------------------------------------------------------

MemberAccess::MemberAccess(Expression* target, TypeMemberDefinition* member) : mTarget(target), mMember(member) {}

MemberAccess::~MemberAccess() = default;

const String& MemberAccess::getMemberName() const { return mMember->getName(); }

void MemberAccess::write(base::core::OutputStream* out) const
{
    // Brackets are needed when the target binds less tightly than the access. A numeric literal
    // gets them too, so 5 is printed as (5): the digits cannot run into the operator text that
    // follows. A target of equal precedence, such as another access in a chain, stays bare.
    const bool parenthesised =
        mTarget->getPrecedence() < getPrecedence() || dynamic_cast<const NumericLiteral*>(mTarget.get());
    if (parenthesised)
        out->print(U'(');
    mTarget->write(out);
    if (parenthesised)
        out->print(U')');
    out->print(getOperatorText());
    out->print(getMemberName());
}

SmartPtr<Type> BuiltinMemberAccess::getType() const { return mMember->getType(); }

// A built-in access is created with its member definition already known, so there is no name left
// to resolve and calling this is a usage error.
SmartPtr<Expression> BuiltinMemberAccess::check(SemanticContext*)
{
    BASE_ILLEGAL_STATE("This path has already been checked or does not need to be checked");
}

// Each class needs its own accept body. One inherited from a common base would pass a pointer of
// the base type and so miss the visit overload of the concrete class.
#define OSTREL_BUILTIN_ACCEPT(Class)                                                                                   \
    SmartPtr<Object> Class::accept(ExpressionVisitor* visitor) { return visitWith(visitor, this); }

OSTREL_BUILTIN_ACCEPT(Int32ToStringExpression)
OSTREL_BUILTIN_ACCEPT(Int64ToStringExpression)
OSTREL_BUILTIN_ACCEPT(FloatToStringExpression)
OSTREL_BUILTIN_ACCEPT(DoubleToStringExpression)
OSTREL_BUILTIN_ACCEPT(BoolToStringExpression)
OSTREL_BUILTIN_ACCEPT(RoundDoubleToInt32Expression)
OSTREL_BUILTIN_ACCEPT(FloatToDoubleExpression)
OSTREL_BUILTIN_ACCEPT(GetValueExpression)
OSTREL_BUILTIN_ACCEPT(SetValueExpression)

#undef OSTREL_BUILTIN_ACCEPT

// ---- declarations and variables -------------------------------------------

LocalVariableDeclaration::LocalVariableDeclaration(const String& name, Type* type) : mName(name), mType(type) {}

LocalVariableDeclaration::~LocalVariableDeclaration() = default;

LocalVariable::LocalVariable(const String& name, Type* type, Object* value) : mName(name), mType(type), mValue(value) {}

LocalVariable::~LocalVariable() = default;

// ---- contexts -------------------------------------------------------------

SemanticContext::SemanticContext(ClassDefinition* cls, SemanticContext* parent) : mClassDefinition(cls), mParent(parent)
{
}

SemanticContext::~SemanticContext() = default;

// Without a class definition there is no model, and callers get null.
Model* SemanticContext::getModel() const { return mClassDefinition ? mClassDefinition->getModel() : nullptr; }

void SemanticContext::declareLocalVariable(const String& name, Type* type)
{
    addDeclaration(new LocalVariableDeclaration(name, type));
}

void SemanticContext::addDeclaration(LocalVariableDeclaration* declaration)
{
    // The map entry takes over the new declaration. Declaring a name again replaces the earlier
    // one, so a raw pointer got from findDeclaration must not be kept across a redeclaration
    // unless something else holds the object.
    mDeclarations[declaration->getName()].reset(declaration);
}

// Looks in this context only and returns null for an unknown name; the parent is not searched.
LocalVariableDeclaration* SemanticContext::findDeclaration(const String& name) const
{
    const auto it = mDeclarations.find(name);
    return it == mDeclarations.end() ? nullptr : it->second.get();
}

EvaluationContext::EvaluationContext(ModelObject* object, ExpressionVisitor* evaluator,
                                     SemanticContext* semanticContext, EvaluationContext* parent)
    : mParent(parent), mObject(object), mEvaluator(evaluator), mSemanticContext(semanticContext)
{
}

EvaluationContext::~EvaluationContext() = default;

// Records the name on both sides, so an expression checked against the semantic context finds the
// type of a variable whose value is held here. Without a semantic context only the value side is
// kept.
void EvaluationContext::declareLocalVariable(const String& name, Type* type, Object* value)
{
    addVariable(new LocalVariable(name, type, value));
    if (mSemanticContext)
        mSemanticContext->declareLocalVariable(name, type);
}

// Replaces a variable of the same name, and does not touch the semantic context;
// declareLocalVariable is the call that updates both.
void EvaluationContext::addVariable(LocalVariable* variable) { mVariables[variable->getName()].reset(variable); }

// Like findDeclaration, limited to this level: a variable of the parent context gives null here.
LocalVariable* EvaluationContext::findVariable(const String& name) const
{
    const auto it = mVariables.find(name);
    return it == mVariables.end() ? nullptr : it->second.get();
}

Object* EvaluationContext::resolveName(const String&)
{
    BASE_ASSERT_MSG(false, String("Not implemented"));
    return nullptr;
}

SmartPtr<Object> EvaluationContext::evaluate(Expression* expression)
{
    // Handlers are tried in order, so evaluation errors have to be caught first to reach the
    // caller unchanged; that includes the one for a null evaluator. Other library exceptions are
    // reported as an illegal state with their message, and exceptions of unrelated types pass
    // through.
    try {
        return expression->accept(mEvaluator);
    } catch (const ExpressionEvaluationException&) {
        throw;
    } catch (const base::core::Exception& e) {
        BASE_ILLEGAL_STATE(e.getMessage());
    }
}

} // namespace ostrel::core
