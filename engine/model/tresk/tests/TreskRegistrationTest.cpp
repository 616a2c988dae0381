// Registration of tresk, tresk_cache and tresk_test: the order the modules
// join a model in whichever module is registered first, what each finds by
// key and id, the uses between them, and that a second registration, or the
// test model's after the cache module, adds nothing.
#include "engine/model/tresk/TreskModels.h"

#include "tresk/TreskModule.h"
#include "tresk_cache/TreskCacheModule.h"
#include "tresk_test/TreskTestModule.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ModuleDefinition.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::Model;
using ostrel::core::ModuleDefinition;

// Names come back in the order the model holds its modules, so comparing whole vectors checks
// order and duplicates at once: a module joined twice would show up as an extra element.
std::vector<std::string> moduleKeys(const Model& model)
{
    std::vector<std::string> keys;
    for (const auto& module : model.getModules())
        keys.push_back(module->getName().toStdString());
    return keys;
}

// Same idea for one module's classes. The names are unqualified, as in "port_info", without the
// module's prefix.
std::vector<std::string> classKeys(const ModuleDefinition& module)
{
    std::vector<std::string> keys;
    for (const auto& cls : module.getClasses())
        keys.push_back(cls->getName().toStdString());
    return keys;
}

// Returns raw pointers so that imports are compared by identity: a second module object of the
// same name would not match. The pointers own nothing and are good only while the model holds the
// modules.
std::vector<const ModuleDefinition*> imported(const ModuleDefinition& module)
{
    std::vector<const ModuleDefinition*> out;
    for (const auto& used : module.getImportedModules())
        out.push_back(used.get());
    return out;
}

// Registers the cache module first, then repeats the registrations in another order. The inner
// block matters: the model has to be released before the last three checks can see the instances
// cleared.
TEST(TreskRegistration, TheCacheModuleBringsTheTreskModuleFirstAndTheTestModuleJoinsAfterOnce)
{
    {
        const SmartPtr<Model> model(new Model());
        tresk_cache::registerTreskCacheModule(*model);
        EXPECT_EQ(moduleKeys(*model), (std::vector<std::string>{"core", "tresk", "tresk_cache"}));
        // Taken before the test module joins, so that the later check measures only what was added
        // after this point.
        const uint64_t cacheClasses = model->getClassCount();

        // Of these four calls only the first may change the model. The second repeats it at once,
        // and the last two repeat modules that came in with the cache module.
        tresk_test::registerTreskTestModule(*model);
        tresk_test::registerTreskTestModule(*model);
        tresk_cache::registerTreskCacheModule(*model);
        tresk::registerTreskModule(*model);
        EXPECT_EQ(moduleKeys(*model), (std::vector<std::string>{"core", "tresk", "tresk_cache", "tresk_test"}));
        // The three are the execution_test classes. Had the repeated call added them again, the
        // difference would be 6.
        EXPECT_EQ(model->getClassCount(), cacheClasses + 3);
        // The one enum is the cache module's port_kind, looked up by id in the next test.
        EXPECT_EQ(model->getEnumCount(), 1u);

        // The instances are read while the model is alive, since they turn null once it is
        // released.
        auto* treskModule = tresk::TreskModule::instance();
        auto* cacheModule = tresk_cache::TreskCacheModule::instance();
        auto* testModule = tresk_test::TreskTestModule::instance();
        // Fatal checks, because the pointers are dereferenced right below.
        ASSERT_NE(treskModule, nullptr);
        ASSERT_NE(cacheModule, nullptr);
        ASSERT_NE(testModule, nullptr);
        EXPECT_EQ(imported(*treskModule), (std::vector<const ModuleDefinition*>{model->getCoreModule()}));
        EXPECT_EQ(imported(*cacheModule), (std::vector<const ModuleDefinition*>{treskModule}));
        // The test module lists both modules itself, in this order; the cache module's own import
        // of tresk does not stand in for it.
        EXPECT_EQ(imported(*testModule), (std::vector<const ModuleDefinition*>{treskModule, cacheModule}));
    }
    // The model held the modules; releasing it clears them.
    EXPECT_EQ(tresk::TreskModule::instance(), nullptr);
    // Tested for each module separately, as each has an instance of its own to clear.
    EXPECT_EQ(tresk_cache::TreskCacheModule::instance(), nullptr);
    EXPECT_EQ(tresk_test::TreskTestModule::instance(), nullptr);
}

