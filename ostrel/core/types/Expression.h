// Expressions of the object model: literals and the built-in member
// accesses that the types create, their text form, and the contexts in which
// expressions are checked and evaluated (invariants of class definitions).
//
// This system has no expression language: no parser and no evaluating
// visitor. An evaluation asks the context's evaluator, an ExpressionVisitor
// whose visit operations answer the value; without one an expression cannot
// be evaluated. Expressions are immutable once built; contexts belong to one
// check on the model's thread.
#pragma once

#include "base/core/object/Boxed.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <map>

namespace base::core {
class OutputStream;
}

namespace ostrel::core {

class ClassDefinition;
class ExpressionVisitor;
class Model;
class ModelObject;
class SemanticContext;
class Type;
class TypeMemberDefinition;

class Expression : public base::core::Object {
public:
    // The text that write produces.
    base::core::String toString() const override;

    // 14 for every expression of this system.
    virtual int32_t getPrecedence() const { return 14; }
    // The checked form of the expression.
    virtual base::core::SmartPtr<Expression> check(SemanticContext* context) = 0;
    virtual base::core::SmartPtr<Type> getType() const = 0;
    virtual void write(base::core::OutputStream* out) const = 0;
    // The visit operation of the expression's class; answers what the
    // visitor produced. Without a visitor raises
    // ExpressionEvaluationException.
    virtual base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor* visitor) = 0;
    // The first field: a member access's target, a literal's boxed value.
    virtual base::core::Object* getOperand() const = 0;
};

class Term : public Expression {};

class Literal : public Term {
public:
    // The literal itself.
    base::core::SmartPtr<Expression> check(SemanticContext*) override { return base::core::SmartPtr<Expression>(this); }
};

class StringLiteral final : public Literal {
public:
    explicit StringLiteral(const base::core::String& value);
    ~StringLiteral() override;

    base::core::SmartPtr<Type> getType() const override;
    // The text between double quotes, unescaped.
    void write(base::core::OutputStream* out) const override;
    base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor* visitor) override;
    base::core::Object* getOperand() const override { return mValue.get(); }

    const base::core::String& getValue() const { return mValue->getValue(); }

private:
    base::core::SmartPtr<base::core::Value<base::core::String>> mValue;
};

// Numeric literals exist so that a type can recognise a literal operand; this
// system never creates one. Their text is the number.
class NumericLiteral : public Literal {
public:
    void write(base::core::OutputStream* out) const override;
    // Not part of this system's visitor: raises ExpressionEvaluationException.
    base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor* visitor) override;
    base::core::Object* getOperand() const override { return getNumber(); }

    virtual base::core::Number* getNumber() const = 0;
};

template <typename Box>
class NumberLiteral final : public NumericLiteral {
public:
    explicit NumberLiteral(typename Box::value_type value) : mValue(new Box(value)) {}

    base::core::SmartPtr<Type> getType() const override;
    base::core::Number* getNumber() const override { return mValue.get(); }

private:
    base::core::SmartPtr<Box> mValue;
};

using Int32Literal = NumberLiteral<base::core::Int32>;
using Int64Literal = NumberLiteral<base::core::Int64>;
using FloatLiteral = NumberLiteral<base::core::Float>;
using DoubleLiteral = NumberLiteral<base::core::Double>;

template <>
base::core::SmartPtr<Type> NumberLiteral<base::core::Int32>::getType() const;
template <>
base::core::SmartPtr<Type> NumberLiteral<base::core::Int64>::getType() const;
template <>
base::core::SmartPtr<Type> NumberLiteral<base::core::Float>::getType() const;
template <>
base::core::SmartPtr<Type> NumberLiteral<base::core::Double>::getType() const;

extern template class NumberLiteral<base::core::Int32>;
extern template class NumberLiteral<base::core::Int64>;
extern template class NumberLiteral<base::core::Float>;
extern template class NumberLiteral<base::core::Double>;

// The application of a type member to a target expression. The access holds
// its member by counted reference: the types make most members afresh on
// every lookup.
class MemberAccess : public Term {
public:
    MemberAccess(Expression* target, TypeMemberDefinition* member);
    ~MemberAccess() override;

    // The target's text, in parentheses when its precedence is lower or it is
    // a numeric literal; the operator text; the member's name.
    void write(base::core::OutputStream* out) const override;
    base::core::Object* getOperand() const override { return mTarget.get(); }

    virtual base::core::String getOperatorText() const { return "."; }
    virtual const base::core::String& getMemberName() const;
    virtual TypeMemberDefinition* getMember() const { return mMember.get(); }

    Expression* getTarget() const { return mTarget.get(); }

protected:
    base::core::SmartPtr<Expression> mTarget;
    base::core::SmartPtr<TypeMemberDefinition> mMember;
};

// A member access that the types build already checked.
class BuiltinMemberAccess : public MemberAccess {
public:
    using MemberAccess::MemberAccess;

    // The member's type.
    base::core::SmartPtr<Type> getType() const override;
    // A broken contract: "This path has already been checked or does not need
    // to be checked".
    base::core::SmartPtr<Expression> check(SemanticContext* context) override;
};

