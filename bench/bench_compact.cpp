// The compact binary and JSON forms of a document of 10,000 model objects (1,111
// tracks of eight devices each, every device sharing the track before its
// own): encode into a byte vector, decode into a new object graph, and a
// memcpy of the same bytes as the floor. Objects/s and bytes/s per run. The
// test schema's engine classes record every hook in a log, which real engine
// classes do not: the log is muted here (the hooks are still called).
//
// Baselines, each run against ours in the same benchmark (one of each per
// iteration, so that both see the same machine): RapidJSON parsing the same
// JSON text into its DOM and writing the DOM back with tab indentation (our
// bare keys quoted, which standard JSON requires), and protobuf encoding and
// decoding the same document as messages with the same fields per object
// (document.proto); the counters of bench/Interleaved.h.
#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "base/core/io/Streams.h"
#include "base/core/text/TextEncoding.h"
#include "base/json_scanner/JSONScanner.h"

#include "bench/Interleaved.h"
#include "bench/document.pb.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace ostrel::test_schema;
using bench::runAgainst;
using bench::side;

// One document, 1,111 tracks and 1,111 * 8 = 8,888 devices make exactly 10,000. The number is
// written out by hand, so a change to the loops of makeDocument or protoDocument must be carried
// over here, or every objects/s figure is off.
constexpr int64_t kObjects = 10000;

// Ids run without gaps from 1 for the document to 10,000 for the last device: track t gets 2 + 9 *
// t and its eight devices the ids after it. protoDocument repeats this numbering and these field
// values, so the two builders have to change together.
SmartPtr<Document> makeDocument()
{
    SmartPtr<Document> document = newDocument(1);
    int32_t id = 2;
    for (uint64_t t = 0; t < 1111; ++t) {
        SmartPtr<Track> track = newTrack(id++);
        track->setNameRaw("track");
        // Channels cycle through 1 to 24: t = 23 gives 24 and t = 24 gives 1 again.
        track->setChannelRaw(1 + static_cast<int32_t>(t % 24));
        track->setGainRaw(0.5f);
        // The track goes into the document before its devices are made, because for t = 0 the
        // lookup below must already find this very track.
        document->insertTrack(track.get(), t);
        // Track 0 has no predecessor, so its devices point at their own track; the devices of
        // track 5 point at track 4. Every such target comes earlier in the document than the
        // devices that refer to it, or encloses them.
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

// Builds the graph on the first call and hands the same one to every benchmark after that. The
// benchmarks only write it out, so its encodings stay valid for the whole run.
Document* document()
{
    // Muting comes before the static initializer, so that building the 10,000 objects is covered
    // as well.
    testLogMuted() = true;
    static Document* const theDocument = [] {
        SmartPtr<Document> d = makeDocument();
        // The extra reference is never given back. It keeps the object alive once the smart
        // pointer d goes out of scope, and the graph is not torn down at program exit either.
        d->incrementRefCount();
        return d.get();
    }();
    return theDocument;
}

// The compact form, written once and then shared: it is the input of the decoders, the source of
// the memcpy and the size behind the byte rates.
const std::vector<uint8_t>& encoded()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        document()->writeToBytes(b, ostrel::core::WriteOptions::DEFAULT);
        return b;
    }();
    return bytes;
}

// Used by the benchmarks that work on the compact form. Its byte rate counts compact bytes, so the
// JSON benchmarks set their counters themselves from the size of the JSON text.
void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(encoded().size()));
    state.counters["bytes_per_document"] = static_cast<double>(encoded().size());
}

