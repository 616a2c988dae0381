/*
 * Registers the tresk_test module after the two it builds on, and makes its test case, audio and
 * event objects. The create functions all go through makeRegistered, which raises an illegal state
 * while the module is absent, so registration has to come first.
 */
#include "engine/model/tresk/ExecutionTestAudio.h"
#include "engine/model/tresk/ExecutionTestCase.h"
#include "engine/model/tresk/ExecutionTestEvent.h"
#include "engine/model/tresk/TreskModels.h"

#include "tresk_test/TreskTestModule.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Assert.h"

namespace tresk_test {

using base::core::SmartPtr;

namespace {

// A record names its class through the module: making one before the module
// is registered is a broken contract, not a null dereference.
template <typename T>
SmartPtr<T> makeRegistered()
{
    if (TreskTestModule::instance() == nullptr)
        BASE_ILLEGAL_STATE("An execution test object is made before the module tresk_test is registered");
    return ostrel::core::make<T>();
}

} // namespace

void registerTreskTestModule(ostrel::core::Model& model)
{
    // Only the module's instance is asked, not the model passed in: once the instance exists, a
    // call with another model adds nothing there.
    if (TreskTestModule::instance() != nullptr)
        return;
    // A test case owns a cache entry, and an entry owns tresk properties, so the modules are added
    // in that order of use.
    tresk::registerTreskModule(model);
    tresk_cache::registerTreskCacheModule(model);
    ostrel::core::addNewModule<TreskTestModule>(&model);
}

SmartPtr<ExecutionTestCase> ExecutionTestCase::create() { return makeRegistered<ExecutionTestCase>(); }

SmartPtr<ExecutionTestAudio> ExecutionTestAudio::create(int32_t audioPortIndex, int32_t block, bool isCompressed,
                                                        int32_t channelCount, const std::vector<float>& data)
{
    SmartPtr<ExecutionTestAudio> record = makeRegistered<ExecutionTestAudio>();
    // Direct writes to the members bypass the setters; the record is new and has no parent yet.
    record->mAudioPortIndex = audioPortIndex;
    record->mBlock = block;
    record->mIsCompressed = isCompressed;
    record->mChannelCount = channelCount;
    record->mData = data;
    return record;
}

SmartPtr<ExecutionTestEvent> ExecutionTestEvent::create(int32_t evPortIndex, int32_t block,
                                                        const std::vector<int8_t>& data, int32_t eventSize,
                                                        int32_t eventsCount)
{
    SmartPtr<ExecutionTestEvent> record = makeRegistered<ExecutionTestEvent>();
    record->mEvPortIndex = evPortIndex;
    record->mBlock = block;
    record->mData = data;
    record->mEventSize = eventSize;
    record->mEventsCount = eventsCount;
    return record;
}

} // namespace tresk_test
