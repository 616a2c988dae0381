// The engine class of modulation_source_atom: an audio source inside a
// device whose signal modulates values through the mappings it owns. Its
// node (ModulationSourceAtomNode) lists the mappings' nodes in container 0,
// kept in step with the mappings list. Model thread.
#pragma once

#include "zorva_core/ModulationSourceAtomBase.h"

#include <cstdint>

namespace zrv::core {

class ModulationSourceAtom : public ModulationSourceAtomBase {
public:
    // The list edit, mirrored in the node's container 0.
    void insertMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index) override;
    void removeMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index, bool deleted) override;
    void removeAllMappings() override;

    engine::EngineNodePtr createNode() override;
    // ProcessorCreatorSingleton<ModulationSourceAtomProcessor>.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

    const ostrel::core::OneToManyRelationship& getMappingsRelationship() const noexcept { return mMappings; }
};

} // namespace zrv::core
