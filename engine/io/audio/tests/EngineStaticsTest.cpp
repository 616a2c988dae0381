// The ordered initialisation of the engine's process-wide objects.
#include "engine/io/audio/EngineStatics.h"

#include "engine/io/audio/Engine.h"

#include "engine/dsp/FadeInTable.h"
#include "engine/dsp/OscillatorTables.h"
#include "engine/dsp/SincTables.h"
#include "engine/dsp/WindowTable.h"
#include "engine/graph/Ports.h"
#include "engine/media/MediaQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether every object with a teardown is there (or, with false, gone).
void expectAll(bool present)
{
    // Comparing the null test with the flag lets one helper check both states: a missing object
    // fails with true, a left-over one with false.
    EXPECT_EQ(engine::oscillatorTable() != nullptr, present);
    EXPECT_EQ(engine::pitchRatios() != nullptr, present);
    EXPECT_EQ(engine::sampleWriterPool() != nullptr, present);
    EXPECT_EQ(engine::EventOutport::staticPort() != nullptr, present);
    EXPECT_EQ(engine::windowTable() != nullptr, present);
    EXPECT_EQ(engine::documentCounters() != nullptr, present);
    EXPECT_EQ(engine::sincInterpolationTable() != nullptr, present);
    EXPECT_EQ(engine::sharedSincTables() != nullptr, present);
    // The start time is a number, not a pointer, so zero is its "not there" value.
    EXPECT_EQ(engine::processStartMillis() != 0, present);
}

TEST(EngineStatics, MadeOnceInOrderAndTornDownInReverse)
{
    const auto names = engine::engineStaticNames();
    // An assertion, not an expectation: the indexes below reach 15 and would read past the end of
    // a shorter list.
    ASSERT_EQ(names.size(), 18u);
    EXPECT_EQ(std::string(names.front()), "classic-oscillator interpolation table");
    EXPECT_EQ(std::string(names[4]), "window tables");
    EXPECT_EQ(std::string(names[6]), "MIDI per-block semaphores");
    EXPECT_EQ(std::string(names[9]), "document counters");
    EXPECT_EQ(std::string(names[10]), "keyboard note rings");
    EXPECT_EQ(std::string(names[12]), "shared sinc tables");
    EXPECT_EQ(std::string(names[13]), "media queue");
    EXPECT_EQ(std::string(names[15]), "Windows MIDI API");

    // The returned count is not checked here, because an earlier test in the same process may have
    // made some or all of the objects already.
    engine::initialiseEngineStatics();
    expectAll(true);
    EXPECT_NE(engine::AudioOutport::silentPort(8), nullptr);
    EXPECT_NE(engine::curveTable(), nullptr);
    EXPECT_NE(engine::fadeInTable(), nullptr);
    // A second initialisation makes nothing.
    EXPECT_EQ(engine::initialiseEngineStatics(), 0);

    // The engines drive the process's queue, which the teardown stops.
    engine::processMediaQueue().startThread();
    // The old address is kept but never read through. A new table may land at the same place, so
    // comparing the two addresses would prove nothing.
    const float* windows = engine::windowTable();
    engine::shutdownEngineStatics();
    expectAll(false);
    EXPECT_FALSE(engine::processMediaQueue().isRunning());
    // The curve and fade-in tables and the MIDI objects stay for the process.
    EXPECT_NE(engine::curveTable(), nullptr);
    EXPECT_NE(engine::fadeInTable(), nullptr);

    // Made again, all but those that stayed.
    EXPECT_EQ(engine::initialiseEngineStatics(), 10);
    // The returned value counts what was made: 10 of the 18 named objects came back, so the other
    // 8 had outlived the shutdown.
    expectAll(true);
    EXPECT_NE(engine::windowTable(), nullptr);
    (void)windows;
}

TEST(EngineStatics, ThePoolsAndCountersStartEmpty)
{
    // Makes the test independent of order: run alone it creates the objects, run after the other
    // test it makes nothing.
    engine::initialiseEngineStatics();
    EXPECT_EQ(engine::sampleWriterPool()->usedCount(), 0u);
    void* block = engine::sampleWriterPool()->allocate();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(engine::sampleWriterPool()->usedCount(), 1u);
    // The pool belongs to the whole process, so the block goes back to keep the used count at zero
    // for later users.
    engine::sampleWriterPool()->release(block);
    for (int32_t i = 0; i < engine::kDocumentCounters; ++i)
        EXPECT_EQ(engine::documentCounters()[i].load(), 0);
}

} // namespace
