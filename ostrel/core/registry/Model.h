// The model registry: the modules that one object manager or one client link
// knows, with every class and enumeration by qualified name and by id.
//
// A Model always holds the built-in "core" module with the classes "object"
// (class id 10) and "unique_object" (class id 11), added first. Models and
// their modules are built at start-up and never change afterwards; any
// thread may read them without locks.
#pragma once

#include "ostrel/core/registry/ModelKeys.h"
#include "ostrel/core/registry/ModuleDefinition.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <map>
#include <vector>

namespace ostrel::core {

class ObjectClassDefinition;
class UniqueObjectClassDefinition;

// The built-in module "core".
class CoreModuleDefinition : public ModuleDefinition {
public:
    CoreModuleDefinition();
    ~CoreModuleDefinition() override;

    virtual ObjectClassDefinition* getObjectClass() const;
    virtual UniqueObjectClassDefinition* getUniqueObjectClass() const;

private:
    base::core::SmartPtr<ObjectClassDefinition> mObjectClass;
    base::core::SmartPtr<UniqueObjectClassDefinition> mUniqueObjectClass;
};

class Model : public base::core::Object {
public:
    Model();
    ~Model() override;

    // Sets the module's model and indexes its classes and enumerations; a
    // later entry with the same qualified name or id replaces the earlier one.
    virtual void addModule(ModuleDefinition* module);
    virtual ModuleDefinition* findModule(base::core::String name) const;
    virtual CoreModuleDefinition* getCoreModule() const { return mCoreModule.get(); }
    // By id when the key has one, else by qualified name. Raises
    // UnknownClassIDException or UnknownClassNameException; never null.
    virtual ClassDefinition* findClass(const ClassKey& key) const;
    virtual ClassDefinition* findClassById(int32_t classId) const;
    virtual ClassDefinition* findClassByQualifiedName(base::core::String name) const;
    virtual uint64_t getClassCount() const { return mClassesByQualifiedName.size(); }
    virtual const std::vector<ClassDefinition*>& getClasses() const { return mAllClasses; }
    virtual EnumDefinition* findEnumById(int32_t enumId) const;
    virtual EnumDefinition* findEnumByQualifiedName(base::core::String name) const;
    virtual uint64_t getEnumCount() const { return mEnumsByQualifiedName.size(); }
    virtual const std::vector<EnumDefinition*>& getEnums() const { return mAllEnums; }
    // A class by qualified name, else an enumeration, else null.
    virtual Definition* findTypeByQualifiedName(base::core::String name) const;
    virtual uint64_t getModuleCount() const { return mModulesByName.size(); }
    virtual const std::vector<base::core::SmartPtr<ModuleDefinition>>& getModules() const { return mModules; }

private:
    base::core::SmartPtr<CoreModuleDefinition> mCoreModule;
    std::vector<base::core::SmartPtr<ModuleDefinition>> mModules;
    std::vector<ClassDefinition*> mAllClasses;
    std::map<base::core::String, ModuleDefinition*> mModulesByName;
    std::map<base::core::String, ClassDefinition*> mClassesByQualifiedName;
    std::map<int32_t, ClassDefinition*> mClassesById;
    std::vector<EnumDefinition*> mAllEnums;
    std::map<base::core::String, EnumDefinition*> mEnumsByQualifiedName;
    std::map<int32_t, EnumDefinition*> mEnumsById;
};

// Adds a new module of class M to the model and initialises it.
template <typename M>
M* addNewModule(Model* model)
{
    const base::core::SmartPtr<M> module(new M());
    model->addModule(module.get());
    module->initialize();
    return module.get();
}

// The process-wide model that holds one module of class M, built on the
// first call (once, also when threads make it together) and released at
// exit. A generated module has one instance per process: every user of M
// shares this model.
template <typename M>
Model* modelOfModule()
{
    static const base::core::SmartPtr<Model> theModel = [] {
        const base::core::SmartPtr<Model> model(new Model());
        addNewModule<M>(model.get());
        return model;
    }();
    return theModel.get();
}

} // namespace ostrel::core
