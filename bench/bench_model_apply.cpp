// The incoming-change path of a generated model: find the object by id, the
// member by class and id, and run the generated apply.

#include "emit_fixture/EmitFixtureModule.h"
#include "emit_fixture/Track.h"
#include "emit_fixture/TrackClass.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

using base::core::SmartPtr;
using emit::fixture::EmitFixtureModule;
using emit::fixture::Track;

// The static's initializer runs once, on the first call: it adds the module to the model and only
// then initializes it. The static keeps the model alive for the rest of the process. The result
// comes from the module's own instance(), so the benchmarks must reach the module through this
// function.
EmitFixtureModule* fixture()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        const SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        const SmartPtr<EmitFixtureModule> module(new EmitFixtureModule());
        m->addModule(module.get());
        module->initialize();
        return m;
    }();
    return EmitFixtureModule::instance();
}

// The vector owns the tracks and the map holds bare pointers to them under the ids 1 to 1024, so
// the tracks must outlive every lookup.
void BM_IncomingBoolChange(benchmark::State& state)
{
    auto* cls = fixture()->getTrackClass();
    std::vector<SmartPtr<Track>> tracks;
    std::unordered_map<int32_t, ostrel::core::ModelObject*> byId;
    for (int32_t id = 1; id <= 1024; ++id) {
        tracks.push_back(base::core::staticPointerCast<Track>(cls->makeInstance()));
        byId.emplace(id, tracks.back().get());
    }
    int32_t id = 1;
    bool value = true;
    for (auto _ : state) {
        // The result of find() is used without a check against end(), which holds because id stays
        // within the 1024 keys inserted above.
        ostrel::core::ModelObject* object = byId.find(id)->second;
        auto* member = object->getClassDefinition()->findMemberById(50);
        // The cast is unchecked: id 50 must stay a bool member of the track class.
        static_cast<ostrel::core::BoolAttributeDefinition*>(member)->applyChange(object, value);
        id = id == 1024 ? 1 : id + 1;
        // This tests the id just advanced, so the value flips once per pass over the objects: the
        // first pass writes true to ids 1 to 1024, the second false. Each object thus gets the
        // opposite of its previous write.
        value = id == 1 ? !value : value;
    }
    benchmark::DoNotOptimize(tracks.front()->getArmed());
}
BENCHMARK(BM_IncomingBoolChange);

void BM_IncomingDoubleChange(benchmark::State& state)
{
    auto* cls = fixture()->getTrackClass();
    const SmartPtr<Track> track = base::core::staticPointerCast<Track>(cls->makeInstance());
    double value = 0.0;
    for (auto _ : state) {
        auto* member = track->getClassDefinition()->findMemberById(51);
        static_cast<ostrel::core::DoubleAttributeDefinition*>(member)->applyChange(track.get(), value);
        // The value runs 0, 0.25 and so on to 1.75, then back to 0, so no two successive applies
        // write the same number. Steps of 0.25 are exact in binary.
        value = value > 1.5 ? 0.0 : value + 0.25;
    }
    benchmark::DoNotOptimize(track->getVolume());
}
BENCHMARK(BM_IncomingDoubleChange);

} // namespace

BENCHMARK_MAIN();
