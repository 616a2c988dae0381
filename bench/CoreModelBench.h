// What the benchmarks of the core model's nodes share when no engine and no
// node manager run: the core model registered once per program, objects
// made from their classes, the engine's block size, rate and silent ports
// set for a block time of the bench's own, and nodes deleted with the bench.
#pragma once

#include "engine/model/core/CoreModules.h"
#include "engine/nodes/tracks/ProcessCallbackList.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace core_bench {

// The core module of a model made on first use and kept to the program's
// end.
inline zrv::core::ZorvaCoreModule* core()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::core::registerCoreModules(*m);
        return m;
    }();
    return zrv::core::ZorvaCoreModule::instance();
}

// The core module, with the engine's block size of `frames`, its rate
// (48 kHz), its silent ports and the small-object pool set on the first
// call: what nodes built without a running engine need.
inline zrv::core::ZorvaCoreModule* coreWithEngine(int32_t frames)
{
    static const bool ready = [frames] {
        (void)core();
        engine::setCurrentEngineBlockSize(frames);
        engine::setCurrentEngineSampleRate(48000.0);
        (void)engine::AudioOutport::createSilentPorts();
        (void)engine::EventOutport::emptyPort();
        base::core::initPoolAllocator();
        return true;
    }();
    (void)ready;
    return core();
}

template <typename T>
base::core::SmartPtr<T> makeObject(ostrel::core::ClassDefinition* cls)
{
    return cls->makeInstanceAs<T>();
}

// The engine's block size and rate (48 kHz) and its silent ports, and a
// cleared block time of `frames` at that rate.
inline void setUpEngine(engine::BlockTimeInfo& time, int32_t frames)
{
    (void)engine::AudioOutport::createSilentPorts();
    (void)engine::EventOutport::emptyPort();
    engine::setCurrentEngineBlockSize(frames);
    engine::setCurrentEngineSampleRate(48000.0);
    time.clear();
    time.frames = frames;
    time.sampleRate = 48000.0;
}

// Deletes the object's node (no node manager runs here) and forgets it.
template <typename Object>
void deleteNode(Object& object)
{
    delete object.getNode();
    object.setNode(nullptr);
}

// The baseline of a graph that has nothing to run: a callback list of nine
// places, empty, invoked once a block.
inline void BM_EmptyStepList(benchmark::State& state)
{
    zrv::core::ProcessCallbackList list;
    list.reserve(9);
    engine::BlockTimeInfo time;
    for (auto _ : state) {
        list.invokeAll(&time);
        benchmark::DoNotOptimize(list.size());
    }
}

} // namespace core_bench
