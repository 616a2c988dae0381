// The fixture module, initialised once per test binary, and fresh objects.
#pragma once

#include "emit_fixture/EmitFixtureModule.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

namespace emit::fixture::test {

// The static is set up on the first call and kept afterwards, so all tests in a binary share one
// model and one module.
inline EmitFixtureModule* fixture()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        const base::core::SmartPtr<EmitFixtureModule> module(new EmitFixtureModule());
        m->addModule(module.get());
        module->initialize();
        return m;
    }();
    return EmitFixtureModule::instance();
}

// The cast to T is not checked at run time, so T must match the class that cls makes.
template <typename T>
inline base::core::SmartPtr<T> instanceOf(ostrel::core::ClassDefinition* cls)
{
    return base::core::staticPointerCast<T>(cls->makeInstance());
}

} // namespace emit::fixture::test
