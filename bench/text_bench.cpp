// Text and stream throughput: UTF-8 decoding and encoding against glibc
// iconv, and buffered typed writes against plain memcpy bandwidth.
#include "base/core/io/Streams.h"
#include "base/core/text/String.h"
#include "base/core/text/TextEncoding.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

using namespace base::core;

namespace {

// Mixed text: mostly ASCII with two-, three- and four-byte sequences.
const std::string& sampleUtf8()
{
    // Built once, on the first call, and then shared. The fixed seed makes the text identical in
    // each run and for each benchmark.
    static const std::string text = [] {
        std::mt19937 rng(7);
        // The second piece is split after \x9F because the following "e" is a hex digit and would
        // otherwise be read as part of the escape.
        const char* pieces[] = {"audio ",
                                "Gr\xC3\xBC\xC3\x9F"
                                "e ",
                                "\xE4\xBD\xA0\xE5\xA5\xBD ",
                                "\xF0\x9F\x98\x80 ",
                                "engine ",
                                "track 12 ",
                                "\xE2\x82\xAC "};
        std::string t;
        // Whole pieces are appended, so the text never ends inside a multi-byte sequence. The
        // longest piece is 9 bytes, so the size lands between 1,048,576 and 1,048,584.
        while (t.size() < (1 << 20))
            t += pieces[rng() % 7];
        return t;
    }();
    return text;
}

// Construction and destruction of the String both fall inside the timed pass, while the iconv
// counterpart writes into one vector reused throughout. Both rates count UTF-8 input bytes.
void BM_Utf8Decode_String(benchmark::State& state)
{
    const std::string& text = sampleUtf8();
    for (auto _ : state) {
        String s(text);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Decode_String);

void BM_Utf8Decode_Iconv(benchmark::State& state)
{
    const std::string& text = sampleUtf8();
    // A code point takes at least one UTF-8 byte, so one element per input byte is enough for any
    // text.
    std::vector<char32_t> out(text.size() + 1);
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    for (auto _ : state) {
        // iconv advances the pointers and lowers the counts it is given, so all four are set
        // afresh for each pass; otherwise the second pass would find no input left. The const_cast
        // only satisfies its signature.
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* o = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * 4;
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Decode_Iconv);

void BM_Utf8Encode_String(benchmark::State& state)
{
    // Decoded once ahead of the loop, so the passes time encoding alone.
    const String s(sampleUtf8());
    for (auto _ : state) {
        std::string bytes = s.toStdString();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleUtf8().size()));
}
BENCHMARK(BM_Utf8Encode_String);

void BM_Utf8Encode_Stream(benchmark::State& state)
{
    const String s(sampleUtf8());
    std::vector<uint8_t> bytes;
    bytes.reserve(sampleUtf8().size());
    for (auto _ : state) {
        // clear() keeps the reserved capacity, so the vector need not be reallocated from pass to
        // pass, unlike the fresh std::string in BM_Utf8Encode_String.
        bytes.clear();
        VectorOutputStream out(bytes);
        out.print(s);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleUtf8().size()));
}
BENCHMARK(BM_Utf8Encode_Stream);

void BM_Utf8Encode_Iconv(benchmark::State& state)
{
    const String s(sampleUtf8());
    std::vector<char> out(sampleUtf8().size() + 16);
    iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
    for (auto _ : state) {
        char* in = const_cast<char*>(reinterpret_cast<const char*>(s.data()));
        // iconv wants bytes, and the String's data is handed over as four-byte UTF-32LE units,
        // hence length times 4.
        size_t inLeft = static_cast<size_t>(s.length()) * 4;
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleUtf8().size()));
}
BENCHMARK(BM_Utf8Encode_Iconv);

// Writes into memory that is discarded: measures the stream layers alone.
class NullSink final : public OutputStream {
public:
    // Copies at most the scratch size: a write of 100,000 bytes moves 65,536. DoNotOptimize keeps
    // the compiler from dropping a copy nobody reads.
    void write(const void* data, size_t n) override
    {
        std::memcpy(mScratch, data, n < sizeof(mScratch) ? n : sizeof(mScratch));
        benchmark::DoNotOptimize(mScratch);
    }

private:
    uint8_t mScratch[65536];
};

// 65,536 values make 262,144 bytes as int32 and 524,288 as double, four and eight times the 65,536
// passed as the buffer size, so a pass goes well beyond one buffer.
constexpr int kValues = 1 << 16;

void BM_BufferedTypedWrites_Int32(benchmark::State& state)
{
    SmartPtr<OutputStream> sink(new NullSink());
    SmartPtr<BufferedOutputStream> out(new BufferedOutputStream(sink, 65536));
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            out->writeInt32(i);
        // Flushing inside the pass charges it for the bytes still buffered and leaves none over
        // for the next one.
        out->flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kValues * 4);
}
BENCHMARK(BM_BufferedTypedWrites_Int32);

void BM_BufferedTypedWrites_Double(benchmark::State& state)
{
    SmartPtr<OutputStream> sink(new NullSink());
    SmartPtr<BufferedOutputStream> out(new BufferedOutputStream(sink, 65536));
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            out->writeDouble(i * 0.5);
        out->flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kValues * 8);
}
BENCHMARK(BM_BufferedTypedWrites_Double);

// Copies the 262,144 bytes of the int32 benchmark in a single call. The double benchmark moves
// twice as many, so compare it by bytes per second, not by time per pass.
void BM_Memcpy_SameBytes(benchmark::State& state)
{
    std::vector<uint8_t> from(kValues * 4, 1);
    std::vector<uint8_t> to(kValues * 4);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kValues * 4);
}
BENCHMARK(BM_Memcpy_SameBytes);

} // namespace

BENCHMARK_MAIN();
