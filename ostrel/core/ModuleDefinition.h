// One model module.
//
// Only the module's identity exists so far: its name and the model it was
// added to. The class and enumeration tables, imports and type-name
// resolution come with the model registry.
#pragma once

#include "ostrel/core/Definition.h"

namespace ostrel::core {

class ModuleDefinition : public Definition {
public:
    explicit ModuleDefinition(const base::core::String& name) : Definition(name) {}

    ModuleDefinition* getModule() const override { return const_cast<ModuleDefinition*>(this); }
    Model* getModel() const override { return mModel; }

protected:
    // Not owning; set when a Model adds the module.
    Model* mModel = nullptr;
};

} // namespace ostrel::core
