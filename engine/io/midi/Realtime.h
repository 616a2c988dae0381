// The audio-thread mark (VANTOR_NONBLOCKING) for the MIDI library: every file
// here takes it from this one header.
#pragma once

#include "engine/graph/NonBlocking.h"
