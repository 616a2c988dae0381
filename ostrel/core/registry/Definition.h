// The roots of the definition tree: every module, class, member, enumeration
// and parameter definition is a Definition with a snake-case key.
//
// Definitions are built once while the program starts and never change
// afterwards; any thread may read them without locks.
#pragma once

#include "ostrel/core/types/Type.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

namespace ostrel::core {

class Model;
class ModuleDefinition;

class Definition : public base::core::Object {
public:
    explicit Definition(const base::core::String& name) : mName(name) {}

    virtual const base::core::String& getName() const { return mName; }
    virtual ModuleDefinition* getModule() const = 0;
    // The module's model; null while the definition has no module.
    virtual Model* getModel() const;

protected:
    base::core::String mName;
};

// A definition whose value is described by a Type.
class DefinitionWithType : public Definition {
public:
    using Definition::Definition;

    virtual base::core::SmartPtr<Type> getType() const = 0;
};

} // namespace ostrel::core
