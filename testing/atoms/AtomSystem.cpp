/*
 * Switches the SSE control register's denormal flags for a scope and allocates the zeroed block
 * behind a fake shared slot.
 */
#include "testing/atoms/AtomSystem.h"

#include <xmmintrin.h>

namespace atom_bench {

namespace {

constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;

} // namespace

// The OR keeps the register's other bits, such as rounding mode, as the thread had them.
FtzDazScope::FtzDazScope() noexcept : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero); }

FtzDazScope::~FtzDazScope() { _mm_setcsr(mSaved); }

bool FtzDazScope::active() noexcept
{
    const uint32_t both = kFlushToZero | kDenormalsAreZero;
    return (_mm_getcsr() & both) == both;
}

FakeSharedSlot::FakeSharedSlot(size_t bytes)
    : mBytes(static_cast<std::byte*>(::operator new[](bytes, std::align_val_t{64}))), mSize(bytes)
{
    std::memset(mBytes.get(), 0, bytes);
}

} // namespace atom_bench
