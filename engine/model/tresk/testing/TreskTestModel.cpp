/*
 * Sets up the engine model that tests share, at the first request, and puts objects into their
 * default state.
 */
#include "engine/model/tresk/testing/TreskTestModel.h"

#include "engine/model/tresk/TreskModels.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"

#include "base/core/object/Object.h"

namespace tresk_testing {

ostrel::core::Model* engineModel()
{
    // The initialiser runs once per process; later calls just return the model that is set by
    // then.
    static const bool registered = [] {
        if (tresk_cache::engineModel() == nullptr) {
            const base::core::SmartPtr<ostrel::core::Model> made(new ostrel::core::Model());
            // The engine reference is counted, so the model lives on when made goes out of scope.
            tresk_cache::setEngineModel(made.get());
        }
        tresk_test::registerTreskTestModule(*tresk_cache::engineModel());
        return true;
    }();
    (void)registered;
    return tresk_cache::engineModel();
}

void setToDefaults(ostrel::core::ModelObject* object)
{
    for (ostrel::core::PropertyDefinition* p : object->getClassDefinition()->getProperties())
        p->setToDefault(object);
}

} // namespace tresk_testing
