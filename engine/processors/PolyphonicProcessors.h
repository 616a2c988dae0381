// The bases of processors with per-voice port grids; they build and expose
// the grid, their subclasses process.
//
// PolyphonicReducerProcessor merges per-voice inputs into one output: one
// inport per (inport code, voice), index = type x voices + voice, and one
// outport per outport code. Its inports are reached only through
// getVoiceInport; getInport is a programming error that ends the process.
//
// PolyphonicExpanderProcessor spreads one input over per-voice outputs: one
// inport per inport code, and one outport per (outport code, voice), index
// = type x voices + voice; getOutport(i) is the voice-0 outport of type i.
//
// Every accessor answers null for an index outside its grid. Audio outports
// get the engine block size << the description's oversampling shift frames.
// Built on the model thread; ports read on the audio thread.
#pragma once

#include "engine/graph/Ports.h"
#include "engine/graph/Processable.h"
#include "engine/graph/ProcessorDescription.h"

#include <memory>
#include <vector>

namespace engine {

class PolyphonicReducerProcessor : public Processor {
public:
    PolyphonicReducerProcessor(const ProcessorDescription& description, uint16_t voiceCount);
    ~PolyphonicReducerProcessor() override;

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool isVoiceExpander() const noexcept VANTOR_NONBLOCKING override { return false; }
    bool isVoiceReducer() const noexcept VANTOR_NONBLOCKING override { return true; }
    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Ends the process: callers address the inports through getVoiceInport.
    Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // The inport codes, not the inports.
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return mInportTypeCount; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override
    {
        return static_cast<uint32_t>(mOutports.size());
    }

    virtual Inport* getVoiceInport(uint32_t type, uint32_t voice) noexcept VANTOR_NONBLOCKING;
    virtual uint32_t getVoiceCount() const noexcept VANTOR_NONBLOCKING { return mVoiceCount; }

protected:
    uint16_t mInportTypeCount;
    uint16_t mVoiceCount;
    std::vector<std::unique_ptr<Inport>> mInports;
    std::vector<std::unique_ptr<Outport>> mOutports;
};

class PolyphonicExpanderProcessor : public Processor {
public:
    PolyphonicExpanderProcessor(const ProcessorDescription& description, uint16_t voiceCount);
    ~PolyphonicExpanderProcessor() override;

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    bool isVoiceExpander() const noexcept VANTOR_NONBLOCKING override { return true; }
    bool isVoiceReducer() const noexcept VANTOR_NONBLOCKING override { return false; }
    // The voice-0 outport of type index.
    Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override
    {
        return static_cast<uint32_t>(mInports.size());
    }
    // The outport codes, not the outports.
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return mOutportTypeCount; }

    virtual Outport* getVoiceOutport(uint32_t type, uint32_t voice) noexcept VANTOR_NONBLOCKING;
    virtual uint32_t getVoiceCount() const noexcept VANTOR_NONBLOCKING { return mVoiceCount; }

protected:
    uint16_t mOutportTypeCount;
    uint16_t mVoiceCount;
    std::vector<std::unique_ptr<Inport>> mInports;
    std::vector<std::unique_ptr<Outport>> mOutports;
};

} // namespace engine
