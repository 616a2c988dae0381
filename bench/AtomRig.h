// A processor of the common atoms built from a description and run block by
// block, for the atoms' benchmarks: an outport per inport code (audio
// sources kFrames long, event sources of their code), constants or blocks
// fed in, the callback invoked with a block time of its own.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/processors/ProcessorSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

namespace atom_rig {

using namespace engine;

constexpr int32_t kFrames = 128;
constexpr double kRate = 48000.0;

inline std::vector<float> noise(size_t length)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x)
        v = value(generator);
    return x;
}

// A processor of X from a description, an outport per inport code (audio
// sources kFrames long, event sources of their code).
template <typename X>
struct Rig {
    std::vector<std::unique_ptr<Outport>> sources;
    std::unique_ptr<Processor> processor;
    BlockTimeInfo time;

    // atom: what the processor reads its settings from (none: defaults).
    Rig(std::initializer_list<uint32_t> in, std::initializer_list<uint32_t> out, zrv::core::Atom* atom = nullptr)
    {
        setCurrentEngineBlockSize(kFrames);
        setCurrentEngineSampleRate(kRate);
        (void)AudioOutport::createSilentPorts();
        ProcessorDescription description = describeProcessor(&ProcessorCreatorSingleton<X>::instance(), in, out);
        description.atom = atom;
        processor.reset(description.creator->create(description, {}));
        processor->setParent(nullptr);
        uint32_t index = 0;
        for (uint32_t code : in) {
            if (code <= 3)
                sources.push_back(std::make_unique<AudioOutport>(kFrames, 1u << code));
            else
                sources.push_back(std::make_unique<EventOutport>(code, 64));
            processor->connectInport(index++, sources.back().get());
        }
        processor->refreshProcessCallback();
        time.frames = kFrames;
        time.sampleRate = kRate;
        time.sampleRateReciprocal = 1.0 / kRate;
    }
    AudioBuffer& audio(uint32_t index) { return *static_cast<AudioOutport&>(*sources[index]).buffer(); }
    EventOutport& events(uint32_t index) { return static_cast<EventOutport&>(*sources[index]); }
    void constant(uint32_t index, float value) { setConstantValue(audio(index), value); }
    void feed(uint32_t index, const float* block)
    {
        AudioBuffer& b = audio(index);
        std::copy(block, block + kFrames, b.samples());
        b.mode = 1;
    }
    void run()
    {
        ++time.blockCounter;
        ProcessCallback::invoke(processor->processCallback(), &time);
        benchmark::DoNotOptimize(processor->getOutport(0)->resolveBuffer());
    }
};

} // namespace atom_rig
