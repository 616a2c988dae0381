/*
 * Holds the process's one reference to the engine's model and decodes cache entries against it. A
 * model has to be set through setEngineModel before the first decode; registration takes its model
 * as an argument and does not touch the reference.
 */
#include "engine/model/tresk/TreskModels.h"

#include "tresk_cache/TreskCacheModule.h"
#include "tresk_cache/TreskCompilerCacheEntry.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "base/core/object/Assert.h"

#include <cstdlib>

namespace tresk_cache {

using base::core::SmartPtr;

namespace {

SmartPtr<ostrel::core::Model> gEngineModel;

void releaseEngineModel() { gEngineModel = nullptr; }

} // namespace

void registerTreskCacheModule(ostrel::core::Model& model)
{
    if (TreskCacheModule::instance() != nullptr)
        return;
    tresk::registerTreskModule(model);
    ostrel::core::addNewModule<TreskCacheModule>(&model);
}

void setEngineModel(ostrel::core::Model* model)
{
    // The static makes std::atexit run at the first call only, however often the model is
    // replaced.
    static const bool handlerInstalled = std::atexit(releaseEngineModel) == 0;
    (void)handlerInstalled;
    gEngineModel.reset(model);
}

ostrel::core::Model* engineModel() { return gEngineModel.get(); }

ostrel::core::ReadOptions* engineReadOptions() { return ostrel::core::ReadOptions::DEFAULT; }

SmartPtr<TreskCompilerCacheEntry> decodeCompilerCacheEntry(const std::vector<uint8_t>& bytes)
{
    ostrel::core::Model* const model = gEngineModel.get();
    if (model == nullptr)
        BASE_ILLEGAL_STATE("A compiler cache entry is decoded before the engine's model exists");
    SmartPtr<ostrel::core::ModelObject> object;
    // Reading through the root object class accepts data of other model classes too; the cast
    // below then turns those into null.
    model->getCoreModule()->getObjectClass()->readObjectFromBytes(object, bytes, engineReadOptions());
    return SmartPtr<TreskCompilerCacheEntry>(dynamic_cast<TreskCompilerCacheEntry*>(object.get()));
}

} // namespace tresk_cache
