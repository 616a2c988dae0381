// The preferences model of the device benchmarks: registered once on first
// use, and its objects made by class.
#pragma once

#include "engine/model/preferences/PreferencesModule.h"

#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/threads/SmallObjectPool.h"

#include <stdexcept>
#include <string>

namespace bench {

inline zrv::preferences::ZorvaPreferencesModule* preferencesModule()
{
    // The static holds the model until program exit, and its initialiser runs once even when
    // several threads make the first call.
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        // The pool is set up before the first model object is made.
        base::core::initPoolAllocator();
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::preferences::registerPreferencesModule(*m);
        return m;
    }();
    return zrv::preferences::ZorvaPreferencesModule::instance();
}

// `cls` must not be null. A class whose instances are not a T ends in std::runtime_error, so
// callers never receive a null pointer.
template <typename T>
base::core::SmartPtr<T> makeObject(ostrel::core::ClassDefinition* cls)
{
    const base::core::SmartPtr<ostrel::core::ModelObject> made = cls->makeInstance();
    // A failed cast, or a null `made`, leaves `object` null for the check below.
    base::core::SmartPtr<T> object(dynamic_cast<T*>(made.get()));
    if (!object)
        throw std::runtime_error("the model makes no " + cls->getName().toStdString());
    return object;
}

} // namespace bench
