// What the runtime's tests share: the engine's model and the stand-in
// peer's (each module exists once per process), the sample configurations,
// an engine configuration document with chosen dummy-device settings, and
// the check that a program's lines came in order.
#pragma once

#include "engine/runtime/EngineProcess.h"

#include "testing/model/EngineConfigurationModel.h"
#include "testing/process/ChildProgram.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace runtimetests {

inline ostrel::core::Model* engineModel()
{
    static const base::core::SmartPtr<ostrel::core::Model> model = [] {
        const base::core::SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        zrv::core::registerEngineModules(*m);
        return m;
    }();
    return model.get();
}

inline ostrel::core::Model* peerModel() { return standin::engineConfigurationModel(); }

inline std::string dataPath(const std::string& name) { return std::string(VANTOR_TEST_DATA) + "/" + name; }

using standin::readText;

// Fails unless the texts appear in this order, each after the one before.
inline void expectLinesInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << text;
        at = found + line.size();
    }
}

// Replaces the first occurrence of what (which must be there).
inline std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// The dummy configuration of testing/data with the device, rate, block size
// and active id given.
inline std::string dummyConfiguration(const std::string& identifier, const std::string& rate, int blockSize,
                                      int activeId = -1)
{
    std::string text = readText(dataPath("engine-configuration-testing.json"));
    text = replaced(text, "\"identifier(5473)\" : \"testing\"", "\"identifier(5473)\" : \"" + identifier + "\"");
    text = replaced(text, "\"selected_sample_rate(5650)\" : 48000.0", "\"selected_sample_rate(5650)\" : " + rate);
    text = replaced(text, "\"selected_block_size(4637)\" : 256",
                    "\"selected_block_size(4637)\" : " + std::to_string(blockSize));
    return replaced(text, "\"active_document_service_id(863)\" : -1",
                    "\"active_document_service_id(863)\" : " + std::to_string(activeId));
}

// Polls every 5 ms, 10 s at most; answers done().
template <typename F>
bool waitFor(F done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

} // namespace runtimetests