// Starts from the test module alone, the opposite end from the first test, and expects the same
// module order.
TEST(TreskRegistration, EveryClassIsFoundByKeyAndIdInRegistrationOrder)
{
    // Has to outlive the module, class and enum pointers used below, which hold no reference.
    const SmartPtr<Model> model(new Model());
    tresk_test::registerTreskTestModule(*model);
    EXPECT_EQ(moduleKeys(*model), (std::vector<std::string>{"core", "tresk", "tresk_cache", "tresk_test"}));

    const ModuleDefinition* treskModule = tresk::TreskModule::instance();
    const ModuleDefinition* cacheModule = tresk_cache::TreskCacheModule::instance();
    const ModuleDefinition* testModule = tresk_test::TreskTestModule::instance();
    // The order is that of registration, not of inheritance: tresk_property comes last although
    // the three before it derive from it.
    EXPECT_EQ(classKeys(*treskModule), (std::vector<std::string>{"tresk_bool_property", "tresk_float_property",
                                                                 "tresk_integer_property", "tresk_property"}));
    // Not sorted by id either: 3393 stands before 2427 and 2428.
    EXPECT_EQ(classKeys(*cacheModule),
              (std::vector<std::string>{"tresk_panel_reference", "tresk_compiler_cache_entry", "port_info"}));
    EXPECT_EQ(classKeys(*testModule),
              (std::vector<std::string>{"execution_test_audio", "execution_test_case", "execution_test_event"}));

    // One expected class per row. The key is unqualified, while the superclass is given with its
    // module, since it may live in another one.
    struct Case {
        const ModuleDefinition* module;
        const char* key;
        int32_t id;
        const char* superclass;
        bool abstract;
    };
    // Only tresk_property is abstract, and only its three subclasses have a superclass outside
    // core.
    const Case cases[] = {
        {treskModule, "tresk_bool_property", 3368, "tresk.tresk_property", false},
        {treskModule, "tresk_float_property", 3365, "tresk.tresk_property", false},
        {treskModule, "tresk_integer_property", 3366, "tresk.tresk_property", false},
        {treskModule, "tresk_property", 3367, "core.object", true},
        {cacheModule, "tresk_panel_reference", 3393, "core.object", false},
        {cacheModule, "tresk_compiler_cache_entry", 2427, "core.object", false},
        {cacheModule, "port_info", 2428, "core.object", false},
        {testModule, "execution_test_audio", 2426, "core.object", false},
        {testModule, "execution_test_case", 2429, "core.object", false},
        {testModule, "execution_test_event", 2430, "core.object", false},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; the checks share their lines across all rows, so the
        // line alone would not tell which class failed.
        SCOPED_TRACE(c.key);
        ostrel::core::ClassDefinition* cls = c.module->findClassByName(String(c.key));
        // Stops the test here, since the checks below dereference cls.
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(c.module->findClassById(c.id), cls);
        // The model must yield the same definition object as the module, so an id used twice
        // across modules would be noticed here.
        EXPECT_EQ(model->findClassById(c.id), cls);
        // For the first row this is "tresk" + "." + "tresk_bool_property".
        EXPECT_EQ(cls->getQualifiedName().toStdString(), c.module->getName().toStdString() + "." + std::string(c.key));
        ASSERT_NE(cls->getSuperclass(), nullptr);
        EXPECT_EQ(cls->getSuperclass()->getQualifiedName().toStdString(), c.superclass);
        EXPECT_EQ(cls->isAbstract(), c.abstract);
    }

    // Looked up through the model rather than the module; the qualified name then shows which
    // module the enum belongs to.
    ostrel::core::EnumDefinition* kinds = model->findEnumById(2431);
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->getQualifiedName().toStdString(), "tresk_cache.port_kind");
    std::vector<std::pair<std::string, int32_t>> values;
    // Gathered into pairs so that one comparison covers names, ids, order and count. The ids start
    // at 1 while the index i starts at 0.
    for (uint64_t i = 0; i < kinds->getValueCount(); ++i)
        values.emplace_back(kinds->getValueDefinition(i)->getName().toStdString(),
                            kinds->getValueDefinition(i)->getValueId());
    EXPECT_EQ(values, (std::vector<std::pair<std::string, int32_t>>{{"audio", 1}, {"event", 2}, {"value", 3}}));
}

} // namespace
