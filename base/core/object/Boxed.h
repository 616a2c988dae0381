// Boxed primitive values and the Value / Vector wrappers through which the
// object model stores values and arrays. No locks: shared read-only or owned
// by one thread.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

class PrimitiveValue : public Object {};

// Every numeric box answers every accessor; integers keep their low bits when
// narrowed, reals convert by value (written so that NaN and out-of-range
// values give x86's integer-indefinite pattern instead of undefined behaviour).
class Number : public PrimitiveValue {
public:
    virtual double doubleValue() const = 0;
    virtual float floatValue() const = 0;
    virtual int64_t longValue() const = 0;
    virtual int32_t intValue() const { return static_cast<int32_t>(longValue()); }
    [[nodiscard]] virtual Number* negate() const = 0;
};

class Integer : public Number {
public:
    virtual int16_t shortValue() const { return static_cast<int16_t>(longValue()); }
    virtual int8_t byteValue() const { return static_cast<int8_t>(longValue()); }
};

class Real : public Number {
public:
    int64_t longValue() const override;
    int32_t intValue() const override;
};

class BoolObject final : public PrimitiveValue {
public:
    explicit constexpr BoolObject(bool value) noexcept : mValue(value) {}
    bool getValue() const noexcept { return mValue; }
    String toString() const override;

    // Process-wide instances, never released.
    static BoolObject* trueObject();
    static BoolObject* falseObject();
    static BoolObject* valueOf(bool value) { return value ? trueObject() : falseObject(); }

    const bool mValue;
};

template <typename T, typename Base>
class BoxedNumber : public Base {
public:
    using value_type = T;
    explicit BoxedNumber(T value) noexcept : mValue(value) {}
    T getValue() const noexcept { return mValue; }
    double doubleValue() const override { return static_cast<double>(mValue); }
    float floatValue() const override { return static_cast<float>(mValue); }

    const T mValue;
};

template <typename T>
class BoxedInteger : public BoxedNumber<T, Integer> {
public:
    using BoxedNumber<T, Integer>::BoxedNumber;
    int64_t longValue() const override { return this->mValue; }
    String toString() const override { return String::valueOf(static_cast<int64_t>(this->mValue)); }
};

class Int8 final : public BoxedInteger<int8_t> {
public:
    using BoxedInteger::BoxedInteger;
    [[nodiscard]] Int8* negate() const override;
};

class Int16 final : public BoxedInteger<int16_t> {
public:
    using BoxedInteger::BoxedInteger;
    [[nodiscard]] Int16* negate() const override;
};

class Int32 final : public BoxedInteger<int32_t> {
public:
    using BoxedInteger::BoxedInteger;
    [[nodiscard]] Int32* negate() const override;
};

class Int64 final : public BoxedInteger<int64_t> {
public:
    using BoxedInteger::BoxedInteger;
    [[nodiscard]] Int64* negate() const override;
};

class Float final : public BoxedNumber<float, Real> {
public:
    using BoxedNumber::BoxedNumber;
    // Flips the sign bit: 0.0 becomes -0.0, NaN keeps its payload.
    [[nodiscard]] Float* negate() const override;
    String toString() const override;
};

class Double final : public BoxedNumber<double, Real> {
public:
    using BoxedNumber::BoxedNumber;
    [[nodiscard]] Double* negate() const override;
    String toString() const override;
};

// One value of T (String, UUID) as a counted object.
template <typename T>
class Value final : public Object {
public:
    explicit Value(const T& value) : mValue(value) {}
    explicit Value(T&& value) : mValue(std::move(value)) {}
    const T& getValue() const noexcept { return mValue; }
    T& getValue() noexcept { return mValue; }

private:
    T mValue;
};

// The counted array values of the object model.
template <typename T>
class Vector final : public Object {
public:
    Vector() = default;
    explicit Vector(const std::vector<T>& values) : mValues(values) {}
    explicit Vector(std::vector<T>&& values) : mValues(std::move(values)) {}
    const std::vector<T>& getValues() const noexcept { return mValues; }
    std::vector<T>& getValues() noexcept { return mValues; }
    size_t size() const noexcept { return mValues.size(); }

private:
    std::vector<T> mValues;
};

// x86 conversion of a double to a signed integer: NaN and values outside the
// range give the smallest value (the integer-indefinite pattern).
template <typename Int>
constexpr Int x86RealToInt(double v) noexcept
{
    constexpr double lo = -static_cast<double>(Int(1) << (sizeof(Int) * 8 - 2)) * 2.0;
    constexpr double hi = -lo;
    if (!(v >= lo && v < hi))
        return static_cast<Int>(Int(1) << (sizeof(Int) * 8 - 1));
    return static_cast<Int>(v);
}

} // namespace base::core
