// What a fixture plug-in saw and what a test tells it, exported by every
// fixture as "vantorFixtureProbe" (found with dlsym in the library's handle).
// Written by the plug-in on whatever thread calls it; a test reads it after
// the call it made has returned.
#pragma once

#include <cstdint>

namespace vst2_fixture {

struct Probe {
    // Told by the test.
    int32_t sendInProcess;  // MIDI events the plug-in sends in each process call
    intptr_t tailSize;      // answer of dispatcher opcode 52
    int32_t flags;          // added to the effect's flags at the next entry call
    int32_t crashInProcess; // switches (also parameters 0..5 of the switches fixture)
    int32_t hangInProcess;
    int32_t crashOnEditorOpen;
    int32_t hangOnEditorOpen;
    int32_t crashOnMainThread;
    int32_t hangOnMainThread;
    int32_t automateInProcess;  // calls host opcode 0 (index 1, 0.75) in each process call
    int32_t ioChangedInProcess; // calls host opcode 13 in each process call
    int32_t categoryPlusOne;    // when set, opcode 35 answers this less one
    int16_t editorWidth;        // when set, the editor rectangle's size
    int16_t editorHeight;

    // Seen by the plug-in.
    int32_t entryShellId; // answer of host opcode 2 at the last entry call
    int32_t entryCalls;
    int32_t closeCalls;
    int32_t processCalls;
    int32_t midiReceived; // MIDI events of the last event list
    int32_t sysexReceived;
    int32_t firstSysexBytes;
    uint8_t firstSysexByte;
    int32_t lastDeltaFrames;
    intptr_t processLevel; // host opcode 23 inside process
    intptr_t sendAnswer;   // host opcode 8's answer inside process
    double tempo;          // host opcode 7's record inside process
    int32_t timeFlags;
    int32_t numerator;
    int32_t denominator;
    double samplePosition;
    float parameters[8]; // as setParameter left them
    int32_t lastKeyOpcode;
    int32_t lastKeyValue;
    float lastKeyOption;
    intptr_t editorParent;
    int32_t mainsChanges; // opcode 12 calls
    int32_t startProcessCalls;
    int32_t stopProcessCalls;
    int32_t idleCalls;         // opcode 53
    int32_t accumulatingCalls; // the accumulating process entry
    int32_t editorCloses;      // opcode 15
    int32_t editorIdleCalls;   // opcode 19
    intptr_t editorDisplay;    // opcode 14's value
    int32_t lastKeyIndex;

    // Presets (the presets kind). Told: the unique id when set, the chunk the
    // plug-in gives (opcode 23), the canDo answers of the two hand-overs and
    // the hand-over's answer with its error text.
    int32_t uniqueId;
    int32_t chunkSize;
    uint8_t chunk[4096];
    intptr_t presetFileCanDo;
    intptr_t containerCanDo;
    intptr_t handOverAnswer;
    char handOverError[160];
    // Seen: the last chunk set (opcode 24, truncated to the buffer), the
    // hand-over's index and texts, begin/end set program and load bank calls,
    // the last program name set.
    int32_t setChunkIndex;
    int32_t setChunkSize;
    uint8_t setChunk[4096];
    int32_t handOverIndex;
    char handOverPath[256];
    char handOverEntry[256];
    int32_t beginSetProgramCalls;
    int32_t endSetProgramCalls;
    int32_t beginLoadBankCalls;
    char programName[32];
};

} // namespace vst2_fixture
