// The engine's model of the tests: the core modules as the start-up
// registers them, and the test module with its concrete atom.
#pragma once

#include "engine/model/core/CoreModules.h"

#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::core_test {

// Built on the first call, released at exit. Any thread.
inline ostrel::core::Model* testModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::core::registerCoreModules(*m);
        ostrel::core::addNewModule<ZorvaCoreTestModule>(m.get());
        return m;
    }();
    return model.get();
}

// The core module of testModel(), which registers it.
inline zrv::core::ZorvaCoreModule* core()
{
    testModel();
    return zrv::core::ZorvaCoreModule::instance();
}

} // namespace zrv::core_test
