// One value of a model enumeration.
//
// Each value is a static object of a generated subclass, built at start-up;
// model objects store values by pointer. A value holds one reference to
// itself from its constructor on and never releases it, so that no counted
// reference dropped anywhere can free it. Deleting one, or releasing that
// last reference, is a broken contract that ends the process. Any thread may
// read a value.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace ostrel::core {

class EnumValue : public base::core::Object {
public:
    EnumValue(const base::core::String& name, int32_t valueId);

    // The value's key, for example rate_1_4.
    base::core::String toString() const override { return mName; }
    // The enumeration's module name, a full stop and its key.
    virtual base::core::String getEnumQualifiedName() const = 0;
    virtual int32_t getEnumId() const = 0;

    const base::core::String& getName() const { return mName; }
    int32_t getValueId() const { return mValueId; }

    bool onLastReferenceReleased() override;
    void destroy() override;
    // Plain allocation; the matching delete is the broken contract.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* p);

private:
    base::core::String mName;
    int32_t mValueId;
};

} // namespace ostrel::core
