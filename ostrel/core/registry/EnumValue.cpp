#include "ostrel/core/registry/EnumValue.h"

#include "base/core/object/Assert.h"

namespace ostrel::core {

namespace {
constexpr const char* kNeverDelete = "Never call delete on ostrel::core::EnumValue.";
}

EnumValue::EnumValue(const base::core::String& name, int32_t valueId) : mName(name), mValueId(valueId)
{
    incrementRefCount();
}

bool EnumValue::onLastReferenceReleased() { BASE_ILLEGAL_STATE(kNeverDelete); }

void EnumValue::destroy() { BASE_ILLEGAL_STATE(kNeverDelete); }

void* EnumValue::operator new(size_t size) { return ::operator new(size); }

void EnumValue::operator delete(void*) { BASE_ILLEGAL_STATE(kNeverDelete); }

} // namespace ostrel::core
