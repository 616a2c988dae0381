/*
 * Forwards to the engine's one report ring and builds numbered report lines in a stack buffer, so
 * formatting needs no heap.
 */
#include "engine/processors/ProcessorReports.h"

#include "engine/graph/GraphReports.h"

#include <algorithm>

namespace engine {

base::core::ReportRing& processorReports() VANTOR_NONBLOCKING { return graphReports(); }

int32_t drainProcessorReports() { return graphReports().drain(); }

bool reportWithNumber(base::core::ReportRing& ring, std::string_view text, int64_t value) noexcept VANTOR_NONBLOCKING
{
    char line[base::core::ReportRing::TEXT_BYTES];
    // A long text loses its tail so that the number keeps every digit: the longest int64, sign
    // included, takes 20 characters.
    const size_t head = std::min(text.size(), sizeof(line) - 24);
    std::copy_n(text.data(), head, line);
    // 24 bytes hold any int64.
    char* const end = formatDecimal(line + head, line + sizeof(line), value);
    return ring.enqueue(std::string_view(line, static_cast<size_t>(end - line)));
}

} // namespace engine
