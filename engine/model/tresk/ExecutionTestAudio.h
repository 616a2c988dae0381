// The engine class of execution_test_audio: one recorded block of one audio
// port of a compiled atom.
#pragma once

#include "tresk_test/ExecutionTestAudioBase.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace tresk_test {

class ExecutionTestAudio : public ExecutionTestAudioBase {
public:
    // A new record holding the values, stored without the setters (the data
    // copied), for the caller to insert into a test case. tresk_test must be
    // registered ("Illegal state: " otherwise).
    static base::core::SmartPtr<ExecutionTestAudio> create(int32_t audioPortIndex, int32_t block, bool isCompressed,
                                                           int32_t channelCount, const std::vector<float>& data);
};

} // namespace tresk_test
