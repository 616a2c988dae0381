// Registering the core model (zorva_core_enums and zorva_core: constructing
// the definitions, adding the modules to a model, the three passes) against
// registering the protocol model's 89 classes, both per class. Releasing the
// model is not timed.

#include "engine/model/core/CoreModules.h"

#include "ostrel_protocol/OstrelProtocolModule.h"

#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using base::core::SmartPtr;
using ostrel::core::Model;

template <typename Register>
void registerPerClass(benchmark::State& state, int64_t classes, Register registerModules)
{
    for (auto _ : state) {
        SmartPtr<Model> model(new Model());
        registerModules(*model);
        benchmark::DoNotOptimize(model->getClassCount());
        state.PauseTiming();
        model = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * classes);
}

void BM_RegisterCoreModules(benchmark::State& state)
{
    registerPerClass(state, 453, [](Model& model) { zrv::core::registerCoreModules(model); });
}
BENCHMARK(BM_RegisterCoreModules);

// The baseline: no other code of this program makes the protocol module, so
// each model may hold its one instance in turn.
void BM_RegisterProtocolModel(benchmark::State& state)
{
    registerPerClass(state, 89,
                     [](Model& model) { ostrel::core::addNewModule<ostrel::protocol::OstrelProtocolModule>(&model); });
}
BENCHMARK(BM_RegisterProtocolModel);

} // namespace

BENCHMARK_MAIN();
