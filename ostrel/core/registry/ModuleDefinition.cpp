#include "ostrel/core/registry/ModuleDefinition.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/MapLookup.h"
#include "ostrel/core/registry/Model.h"

namespace ostrel::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using detail::findIn;

ModuleDefinition::ModuleDefinition(const String& name) : Definition(name) {}

ModuleDefinition::~ModuleDefinition() = default;

void ModuleDefinition::addImportedModule(ModuleDefinition* module) { mImportedModules.emplace_back(module); }

ClassDefinition* ModuleDefinition::findClassById(int32_t classId) const { return findIn(mClassesById, classId); }

ClassDefinition* ModuleDefinition::findClassByName(String name) const { return findIn(mClassesByName, name); }

EnumDefinition* ModuleDefinition::findEnumById(int32_t enumId) const { return findIn(mEnumsById, enumId); }

EnumDefinition* ModuleDefinition::findEnumByName(String name) const { return findIn(mEnumsByName, name); }

Definition* ModuleDefinition::findTypeByName(String name) const
{
    if (ClassDefinition* cls = findClassByName(name))
        return cls;
    return findEnumByName(name);
}

void ModuleDefinition::collectImported(const String& name, std::vector<Definition*>& found) const
{
    for (const SmartPtr<ModuleDefinition>& imported : mImportedModules) {
        if (Definition* d = imported->findTypeByName(name))
            found.push_back(d);
        else
            imported->collectImported(name, found);
    }
}

Definition* ModuleDefinition::resolveTypeName(String name) const
{
    if (name.contains(U'.'))
        return mModel ? mModel->findTypeByQualifiedName(name) : nullptr;
    if (Definition* own = findTypeByName(name))
        return own;
    std::vector<Definition*> found;
    collectImported(name, found);
    return found.size() == 1 ? found.front() : nullptr;
}

void ModuleDefinition::addClass(ClassDefinition* cls)
{
    mClassesByName[cls->getName()] = cls;
    if (cls->getClassId() != 0)
        mClassesById[cls->getClassId()] = cls;
    mClasses.emplace_back(cls);
    StringBuilder qualified(mName);
    qualified.append(U'.').append(cls->getName());
    cls->setModule(this, String(qualified));
}

void ModuleDefinition::addEnum(EnumDefinition* enumDefinition)
{
    mEnumsByName[enumDefinition->getName()] = enumDefinition;
    if (enumDefinition->getEnumId() != 0)
        mEnumsById[enumDefinition->getEnumId()] = enumDefinition;
    mEnums.emplace_back(enumDefinition);
    enumDefinition->setModule(this);
}

} // namespace ostrel::core
