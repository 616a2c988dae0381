// The user-interface libraries' own loops against their baselines: sub-pixel
// text against cairo_show_text (glyphs per second), the waveform reduction
// against a plain per-bin loop, sample conversions against memcpy of the same
// source bytes, the byte search against memmem, and the convolution (3 x 3
// and 9 x 9 on 1920 x 1080) against a per-pixel loop with bounds tests.
#include "ui/cairo-canvas/Canvas.h"
#include "ui/cairo-glyph-system/GlyphSystem.h"
#include "ui/core-platform/Samples.h"
#include "ui/core-platform/TextSearch.h"
#include "ui/raster-core/Raster.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// --- text ---------------------------------------------------------------------------

const char* kLine = "Track 12 - Drum Bus: 4.2 dB, Send A -12.0 dB";

// Owns a font face, an image surface and a drawing context through plain cairo pointers. A copy
// would release the same three objects a second time, so the scene is built in place in each
// benchmark.
struct TextScene {
    TextScene()
    {
        // FreeType is initialized before the font is loaded from its file.
        ui::cairo_glyph_system::initFreeType();
        face = ui::cairo_glyph_system::loadFontFace(std::string(VANTOR_DEJAVU_SANS));
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 60);
        cr = cairo_create(surface);
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, 13);
    }
    ~TextScene()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        cairo_font_face_destroy(face);
    }
    cairo_font_face_t* face;
    cairo_surface_t* surface;
    cairo_t* cr;
};

// The line is drawn over itself at the same place without clearing the image. The text is plain
// ASCII, so strlen gives one item per character, 44 a pass with the spaces included.
void BM_SubpixelDrawText(benchmark::State& state)
{
    TextScene scene;
    for (auto _ : state) {
        ui::cairo_canvas::drawSubpixelText(scene.cr, kLine, 10, 30, 0.1, 0.1, 0.1, 1.0, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::strlen(kLine)));
}

void BM_CairoShowText(benchmark::State& state)
{
    TextScene scene;
    for (auto _ : state) {
        cairo_set_source_rgba(scene.cr, 0.1, 0.1, 0.1, 1.0);
        // cairo_show_text moves the current point to the end of the text, so it is set back on
        // each pass. Without this the line would wander to the right and soon be drawn outside the
        // 800-pixel surface.
        cairo_move_to(scene.cr, 10, 30);
        cairo_show_text(scene.cr, kLine);
        // Completes any drawing cairo still holds back, so that it counts in the pass that asked
        // for it.
        cairo_surface_flush(scene.surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::strlen(kLine)));
}

// --- waveform (range(0) bins over 1 M samples) ---------------------------------------

std::vector<float> noise(size_t n)
{
    // The fixed seed gives both waveform benchmarks the same samples on each run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(random);
    return v;
}

