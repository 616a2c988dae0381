// One model module: its classes and enumerations by registration order, by
// key and by id, and the modules it imports.
//
// A generated module creates its class definitions and enumerations in its
// constructor and registers them with addClass and addEnum; after a Model has
// added it, the module's initialisation imports modules and runs the three
// passes over its classes (initializeSuperclass, initializeMembers,
// finishInitialization). Modules never change after start-up; any thread may
// read them without locks.
#pragma once

#include "ostrel/core/registry/Definition.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ostrel::core {

class ClassDefinition;
class EnumDefinition;

class ModuleDefinition : public Definition {
public:
    explicit ModuleDefinition(const base::core::String& name);
    ~ModuleDefinition() override;

    ModuleDefinition* getModule() const override { return const_cast<ModuleDefinition*>(this); }
    Model* getModel() const override { return mModel; }

    virtual const std::vector<base::core::SmartPtr<ModuleDefinition>>& getImportedModules() const
    {
        return mImportedModules;
    }
    virtual void addImportedModule(ModuleDefinition* module);
    virtual ClassDefinition* findClassById(int32_t classId) const;
    // By the class's own key, not qualified.
    virtual ClassDefinition* findClassByName(base::core::String name) const;
    virtual uint64_t getClassCount() const { return mClassesByName.size(); }
    virtual const std::vector<base::core::SmartPtr<ClassDefinition>>& getClasses() const { return mClasses; }
    virtual const std::vector<base::core::SmartPtr<EnumDefinition>>& getEnums() const { return mEnums; }
    virtual EnumDefinition* findEnumById(int32_t enumId) const;
    virtual EnumDefinition* findEnumByName(base::core::String name) const;
    virtual uint64_t getEnumCount() const { return mEnumsByName.size(); }
    // A class of this module by key, else an enumeration, else null.
    virtual Definition* findTypeByName(base::core::String name) const;
    // A qualified name (one with a full stop) through the model; a plain
    // name in this module, else in the imported modules, depth first. A
    // plain name found in more than one imported module is ambiguous: null.
    virtual Definition* resolveTypeName(base::core::String name) const;
    // Indexes the class (a later entry of the same key or id wins), takes a
    // reference, sets its module and its qualified name.
    virtual void addClass(ClassDefinition* cls);
    virtual void addEnum(EnumDefinition* enumDefinition);

    // Called by Model::addModule.
    void setModel(Model* model) { mModel = model; }

protected:
    // Not owning.
    Model* mModel = nullptr;
    std::vector<base::core::SmartPtr<ClassDefinition>> mClasses;
    std::map<base::core::String, ClassDefinition*> mClassesByName;
    std::map<int32_t, ClassDefinition*> mClassesById;
    std::vector<base::core::SmartPtr<EnumDefinition>> mEnums;
    std::map<base::core::String, EnumDefinition*> mEnumsByName;
    std::map<int32_t, EnumDefinition*> mEnumsById;
    std::vector<base::core::SmartPtr<ModuleDefinition>> mImportedModules;

private:
    void collectImported(const base::core::String& name, std::vector<Definition*>& found) const;
};

} // namespace ostrel::core
