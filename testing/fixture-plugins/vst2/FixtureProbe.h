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
};

} // namespace vst2_fixture
