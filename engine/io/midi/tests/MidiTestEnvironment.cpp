/*
 * Registers the process-wide MIDI set-up with GoogleTest during static initialization.
 */
#include "MidiTestSupport.h"

namespace {
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new miditest::MidiEnvironment);
} // namespace
