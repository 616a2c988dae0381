/*
 * Builds a processor's ports from its description and decides when the processor is ready to run.
 * setup creates the ports and then checks readiness; after that, each inportConnected repeats the
 * check until it succeeds, and prepare runs at that moment. Default outport buffer sizes come from
 * the process-wide block size kept here, which is read while the ports are made, so it must be set
 * before setup.
 */
#include "engine/graph/DynamicPortsProcessor.h"

#include <algorithm>
#include <atomic>

namespace engine {

namespace {

// Two independent atomics: a reader that comes between the two setters can see the new block size
// with the old rate. Both are 0 until set.
std::atomic<int32_t> gEngineBlockSize{0};
std::atomic<double> gEngineSampleRate{0.0};

} // namespace

int32_t currentEngineBlockSize() noexcept VANTOR_NONBLOCKING
{
    return gEngineBlockSize.load(std::memory_order_acquire);
}

void setCurrentEngineBlockSize(int32_t frames) noexcept { gEngineBlockSize.store(frames, std::memory_order_release); }

double currentEngineSampleRate() noexcept VANTOR_NONBLOCKING
{
    return gEngineSampleRate.load(std::memory_order_acquire);
}

void setCurrentEngineSampleRate(double rate) noexcept { gEngineSampleRate.store(rate, std::memory_order_release); }

DynamicPortsProcessor::~DynamicPortsProcessor()
{
    mOutports.clear();
    mInports.clear();
}

Outport* DynamicPortsProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index < mOutports.size() ? mOutports[index].get() : nullptr;
}

Inport* DynamicPortsProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index < mInports.size() ? mInports[index].get() : nullptr;
}

uint32_t DynamicPortsProcessor::getInportCount() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<uint32_t>(mInports.size());
}

uint32_t DynamicPortsProcessor::getOutportCount() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<uint32_t>(mOutports.size());
}

void DynamicPortsProcessor::inportConnected(uint32_t) noexcept VANTOR_NONBLOCKING
{
    if (!mInitialised)
        checkReady();
}

void DynamicPortsProcessor::inportDisconnected(uint32_t) noexcept VANTOR_NONBLOCKING
{
    if (mInitialised)
        checkReady();
}

void DynamicPortsProcessor::setup(const ProcessorDescription& description)
{
    // With no required inport, checkReady succeeds at once, so prepare can run inside setup and
    // the ports must exist by then.
    createPorts(description);
    checkReady();
}

void DynamicPortsProcessor::prepare() noexcept VANTOR_NONBLOCKING {}

uint32_t DynamicPortsProcessor::getOutportFrames(uint32_t, uint32_t defaultFrames) { return defaultFrames; }

AudioBuffer* DynamicPortsProcessor::inportBuffer(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<const AudioInport*>(mInports[index].get())->buffer();
}

void DynamicPortsProcessor::createPorts(const ProcessorDescription& description)
{
    mInports.reserve(description.inportTypes.size());
    mOutports.reserve(description.outportTypes.size());
    for (uint64_t i = 0; i < description.inportTypes.size(); ++i)
        mInports.push_back(createInportForType(description.inportTypes[i]));
    const int32_t blockSize = currentEngineBlockSize();
    const int32_t shift = std::clamp(description.oversamplingShift, 0, 4);
    // A block of 512 with shift 1 gives 1024 frames; a shift of 7 is clamped to 4 and gives 8192.
    // An unset block size gives 0 frames.
    const uint32_t frames = blockSize > 0 ? static_cast<uint32_t>(blockSize) << shift : 0;
    for (uint64_t j = 0; j < description.outportTypes.size(); ++j)
        mOutports.push_back(
            createOutportForType(description.outportTypes[j], getOutportFrames(static_cast<uint32_t>(j), frames)));
}

void DynamicPortsProcessor::checkReady() noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < mInports.size(); ++i)
        if (mInports[i] && !mInports[i]->isConnected() && !canRunWithoutInport(i))
            return;
    if (!mInitialised) {
        // Set before prepare, so a readiness check made from within prepare does not run it again.
        mInitialised = true;
        prepare();
    }
}

} // namespace engine
