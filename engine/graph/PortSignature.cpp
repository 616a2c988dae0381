/*
 * Checks a description's port codes against a signature, the number of ports first and then the
 * kind of each, for inports and outports alike.
 */
#include "engine/graph/PortSignature.h"

#include "engine/graph/ProcessorDescription.h"

namespace engine {

bool PortRule::fits(const PortTypeList& codes) const noexcept
{
    if (codes.size() < least || codes.size() > most)
        return false;
    for (uint64_t i = 0; i < codes.size(); ++i) {
        // With kindCount 2, indexes 0 and 1 use kinds, index 2 onwards further.
        const PortKind& kind = i < kindCount ? kinds[i] : further;
        if (!kind.matches(codes[i]))
            return false;
    }
    return true;
}

bool fitsPortSignature(const PortSignature& signature, const ProcessorDescription& description) noexcept
{
    return signature.inports.fits(description.inportTypes) && signature.outports.fits(description.outportTypes);
}

} // namespace engine
