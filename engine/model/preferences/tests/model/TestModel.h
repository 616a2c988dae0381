// The engine's model of the tests: the core and preferences modules as the
// start-up registers them, and the test module with its engine
// configuration.
#pragma once

#include "engine/model/preferences/PreferencesModule.h"

#include "zorva_preferences/ZorvaPreferencesModule.h"
#include "zorva_preferences_test/ZorvaPreferencesTestModule.h"

#include "ostrel/core/registry/Model.h"

namespace zrv::preferences_test {

// Built on the first call, released at exit. Any thread.
inline ostrel::core::Model* testModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::preferences::registerPreferencesModule(*m);
        ostrel::core::addNewModule<ZorvaPreferencesTestModule>(m.get());
        return m;
    }();
    return model.get();
}

// The preferences module of that model.
inline zrv::preferences::ZorvaPreferencesModule* preferencesModule()
{
    testModel();
    return zrv::preferences::ZorvaPreferencesModule::instance();
}

} // namespace zrv::preferences_test
