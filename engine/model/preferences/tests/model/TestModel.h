// The engine's model of the tests: the core and preferences modules as the
// start-up registers them, and the test module with its engine
// configuration.
#pragma once

#include "engine/model/preferences/PreferencesModule.h"

#include "zorva_preferences/ZorvaPreferencesModule.h"
#include "zorva_preferences_test/ZorvaPreferencesTestModule.h"

#include "ostrel/core/registry/Model.h"

#include <mutex>
#include <utility>

namespace zrv::preferences_test {

namespace detail {
inline std::mutex& testModelLock()
{
    static std::mutex lock;
    return lock;
}
inline base::core::SmartPtr<ostrel::core::Model>& testModelSlot()
{
    static base::core::SmartPtr<ostrel::core::Model> model;
    return model;
}
} // namespace detail

// Built on the first call after the start or a release, released at exit.
// Any thread.
inline ostrel::core::Model* testModel()
{
    const std::lock_guard<std::mutex> guard(detail::testModelLock());
    base::core::SmartPtr<ostrel::core::Model>& model = detail::testModelSlot();
    if (!model) {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::preferences::registerPreferencesModule(*m);
        ostrel::core::addNewModule<ZorvaPreferencesTestModule>(m.get());
        model = m;
    }
    return model.get();
}

// Releases the test model, and with it the modules' instances, for a test
// that needs a process in which no module exists; the next testModel()
// builds it again. Nothing made from the model may be left. Any thread.
inline void releaseTestModel()
{
    base::core::SmartPtr<ostrel::core::Model> model;
    {
        const std::lock_guard<std::mutex> guard(detail::testModelLock());
        model = std::move(detail::testModelSlot());
    }
}

// The preferences module of that model.
inline zrv::preferences::ZorvaPreferencesModule* preferencesModule()
{
    testModel();
    return zrv::preferences::ZorvaPreferencesModule::instance();
}

} // namespace zrv::preferences_test
