// The engine class of domain_converter_atom: its processor is
// DomainConverterAtomProcessor, built with the atom's two domains; later
// changes travel as messages 0 (source) and 1 (destination). Model thread.
#pragma once

#include "engine/model/common_atoms/math/DomainConverterAtomMessages.h"
#include "zorva_common_atoms/DomainConverterAtomBase.h"

#include <cstdint>

namespace zrv::common_atoms {

class DomainConverterAtom : public DomainConverterAtomBase {
public:
    // Each stores the value, then posts its value id (linear for none);
    // without a node the message is dropped.
    void applySourceDomain(::zrv::core::NumericDomain* value) override;
    void applyDestinationDomain(::zrv::core::NumericDomain* value) override;
    // The value ids as the processor takes them, linear (0) while unset.
    int32_t sourceDomainValue() const noexcept;
    int32_t destinationDomainValue() const noexcept;

    // ProcessorCreatorSingleton<DomainConverterAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::common_atoms
