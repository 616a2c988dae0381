#include "engine/graph/GraphReports.h"

namespace engine {

base::core::ReportRing& graphReports()
{
    static base::core::ReportRing ring;
    return ring;
}

namespace {
[[maybe_unused]] const bool gMadeAtStartUp = (graphReports(), true);
} // namespace

} // namespace engine
