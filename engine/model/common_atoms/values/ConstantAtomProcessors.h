// The processors of the constant atoms. Each holds its constant (float for
// the value, add and multiply processors; bool or int32 for the parameter
// ones), read from its atom when it is built; message 0 brings a new one.
//
// - ConstantValueProcessor: outport 0 a constant buffer (every lane the
//   value); it writes it once and goes idle until message 0 wakes it.
// - ConstantAddProcessor, ConstantMultiplyProcessor: outport 0 = inport 0
//   + or x the constant (silence for an unconnected inport).
// - ConstantBooleanValueAtomProcessor, ConstantIntegerValueAtomProcessor: a
//   discrete-parameter outport (bool events code 25, int events code 24, 32
//   events) that keeps its last event; pending (at creation and after
//   message 0) pushes {0, constant} once, then the processor goes idle.
//
// Built on the model thread; messages and callbacks on the audio thread.
#pragma once

#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/processors/ProcessorSupport.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::common_atoms {

class alignas(64) ConstantValueProcessor final : public engine::FixedPortsProcessor<ConstantValueProcessor> {
public:
    explicit ConstantValueProcessor(const engine::ProcessorDescription& description);

    std::array<engine::Inport*, 0> inports() noexcept VANTOR_NONBLOCKING { return {}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float getConstant() const noexcept VANTOR_NONBLOCKING { return mConstant; }

private:
    engine::AudioOutport mOutport;
    float mConstant;
};

// Shared by the add and multiply processors: an audio inport, an audio
// outport and the constant.
template <typename X>
class alignas(64) ConstantOperatorProcessor : public engine::FixedPortsProcessor<X> {
public:
    explicit ConstantOperatorProcessor(const engine::ProcessorDescription& description);

    std::array<engine::Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInport}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }
    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    float getConstant() const noexcept VANTOR_NONBLOCKING { return mConstant; }

protected:
    engine::AudioInport mInport;
    engine::AudioOutport mOutport;
    engine::AudioOutport* mSilence;
    float mConstant;
};

class alignas(64) ConstantAddProcessor final : public ConstantOperatorProcessor<ConstantAddProcessor> {
public:
    using ConstantOperatorProcessor::ConstantOperatorProcessor;
    static void apply(engine::AudioBuffer& out, const engine::AudioBuffer& in, float constant,
                      int32_t frames) noexcept VANTOR_NONBLOCKING;
};

class alignas(64) ConstantMultiplyProcessor final : public ConstantOperatorProcessor<ConstantMultiplyProcessor> {
public:
    using ConstantOperatorProcessor::ConstantOperatorProcessor;
    static void apply(engine::AudioBuffer& out, const engine::AudioBuffer& in, float constant,
                      int32_t frames) noexcept VANTOR_NONBLOCKING;
};

// T bool or int32_t; X the final class.
template <typename T, typename X>
class alignas(64) ConstantParameterProcessor : public engine::FixedPortsProcessor<X> {
public:
    static constexpr uint32_t kOutportCapacity = 32;

    explicit ConstantParameterProcessor(const engine::ProcessorDescription& description);

    std::array<engine::Inport*, 0> inports() noexcept VANTOR_NONBLOCKING { return {}; }
    std::array<engine::Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    T getConstant() const noexcept VANTOR_NONBLOCKING { return mConstant; }
    bool isPending() const noexcept VANTOR_NONBLOCKING { return mPending; }
    engine::DiscreteParameterOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }

private:
    engine::DiscreteParameterOutport mOutport;
    T mConstant;
    bool mPending = true;
};

class alignas(64) ConstantBooleanValueAtomProcessor final
    : public ConstantParameterProcessor<bool, ConstantBooleanValueAtomProcessor> {
public:
    using ConstantParameterProcessor::ConstantParameterProcessor;
};

class alignas(64) ConstantIntegerValueAtomProcessor final
    : public ConstantParameterProcessor<int32_t, ConstantIntegerValueAtomProcessor> {
public:
    using ConstantParameterProcessor::ConstantParameterProcessor;
};

} // namespace zrv::common_atoms
