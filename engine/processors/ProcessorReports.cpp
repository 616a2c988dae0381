#include "engine/processors/ProcessorReports.h"

#include "engine/graph/GraphReports.h"

#include <algorithm>
#include <charconv>

namespace engine {

base::core::ReportRing& processorReports()
{
    static base::core::ReportRing ring;
    return ring;
}

namespace {
// Made at start-up, so that no later call (an audio thread's first report
// included) allocates it.
[[maybe_unused]] const bool gMadeAtStartUp = (processorReports(), true);
} // namespace

int32_t drainProcessorReports() { return processorReports().drain() + graphReports().drain(); }

bool reportWithNumber(base::core::ReportRing& ring, std::string_view text, int64_t value) noexcept VANTOR_NONBLOCKING
{
    char line[base::core::ReportRing::TEXT_BYTES];
    const size_t head = std::min(text.size(), sizeof(line) - 24);
    std::copy_n(text.data(), head, line);
    const auto [end, error] = std::to_chars(line + head, line + sizeof(line), value);
    (void)error; // 24 bytes hold any int64
    return ring.enqueue(std::string_view(line, static_cast<size_t>(end - line)));
}

} // namespace engine
