#include "engine/graph/GraphReports.h"

#include <atomic>

namespace engine {

namespace {

base::core::ReportRing& makeRing()
{
    static base::core::ReportRing ring;
    return ring;
}

// Set at start-up (static initialisation), so that no later call (an audio
// thread's first report included) makes the ring.
std::atomic<base::core::ReportRing*> gRing{&makeRing()};

} // namespace

base::core::ReportRing& graphReports() VANTOR_NONBLOCKING
{
    if (base::core::ReportRing* ring = gRing.load(std::memory_order_acquire))
        return *ring;
    // Only a static initialiser that runs before this file's, before main.
    VANTOR_REALTIME_ESCAPE(MODEL_THREAD, return makeRing(););
}

char* formatDecimal(char* at, char* end, int64_t value) noexcept VANTOR_NONBLOCKING
{
    char digits[20]; // up to 19 digits and the sign
    size_t count = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[count++] = '-';
    if (static_cast<size_t>(end - at) < count)
        return at;
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

} // namespace engine