void BM_WaveformPairs(benchmark::State& state)
{
    const std::vector<float> samples = noise(1 << 20);
    const auto bins = static_cast<int32_t>(state.range(0));
    std::vector<float> out(2 * static_cast<size_t>(bins));
    // The step is fractional: 1,048,576 samples over 1000 bins are 1048.576 samples a bin, and
    // over 100,000 bins 10.48576.
    const double step = double(samples.size()) / bins;
    for (auto _ : state) {
        ui::core_platform::waveformMinMaxPairs(samples.data(), int64_t(samples.size()), bins, 0.0, step, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(samples.size()));
}

void BM_WaveformNaive(benchmark::State& state)
{
    const std::vector<float> samples = noise(1 << 20);
    const auto bins = static_cast<int32_t>(state.range(0));
    std::vector<float> out(2 * static_cast<size_t>(bins));
    const double step = double(samples.size()) / bins;
    for (auto _ : state) {
        for (int32_t i = 0; i < bins; ++i) {
            // A bin runs from the sample that holds its left edge through the one that holds its
            // right edge, so neighbours can share a sample. With 1000 bins, bin 0 covers samples 0
            // to 1048 and bin 1 samples 1048 to 2097. The cap at the sample count keeps the extra
            // one from running past the end in the last bin.
            const auto begin = static_cast<size_t>(i * step);
            const auto end = std::min(samples.size(), static_cast<size_t>((i + 1) * step) + 1);
            // Starting at zero means the low is never above 0 and the high never below it: a bin
            // with samples from 0.2 to 0.6 gives 0 and 0.6.
            float low = 0.0f, high = 0.0f;
            for (size_t k = begin; k < end; ++k) {
                low = samples[k] < low ? samples[k] : low;
                high = samples[k] > high ? samples[k] : high;
            }
            out[2 * size_t(i)] = low;
            out[2 * size_t(i) + 1] = high;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(samples.size()));
}

// --- conversions (64 Ki samples; bytes/s counts the source bytes) -------------------

void convertBench(benchmark::State& state, ui::core_platform::SampleFormat format)
{
    const size_t count = 1 << 16;
    // The source size depends on the format, while the sample count and the 16-bit target stay the
    // same.
    const size_t bytes = count * size_t(ui::core_platform::bytesPerSample(format));
    std::vector<uint8_t> source(bytes);
    std::mt19937 random(1);
    for (uint8_t& b : source)
        b = static_cast<uint8_t>(random() & 0x3F);
    std::vector<int16_t> target(count);
    for (auto _ : state) {
        ui::core_platform::convertToShort(format, source.data(), target.data(), count);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

void BM_ConvertI16(benchmark::State& s) { convertBench(s, ui::core_platform::SampleFormat::I16LE); }
void BM_ConvertI24(benchmark::State& s) { convertBench(s, ui::core_platform::SampleFormat::I24LE); }
void BM_ConvertF32(benchmark::State& s) { convertBench(s, ui::core_platform::SampleFormat::F32LE); }

void BM_MemcpyBaseline(benchmark::State& state)
{
    const auto bytes = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// --- search (a term absent from 64 KiB of text) -------------------------------------

std::string haystack()
{
    // Each word ends in a space and none contains "synth", so the term can't arise across a join
    // either, and a search has to go through the whole text.
    std::string text;
    const char* words[] = {"kick ", "snare ", "Bass ", "MIDI port ", "Reverb-Send ", "track2 "};
    std::mt19937 random(9);
    while (text.size() < (1 << 16))
        text += words[random() % 6];
    return text;
}

void BM_SearchTerm(benchmark::State& state)
{
    const std::string text = haystack();
    // The term is given in lower and upper case, while the memmem baseline looks for the
    // lower-case bytes alone.
    const ui::core_platform::SearchTerm term("synth", "synth", "SYNTH");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            term.isContainedIn(reinterpret_cast<const uint8_t*>(text.data()), int64_t(text.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_Memmem(benchmark::State& state)
{
    const std::string text = haystack();
    for (auto _ : state)
        benchmark::DoNotOptimize(::memmem(text.data(), text.size(), "synth", 5));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

// --- convolution (range(0) x range(0) kernel on 1920 x 1080) ------------------------

void naiveConvolution(uint8_t* dst, const uint8_t* src, const int16_t* kernel, const ui::raster_core::Convolution& c)
{
    // Kernel cell (r, k) weights the source pixel at (x - centerX + k, y - centerY + r), so the
    // kernel is applied unflipped. The sum reads the source only, so dst must be a separate
    // buffer.
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            int32_t sum = 0;
            for (int r = 0; r < c.kernelHeight; ++r) {
                for (int k = 0; k < c.kernelWidth; ++k) {
                    const int sx = x - c.centerX + k, sy = y - c.centerY + r;
                    // Pixels outside the image add nothing and the sum isn't rescaled. With a 3 x
                    // 3 kernel centred at (1, 1), the corner pixel (0, 0) sums 4 of the 9 cells.
                    if (sx >= 0 && sy >= 0 && sx < c.width && sy < c.height)
                        sum += kernel[r * c.kernelWidth + k] * src[sy * c.stride + sx];
                }
            }
            // The order counts: shift, then absolute value, then the cap. A sum of -3 shifted by 1
            // is -2 and is stored as 2, while +3 gives 1; -600 shifted by 1 becomes 300 and is
            // stored as 255.
            const int32_t v = std::abs(sum >> c.shift);
            dst[y * c.stride + x] = static_cast<uint8_t>(std::min(v, 255));
        }
    }
}

template <bool kNaive>
void convolutionBench(benchmark::State& state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    // Half the size, rounded down, is the centre of an odd kernel: 1 for size 3, 4 for size 9. The
    // stride equals the width, so the rows follow each other without padding and 1920 * 1080 bytes
    // hold the image.
    const ui::raster_core::Convolution c{1920, 1080, 1920, size, size, 6, 1, size / 2, size / 2, 1.0f};
    std::vector<uint8_t> src(1920 * 1080), dst(src.size());
    std::mt19937 random(2);
    for (uint8_t& b : src)
        b = static_cast<uint8_t>(random());
    std::vector<int16_t> kernel(size_t(size) * size_t(size), 1);
    for (auto _ : state) {
        // A compile-time constant, so the choice costs nothing in the loop, and both variants
        // share the setup and the seeded source image.
        if (kNaive)
            naiveConvolution(dst.data(), src.data(), kernel.data(), c);
        else
            ui::raster_core::convolute(dst.data(), src.data(), kernel.data(), c);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(src.size()));
}

void BM_Convolute(benchmark::State& s) { convolutionBench<false>(s); }
void BM_ConvoluteNaive(benchmark::State& s) { convolutionBench<true>(s); }

} // namespace

BENCHMARK(BM_SubpixelDrawText);
BENCHMARK(BM_CairoShowText);
BENCHMARK(BM_WaveformPairs)->Arg(1000)->Arg(100000);
BENCHMARK(BM_WaveformNaive)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ConvertI16);
BENCHMARK(BM_ConvertI24);
BENCHMARK(BM_ConvertF32);
// The sizes match the source bytes of the conversions: 65,536 samples of 2, 3 and 4 bytes.
BENCHMARK(BM_MemcpyBaseline)->Arg(2 << 16)->Arg(3 << 16)->Arg(4 << 16);
BENCHMARK(BM_SearchTerm);
BENCHMARK(BM_Memmem);
BENCHMARK(BM_Convolute)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvoluteNaive)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