void BM_CompactEncode(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    // Asking for the size here also builds the document and its encoding before the loop starts,
    // so neither falls into the measured time.
    bytes.reserve(encoded().size());
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so the reserved block serves every iteration and
        // growth of the vector stays out of the figure.
        bytes.clear();
        document()->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
        benchmark::DoNotOptimize(bytes.data());
        // The compiler must assume that the bytes are read here, so it cannot drop the writes into
        // the vector.
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_CompactDecode(benchmark::State& state)
{
    ostrel::core::ClassDefinition* cls = module()->getDocumentClass();
    for (auto _ : state) {
        // A fresh, empty pointer in each iteration, so that every decode builds a new graph and
        // never meets the last one.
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
    // The target is allocated and filled before the loop, so the loop times the copy alone and not
    // the first touch of new pages.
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
    // Nothing is reserved here: the first iteration pays for growing the vector, and later ones
    // reuse the capacity that clear() leaves.
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        document()->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                 ostrel::core::WriteOptions::DEFAULT);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    // The size is asked for after the loop, so that the one-time build of the shared JSON text
    // cannot land in the measured time.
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

// The JSON text cut into tokens by the scanner alone, no model: the share of
// a read that is the scanner's.
void BM_JsonScan(benchmark::State& state)
{
    int64_t tokens = 0;
    for (auto _ : state) {
        // Stream and scanner are made anew for each pass, since a pass consumes the stream to its
        // end. Their construction is part of the measured time.
        base::core::VectorInputStream in(jsonEncoded(), &base::core::TextEncoding::utf8());
        base::json_scanner::JSONScanner scanner(in);
        // The scanner already holds a token when it is constructed, so the kind is tested before
        // the first next(). The end marker itself is not counted.
        while (scanner.current().kind != base::json_scanner::JSONScanner::TokenKind::EndOfStream) {
            scanner.next();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(jsonEncoded().size()));
    // The count runs over all iterations. Every pass cuts the same text into the same number of
    // tokens, so the integer division leaves no remainder.
    state.counters["tokens_per_document"] = static_cast<double>(tokens / state.iterations());
}

// Our JSON text with the bare keys quoted: standard JSON for RapidJSON.
const std::string& standardJson()
{
    static const std::string text = [] {
        const std::vector<uint8_t>& ours = jsonEncoded();
        std::string out;
        // An eighth more room for the added quotes; it is only a hint, and the string still grows
        // if the keys need more.
        out.reserve(ours.size() + ours.size() / 8);
        bool inString = false;
        for (size_t i = 0; i < ours.size(); ++i) {
            const char c = static_cast<char>(ours[i]);
            if (inString) {
                out += c;
                // A backslash takes the next byte along with it, so an escaped quote does not end
                // the string: in "a\"b" only the last quote does. The bounds test keeps a
                // backslash at the very end from reading past the text.
                if (c == '\\' && i + 1 < ours.size())
                    out += static_cast<char>(ours[++i]);
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
                out += c;
            } else if (c == '_' || (c >= 'a' && c <= 'z')) {
                // A word is a run of lowercase letters and underscores; a digit or an uppercase
                // letter ends it. The text's bare keys therefore have to consist of those
                // characters alone.
                size_t end = i;
                while (end < ours.size() && (ours[end] == '_' || (ours[end] >= 'a' && ours[end] <= 'z')))
                    ++end;
                const std::string word(ours.begin() + static_cast<std::ptrdiff_t>(i),
                                       ours.begin() + static_cast<std::ptrdiff_t>(end));
                // These three words are values in JSON and must stay bare: name becomes "name",
                // while true stays true.
                const bool literal = word == "true" || word == "false" || word == "null";
                out += literal ? word : "\"" + word + "\"";
                // The loop's own increment then moves on to the first byte after the word.
                i = end - 1;
            } else {
                out += c;
            }
        }
        return out;
    }();
    return text;
}

void BM_JsonDecodeAgainstRapidJsonParse(benchmark::State& state)
{
    ostrel::core::ClassDefinition* cls = module()->getDocumentClass();
    // Both callables capture by reference, so the pointer, like the DOM below, has to live in this
    // function until runAgainst returns.
    SmartPtr<ostrel::core::ModelObject> out;
    auto ours = side(
        [&] {
            cls->readObjectFromBytes(out, jsonEncoded(), &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                     ostrel::core::ReadOptions::DEFAULT);
            benchmark::DoNotOptimize(out.get());
        },
        [&] {
            out = nullptr;
            testLog().clear();
        });
    // Fetched ahead of runAgainst, which builds both our text and the quoted one, so that neither
    // conversion is measured as part of a parse.
    const std::string& text = standardJson();
    // Held by pointer so that it can be replaced whole. A RapidJSON document keeps its values in a
    // pool that a second Parse does not empty, so reusing one would pile up memory from run to
    // run.
    auto dom = std::make_unique<rapidjson::Document>();
    auto baseline = side(
        [&] {
            // This form of Parse copies the strings and leaves the text unchanged, so the same
            // text can be parsed again in each run.
            dom->Parse(text.data(), text.size());
            if (dom->HasParseError())
                state.SkipWithError("RapidJSON refused the text");
            benchmark::DoNotOptimize(dom.get());
        },
        [&] { dom = std::make_unique<rapidjson::Document>(); });
    // The byte count given is that of our own text, without the quotes added for RapidJSON.
    runAgainst(state, ours, baseline, kObjects, static_cast<int64_t>(jsonEncoded().size()));
}

void BM_JsonEncodeAgainstRapidJsonWrite(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    auto ours = side(
        [&] {
            document()->writeToBytes(bytes, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                     ostrel::core::WriteOptions::DEFAULT);
            benchmark::DoNotOptimize(bytes.data());
        },
        [&] { bytes.clear(); });
    rapidjson::Document dom;
    // Parsed once, outside both callables: the baseline measures writing the DOM and not parsing
    // it.
    dom.Parse(standardJson().data(), standardJson().size());
    rapidjson::StringBuffer buffer;
    auto baseline = side(
        [&] {
            // A new writer for each run, because a RapidJSON writer that has finished one root
            // value cannot start another without a reset. Clearing the buffer afterwards keeps its
            // capacity, as clear() does for our vector.
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            writer.SetIndent('\t', 1);
            dom.Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        },
        [&] { buffer.Clear(); });
    runAgainst(state, ours, baseline, kObjects, static_cast<int64_t>(jsonEncoded().size()));
}

// The benchmark document as protobuf messages, built as makeDocument builds
// the model objects.
const vantor::bench::Document& protoDocument()
{
    static const vantor::bench::Document* const theDocument = [] {
        auto* d = new vantor::bench::Document();
        d->set_object_id(1);
        d->set_uuid(std::string(16, '\0'));
        uint32_t id = 2;
        for (uint32_t t = 0; t < 1111; ++t) {
            vantor::bench::Track* track = d->add_tracks();
            track->set_object_id(id++);
            track->set_name("track");
            track->set_channel(1 + static_cast<int32_t>(t % 24));
            track->set_position(9007199254740993);
            track->set_gain(0.5f);
            track->set_volume(1.0);
            track->set_colour(1);
            // A message cannot hold a pointer to another message, so the shared track is stored by
            // its object id. Tracks have the ids 2, 11, 20 and so on, so the devices of track 2
            // store 11.
            const uint32_t shared = t == 0 ? track->object_id() : d->tracks(static_cast<int>(t) - 1).object_id();
            for (uint32_t n = 0; n < 8; ++n) {
                vantor::bench::Device* device = track->add_devices();
                device->set_object_id(id++);
                device->set_level(static_cast<double>(n) * 0.125);
                device->set_owner_track(shared);
            }
        }
        // Never deleted, so the messages stay valid until the program ends.
        return d;
    }();
    return *theDocument;
}

const std::string& protoEncoded()
{
    static const std::string bytes = protoDocument().SerializeAsString();
    return bytes;
}

void BM_CompactEncodeAgainstProtobufEncode(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(encoded().size());
    auto ours = side(
        [&] {
            document()->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
            benchmark::DoNotOptimize(bytes.data());
        },
        [&] { bytes.clear(); });
    std::string out;
    // Both outputs start with enough room for their whole encoding, so neither side pays for
    // growing its buffer. The call also builds the messages before anything is measured.
    out.reserve(protoEncoded().size());
    auto baseline = side(
        [&] {
            protoDocument().SerializeToString(&out);
            benchmark::DoNotOptimize(out.data());
        },
        [&] { out.clear(); });
    runAgainst(state, ours, baseline, kObjects, static_cast<int64_t>(encoded().size()));
    // The shared byte rate is based on our encoding, so the size of the protobuf form gets a
    // counter of its own.
    state.counters["baseline_bytes_per_document"] = static_cast<double>(protoEncoded().size());
}

void BM_CompactDecodeAgainstProtobufDecode(benchmark::State& state)
{
    ostrel::core::ClassDefinition* cls = module()->getDocumentClass();
    SmartPtr<ostrel::core::ModelObject> out;
    auto ours = side(
        [&] {
            cls->readObjectFromBytes(out, encoded(), ostrel::core::ReadOptions::DEFAULT);
            benchmark::DoNotOptimize(out.get());
        },
        [&] {
            out = nullptr;
            testLog().clear();
        });
    // Replaced after each run, because parsing into a used message would reuse the submessages it
    // has kept, while our side builds a new graph each time.
    auto message = std::make_unique<vantor::bench::Document>();
    auto baseline = side(
        [&] {
            if (!message->ParseFromString(protoEncoded()))
                state.SkipWithError("protobuf refused its own encoding");
            benchmark::DoNotOptimize(message.get());
        },
        [&] { message = std::make_unique<vantor::bench::Document>(); });
    runAgainst(state, ours, baseline, kObjects, static_cast<int64_t>(encoded().size()));
    state.counters["baseline_bytes_per_document"] = static_cast<double>(protoEncoded().size());
}

} // namespace

// One iteration of these four holds both sides, so the loop's own clock would add them up. With
// manual time the library takes the durations reported through the state instead.
BENCHMARK(BM_JsonDecodeAgainstRapidJsonParse)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonEncodeAgainstRapidJsonWrite)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactDecodeAgainstProtobufDecode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactEncodeAgainstProtobufEncode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JsonScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompactDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheEncoding)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
