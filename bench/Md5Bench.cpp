// MD5 of one block of bytes: ours against OpenSSL's EVP interface, over the
// sizes the JIT's cache keys see (small texts) up to a megabyte.
#include "base/core/system/Md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

namespace {

// The fixed seed makes a given size yield the same bytes on each call, so both benchmarks hash
// identical input. The cast keeps the low 8 bits of each 32-bit draw.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::mt19937 random(42);
    std::vector<uint8_t> data(n);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(random());
    return data;
}

void Md5Ours(benchmark::State& state)
{
    const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        base::core::md5Digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Md5OpenSsl(benchmark::State& state)
{
    const std::vector<uint8_t> data = randomBytes(static_cast<size_t>(state.range(0)));
    // The algorithm lookup and the context allocation happen once, before the loop, so the timing
    // covers only init, update and final. EVP_DigestInit_ex starts the reused context afresh in
    // each iteration.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(context, md5, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(md5);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

} // namespace

// Both lists hold the same sizes, 64 bytes up to 1 << 20 = 1048576, so the results compare
// pairwise.
BENCHMARK(Md5Ours)->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);
BENCHMARK(Md5OpenSsl)->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);

BENCHMARK_MAIN();
