#include "ostrel/core/registry/Model.h"

#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/MapLookup.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using detail::findIn;

namespace {

String qualify(const ModuleDefinition* module, const String& name)
{
    StringBuilder b(module->getName());
    b.append(U'.').append(name);
    return String(b);
}

} // namespace

// ---- core module ----------------------------------------------------------

CoreModuleDefinition::CoreModuleDefinition()
    : ModuleDefinition("core"),
      mObjectClass(new ObjectClassDefinition("object", 10)),
      mUniqueObjectClass(new UniqueObjectClassDefinition("unique_object", 11))
{
    addClass(mObjectClass.get());
    addClass(mUniqueObjectClass.get());
    ObjectClassDefinition* const classes[] = {mObjectClass.get(), mUniqueObjectClass.get()};
    for (ObjectClassDefinition* cls : classes) {
        cls->initializeSuperclass();
        cls->initializeMembers();
        cls->finishInitialization();
    }
}

CoreModuleDefinition::~CoreModuleDefinition() = default;

ObjectClassDefinition* CoreModuleDefinition::getObjectClass() const { return mObjectClass.get(); }

UniqueObjectClassDefinition* CoreModuleDefinition::getUniqueObjectClass() const { return mUniqueObjectClass.get(); }

// ---- model ----------------------------------------------------------------

Model::Model() : mCoreModule(new CoreModuleDefinition()) { addModule(mCoreModule.get()); }

Model::~Model() = default;

void Model::addModule(ModuleDefinition* module)
{
    module->setModel(this);
    mModulesByName[module->getName()] = module;
    mModules.emplace_back(module);
    for (const SmartPtr<ClassDefinition>& cls : module->getClasses()) {
        mClassesByQualifiedName[qualify(module, cls->getName())] = cls.get();
        mAllClasses.push_back(cls.get());
        if (cls->getClassId() != 0)
            mClassesById[cls->getClassId()] = cls.get();
    }
    for (const SmartPtr<EnumDefinition>& e : module->getEnums()) {
        mEnumsByQualifiedName[qualify(module, e->getName())] = e.get();
        mAllEnums.push_back(e.get());
        if (e->getEnumId() != 0)
            mEnumsById[e->getEnumId()] = e.get();
    }
}

ModuleDefinition* Model::findModule(String name) const { return findIn(mModulesByName, name); }

ClassDefinition* Model::findClass(const ClassKey& key) const
{
    if (key.mClassId != 0) {
        ClassDefinition* cls = findClassById(key.mClassId);
        if (!cls)
            throw UnknownClassIDException(key.mClassId);
        return cls;
    }
    ClassDefinition* cls = findClassByQualifiedName(key.mQualifiedName);
    if (!cls)
        throw UnknownClassNameException(key.mQualifiedName);
    return cls;
}

ClassDefinition* Model::findClassById(int32_t classId) const { return findIn(mClassesById, classId); }

ClassDefinition* Model::findClassByQualifiedName(String name) const { return findIn(mClassesByQualifiedName, name); }

EnumDefinition* Model::findEnumById(int32_t enumId) const { return findIn(mEnumsById, enumId); }

EnumDefinition* Model::findEnumByQualifiedName(String name) const { return findIn(mEnumsByQualifiedName, name); }

Definition* Model::findTypeByQualifiedName(String name) const
{
    if (ClassDefinition* cls = findClassByQualifiedName(name))
        return cls;
    return findEnumByQualifiedName(name);
}

} // namespace ostrel::core
