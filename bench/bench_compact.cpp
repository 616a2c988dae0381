// The compact binary and JSON forms of a document of 10,000 model objects (1,111
// tracks of eight devices each, every device sharing the track before its
// own): encode into a byte vector, decode into a new object graph, and a
// memcpy of the same bytes as the floor. Objects/s and bytes/s per run. The
// decode includes the test schema's engine-class hooks (each read object
// logs a line), which real engine classes do not have.
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace ostrel::test_schema;

constexpr int64_t kObjects = 10000;

SmartPtr<Document> makeDocument()
{
    SmartPtr<Document> document = newDocument(1);
    int32_t id = 2;
    for (uint64_t t = 0; t < 1111; ++t) {
        SmartPtr<Track> track = newTrack(id++);
        track->setNameRaw("track");
        track->setChannelRaw(1 + static_cast<int32_t>(t % 24));
        track->setGainRaw(0.5f);
        document->insertTrack(track.get(), t);
        Track* shared = document->getTrack(t == 0 ? 0 : t - 1);
        for (uint64_t d = 0; d < 8; ++d) {
            SmartPtr<Device> device = newDevice(id++);
            device->setLevelRaw(static_cast<double>(d) * 0.125);
            device->setOwnerTrack(shared);
            track->insertDevice(device.get(), d);
        }
    }
    return document;
}

Document* document()
{
    static Document* const theDocument = [] {
        SmartPtr<Document> d = makeDocument();
        d->incrementRefCount();
        return d.get();
    }();
    return theDocument;
}

const std::vector<uint8_t>& encoded()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        document()->writeToBytes(b, ostrel::core::WriteOptions::DEFAULT);
        return b;
    }();
    return bytes;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded().size()));
    state.counters["bytes_per_document"] = static_cast<double>(encoded().size());
}

void BM_CompactEncode(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(encoded().size());
    for (auto _ : state) {
        bytes.clear();
        document()->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_CompactDecode(benchmark::State& state)
{
    ostrel::core::ClassDefinition* cls = module()->getDocumentClass();
    for (auto _ : state) {
        SmartPtr<ostrel::core::ModelObject> out;
        cls->readObjectFromBytes(out, encoded(), ostrel::core::ReadOptions::DEFAULT);
        benchmark::DoNotOptimize(out.get());
        // Freeing the graph is not decoding; the test schema's engine
        // classes log their read hooks, and the log must not grow without end.
        state.PauseTiming();
        out = nullptr;
        testLog().clear();
        state.ResumeTiming();
    }
    report(state);
}

void BM_MemcpyOfTheEncoding(benchmark::State& state)
{
    const std::vector<uint8_t>& source = encoded();
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

// The same document in its JSON form, read by the JSON reader.
const std::vector<uint8_t>& jsonEncoded()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        document()->writeToBytes(b, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                 ostrel::core::WriteOptions::DEFAULT);
        return b;
    }();
    return bytes;
}

void BM_JsonEncode(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        document()->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                 ostrel::core::WriteOptions::DEFAULT);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(jsonEncoded().size()));
    state.counters["bytes_per_document"] = static_cast<double>(jsonEncoded().size());
}

void BM_JsonDecode(benchmark::State& state)
{
    ostrel::core::ClassDefinition* cls = module()->getDocumentClass();
    for (auto _ : state) {
        SmartPtr<ostrel::core::ModelObject> out;
        cls->readObjectFromBytes(out, jsonEncoded(), &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                 ostrel::core::ReadOptions::DEFAULT);
        benchmark::DoNotOptimize(out.get());
        state.PauseTiming();
        out = nullptr;
        testLog().clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(jsonEncoded().size()));
    state.counters["bytes_per_document"] = static_cast<double>(jsonEncoded().size());
}

} // namespace

BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheEncoding)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