#define OSTREL_BUILTIN_MEMBER_ACCESS(Class)                                                                            \
    class Class final : public BuiltinMemberAccess {                                                                   \
    public:                                                                                                            \
        using BuiltinMemberAccess::BuiltinMemberAccess;                                                                \
        base::core::SmartPtr<base::core::Object> accept(ExpressionVisitor* visitor) override;                          \
    }

OSTREL_BUILTIN_MEMBER_ACCESS(Int32ToStringExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(Int64ToStringExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(FloatToStringExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(DoubleToStringExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(BoolToStringExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(RoundDoubleToInt32Expression);
OSTREL_BUILTIN_MEMBER_ACCESS(FloatToDoubleExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(GetValueExpression);
OSTREL_BUILTIN_MEMBER_ACCESS(SetValueExpression);

#undef OSTREL_BUILTIN_MEMBER_ACCESS

// The visit operations of this system's expression classes; each answers the
// value of the expression it is given.
class ExpressionVisitor {
public:
    virtual ~ExpressionVisitor() = default;
    virtual base::core::SmartPtr<base::core::Object> visit(FloatToStringExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(Int64ToStringExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(FloatToDoubleExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(RoundDoubleToInt32Expression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(DoubleToStringExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(BoolToStringExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(Int32ToStringExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(GetValueExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(SetValueExpression* expression) = 0;
    virtual base::core::SmartPtr<base::core::Object> visit(StringLiteral* expression) = 0;
};

class LocalVariableDeclaration : public base::core::Object {
public:
    LocalVariableDeclaration(const base::core::String& name, Type* type);
    ~LocalVariableDeclaration() override;

    virtual const base::core::String& getName() const { return mName; }
    virtual Type* getType() const { return mType.get(); }

private:
    base::core::String mName;
    base::core::SmartPtr<Type> mType;
};

class LocalVariable : public base::core::Object {
public:
    LocalVariable(const base::core::String& name, Type* type, base::core::Object* value);
    ~LocalVariable() override;

    virtual base::core::Object* getValue() const { return mValue.get(); }
    virtual void setValue(base::core::Object* value) { mValue.reset(value); }
    virtual const base::core::String& getName() const { return mName; }
    virtual Type* getType() const { return mType.get(); }

private:
    base::core::String mName;
    base::core::SmartPtr<Type> mType;
    base::core::SmartPtr<base::core::Object> mValue;
};

// The names visible while an expression is checked: self is an instance of
// the class definition.
class SemanticContext : public base::core::Object {
public:
    explicit SemanticContext(ClassDefinition* cls, SemanticContext* parent = nullptr);
    ~SemanticContext() override;

    virtual ClassDefinition* getClassDefinition() const { return mClassDefinition.get(); }
    virtual SemanticContext* getParent() const { return mParent.get(); }
    virtual Model* getModel() const;
    virtual void declareLocalVariable(const base::core::String& name, Type* type);
    // Replaces an earlier declaration of the same name.
    virtual void addDeclaration(LocalVariableDeclaration* declaration);
    virtual LocalVariableDeclaration* findDeclaration(const base::core::String& name) const;

private:
    base::core::SmartPtr<ClassDefinition> mClassDefinition;
    base::core::SmartPtr<SemanticContext> mParent;
    std::map<base::core::String, base::core::SmartPtr<LocalVariableDeclaration>> mDeclarations;
};

// The state while an expression is evaluated: self, local variables and the
// evaluator (not owned; may be null).
class EvaluationContext : public base::core::Object {
public:
    EvaluationContext(ModelObject* object, ExpressionVisitor* evaluator, SemanticContext* semanticContext,
                      EvaluationContext* parent = nullptr);
    ~EvaluationContext() override;

    virtual SemanticContext* getSemanticContext() const { return mSemanticContext.get(); }
    virtual EvaluationContext* getParent() const { return mParent.get(); }
    virtual ModelObject* getObject() const { return mObject.get(); }
    // Adds the variable and declares the name in the semantic context.
    virtual void declareLocalVariable(const base::core::String& name, Type* type, base::core::Object* value);
    // Replaces an earlier variable of the same name.
    virtual void addVariable(LocalVariable* variable);
    virtual LocalVariable* findVariable(const base::core::String& name) const;
    // Not implemented: reports the assertion "Not implemented" and answers
    // null.
    virtual base::core::Object* resolveName(const base::core::String& name);
    // The value that the evaluator produces. ExpressionEvaluationException
    // passes; any other exception is a broken contract that ends the process.
    virtual base::core::SmartPtr<base::core::Object> evaluate(Expression* expression);

private:
    base::core::SmartPtr<EvaluationContext> mParent;
    base::core::SmartPtr<ModelObject> mObject;
    std::map<base::core::String, base::core::SmartPtr<LocalVariable>> mVariables;
    ExpressionVisitor* mEvaluator;
    base::core::SmartPtr<SemanticContext> mSemanticContext;
};

} // namespace ostrel::core
