// Outport converters: what a module puts between an outport and an inport
// of another kind (channel count, oversampling rate, event type).
//
// A converter reads the source outport (not owned) and offers its own
// outport 0 to the destination. create picks one of four outcomes by the two
// port codes (conversionFor):
// - inport code 30: no converter (the inport takes the source as it is);
// - both codes audio (0-7): an AudioOutportConverter, chaining processors
//   in order: one down-sampler per halving of the rate, each at its source's
//   shift; a channel converter when the codes differ; one up-sampler per
//   doubling, each at its destination's shift. Polyphase resamplers when the
//   flag is set, plain ones otherwise;
// - both codes events (8-28 or custom, flag 0x8000): an EventOutportConverter
//   with one event resampler whose shift difference is inport shift -
//   outport shift;
// - an audio code joined with an event code (or any code that is neither):
//   refused. No converter is made, one line is reported, and the caller
//   leaves the inport unconnected.
// Double-precision audio is converted but not resampled: a 64-bit side whose
// rate would change is refused the same way. Shifts are held to 0 ... 4.
//
// Per block an audio converter runs its processors in chain order, each
// with the time record of its shift (entry shift - 1 of the oversampled
// copies; a processor whose copy is missing is skipped). A converter with
// a single processor at shift 0 hands out that processor's own callback, as
// the event converter does its resampler's.
//
// Converters are built on the thread that rebuilds a module's wiring
// between blocks (they allocate) and run on the thread that runs the module.
#pragma once

#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class EventResamplerProcessor;
class Outport;

enum class OutportConversion { None, Audio, Event, Refused };

class OutportConverter : public Processable {
public:
    // The outcome for an outport code feeding an inport code.
    static OutportConversion conversionFor(uint32_t outportCode, uint32_t inportCode) noexcept VANTOR_NONBLOCKING;

    // A converter from `source` (running at outportShift, port code
    // outportCode) for an inport of inportCode at inportShift; null for
    // OutportConversion::None and for a refused pair (reported). Throws
    // std::bad_alloc when memory runs out (nothing half-built remains).
    static std::unique_ptr<OutportConverter> create(Outport* source, int32_t outportShift, int32_t inportShift,
                                                    uint32_t outportCode, uint32_t inportCode, const VoiceInfo& voice,
                                                    bool polyphase);

    ~OutportConverter() override;

    void connectInport(uint32_t, Outport*) noexcept VANTOR_NONBLOCKING override {}
    void initialize() override {}
    void handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING override {}

    Outport* source() const noexcept VANTOR_NONBLOCKING { return mSource; }
    // Reads `source` from now on: a converter built on another thread
    // before its source existed (made with a null source) is pointed at it
    // on the thread that runs the module, between blocks.
    void rebindSource(Outport* source) noexcept VANTOR_NONBLOCKING;

protected:
    explicit OutportConverter(Outport* source) noexcept : mSource(source) {}
    // The processor that reads the source at its inport 0; null for none.
    virtual Processor* sourceReader() noexcept VANTOR_NONBLOCKING = 0;

    Outport* mSource;
};

class AudioOutportConverter : public OutportConverter {
public:
    // Builds the chain (see the file comment); shifts 0 ... 4.
    AudioOutportConverter(Outport* source, int32_t outportShift, int32_t inportShift, uint32_t outportCode,
                          uint32_t inportCode, const VoiceInfo& voice, bool polyphase);
    ~AudioOutportConverter() override;

    // Index 0: the last processor's outport 0 (the source while the chain is
    // empty); null for other indexes.
    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The chain, in order, and the shift each processor runs at.
    const std::vector<std::unique_ptr<Processor>>& processors() const noexcept { return mProcessors; }
    const std::vector<int32_t>& shifts() const noexcept { return mShifts; }

protected:
    Processor* sourceReader() noexcept VANTOR_NONBLOCKING override;

private:
    void append(ProcessorCreatorSingletonBase& creator, int32_t shift, uint32_t inCode, uint32_t outCode,
                const VoiceInfo& voice);

    std::vector<std::unique_ptr<Processor>> mProcessors;
    std::vector<int32_t> mShifts;
};

class EventOutportConverter : public OutportConverter {
public:
    EventOutportConverter(Outport* source, int32_t outportShift, int32_t inportShift, uint32_t inportCode,
                          const VoiceInfo& voice);
    ~EventOutportConverter() override;

    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    EventResamplerProcessor& resampler() const noexcept { return *mResampler; }

protected:
    Processor* sourceReader() noexcept VANTOR_NONBLOCKING override;

private:
    std::unique_ptr<EventResamplerProcessor> mResampler;
};

} // namespace engine
