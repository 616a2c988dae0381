#include "base/core/object/Object.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace base::core {

Object::~Object() { mRefCount.exchange(OBJECT_WAS_DELETED_MASK); }

String Object::toString() const
{
    int status = 0;
    const char* mangled = typeid(*this).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    StringBuilder b(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    b.append(U'@').append(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), 16);
    return String(b);
}

namespace {

// The rare paths of decrementRefCount, out of line, so that dropping a
// reference that is not the last costs no more than the atomic step.
[[gnu::noinline, gnu::cold]] void reportDeleted()
{
    static bool skipAlways = false;
    if (!skipAlways) {
        static constexpr const char* kCondition = "(mRefCount & OBJECT_WAS_DELETED_MASK) == 0";
        static constexpr const char* kSource = "base-cpp/core/src/main/cpp/object";
        const String message("Trying to call decrementRefCount() on an object which is already deleted (or junk)");
        handleAssertionFailure(kCondition, message, kSource, 96, &skipAlways);
        if (skipAlways)
            reportIgnoredAssertion(kCondition, message, kSource, 96);
    }
}

[[gnu::noinline]] void lastReferenceReleased(Object* object)
{
    if (object->onLastReferenceReleased())
        object->destroy();
}

} // namespace

int32_t Object::decrementRefCount()
{
    if (assertionsEnabled.load(std::memory_order_relaxed) && (mRefCount.load() & OBJECT_WAS_DELETED_MASK) != 0)
        reportDeleted();
    if (mMayKeepLast)
        return decrementKeeping();
    const int32_t now = mRefCount.fetch_sub(1) - 1;
    if (now == 0) [[unlikely]]
        lastReferenceReleased(this);
    return now;
}

void Object::decrementRefCountBy(int32_t n)
{
    int32_t count = mRefCount.load(std::memory_order_relaxed);
    // The caller's n are in the count: above n, another holder has the last.
    while (count > n) {
        if (mRefCount.compare_exchange_weak(count, count - n))
            return;
    }
    if (n > 1)
        mRefCount.fetch_sub(n - 1);
    decrementRefCount();
}

// The count goes from 1 to 0 only when keepLastReference declined: the step
// that would reach zero is a compare-exchange from 1, so that no other
// holder's drop reaches zero between the question and the answer.
int32_t Object::decrementKeeping()
{
    int32_t count = mRefCount.load();
    for (;;) {
        if (count == 1) {
            // The caller holds the only counted reference: nobody else can
            // drop it. Another thread may add one meanwhile; that is fine.
            if (keepLastReference())
                return 1;
            const int32_t now = mRefCount.fetch_sub(1) - 1;
            if (now == 0)
                lastReferenceReleased(this);
            return now;
        }
        if (mRefCount.compare_exchange_weak(count, count - 1))
            return count - 1;
    }
}

} // namespace base::core
