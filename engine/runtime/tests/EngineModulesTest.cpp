// The engine's model modules in the order the start-up registers them: the
// DSP-language modules (tresk, tresk_cache, tresk_test) after the core
// modules and before the common atoms, which use tresk.
#include "engine/runtime/EngineProcess.h"

#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ModuleDefinition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RegisterEngineModules, TheDspLanguageModulesComeInOrderBeforeTheCommonAtoms)
{
    const base::core::SmartPtr<ostrel::core::Model> model(new ostrel::core::Model());
    zrv::core::registerEngineModules(*model);
    std::vector<std::string> keys;
    for (const auto& module : model->getModules())
        keys.push_back(module->getName().toStdString());
    const std::vector<std::string> expected{"tresk", "tresk_cache", "tresk_test", "zorva_common_atoms"};
    std::vector<std::string> seen;
    for (const std::string& key : keys)
        for (const std::string& wanted : expected)
            if (key == wanted)
                seen.push_back(key);
    EXPECT_EQ(seen, expected);

    const size_t modules = model->getModuleCount();
    zrv::core::registerEngineModules(*model);
    EXPECT_EQ(model->getModuleCount(), modules);
}

} // namespace
