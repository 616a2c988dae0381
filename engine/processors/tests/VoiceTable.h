// A note voice expander whose voices are a table of its own: idle, playing
// or stopping. A stopped voice stays allocated until endStopped (what the
// module node does when its fade is over). The stop log and the table are
// sized up front: the hooks run on the audio thread.
#pragma once

#include "engine/processors/NoteVoiceExpanderProcessor.h"
#include "engine/processors/ProcessorSupport.h"

#include <utility>
#include <vector>

namespace voice_table {

using namespace engine;

class alignas(64) TableVoices final : public NoteVoiceExpanderProcessor {
public:
    enum State { idle, playing, stopping };

    TableVoices(const ProcessorDescription& description, const VoiceInfo& voices)
        : NoteVoiceExpanderProcessor(description, static_cast<uint16_t>(voices.voiceCount)),
          states(static_cast<size_t>(voices.voiceCount), idle)
    {
        stops.reserve(256);
    }
    ProcessCallback getProcessCallback() noexcept override { return ProcessCallback::make<&TableVoices::run>(this); }
    // The block at glideRate; with endAfterBlock the stopped voices end.
    void run(BlockTimeInfo* time) noexcept
    {
        process(time, glideRate);
        if (endAfterBlock)
            endStopped();
    }
    void endStopped() noexcept
    {
        for (State& s : states)
            if (s == stopping)
                s = idle;
    }

    std::vector<State> states;
    std::vector<std::pair<int32_t, int32_t>> stops; // (time, voice), while room lasts
    float glideRate = 1.0f;
    bool endAfterBlock = false;

protected:
    void startVoice(int32_t voice) noexcept override { states[static_cast<size_t>(voice)] = playing; }
    void stopVoice(int32_t time, int32_t voice) noexcept override
    {
        states[static_cast<size_t>(voice)] = stopping;
        if (stops.size() < stops.capacity())
            stops.emplace_back(time, voice);
    }
    bool isVoiceStopping(int32_t voice) const noexcept override
    {
        return states[static_cast<size_t>(voice)] == stopping;
    }
    bool isVoiceAllocated(int32_t voice) const noexcept override { return states[static_cast<size_t>(voice)] != idle; }
    bool isVoicePlaying(int32_t voice) const noexcept override { return states[static_cast<size_t>(voice)] == playing; }
};

// The description of the expander's ports: notes in, the eleven per-voice
// outputs.
inline ProcessorDescription describeTableVoices()
{
    return describeProcessor(&ProcessorCreatorSingleton<TableVoices>::instance(), {12},
                             {14, 0, 0, 0, 0, 0, 0, 0, 12, 13, 0});
}

} // namespace voice_table
