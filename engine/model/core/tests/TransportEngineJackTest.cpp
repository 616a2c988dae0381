// The engine program playing a project whose document has a transport, on
// its JACK device, against the stand-in user interface and a JACK server of
// the test's own. jack_transport starting the JACK transport gives
// transport_started once the user interface is ready, and its stop gives
// transport_stopped; the engine's own start request rolls the JACK
// transport; while rolling, the transport's position that the engine
// publishes in the project's shared memory rises.

#include "engine/model/core/tests/EngineProgramRun.h"

#include "testing/jack/JackServer.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "base/core/object/Exception.h"

#include <jack/jack.h>
#include <jack/transport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace engine_run_test;

constexpr double kSampleRate = 48000.0;
// 120 quarter notes per minute at 48 kHz.
constexpr double kFramesPerBeat = 24000.0;

class TransportJackRun : public EngineProgramRun {
protected:
    void SetUp() override
    {
        makeFolder("vantor-transport-jack");
        try {
            mServer = std::make_unique<standin::JackServer>();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        mObserver = jack_client_open("vantor-transport-observer", JackNoStartServer, nullptr);
        ASSERT_NE(mObserver, nullptr);

        // The project's shared memory, with a record for the transport's
        // position (two doubles: the position in beats and the bar phase).
        const std::string name = "vantor-transport-jack-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mArea = std::make_unique<standin_shm::SharedMemoryArea>(name, 65536, 4);
        mPosition = mArea->allocate(2 * sizeof(double));
        ASSERT_GE(mPosition, 0);
        const std::string document = withSharedMemoryArea(readText(VANTOR_PROJECT_DOCUMENT), name);
        ASSERT_FALSE(document.empty()) << "the project's root or transport is not where it was";

        ASSERT_NO_FATAL_FAILURE(servePeer(VANTOR_TEST_DATA "/engine-configuration-jack.json"));
        base::core::SmartPtr<ostrel::core::ModelObject> project;
        try {
            project = standin::readJSON(document, standin::engineConfigurationModel());
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toStdString();
        }
        ASSERT_NE(project, nullptr);
        ASSERT_NO_FATAL_FAILURE(givePositionRecord(project.get(), mPosition));
        ASSERT_NO_FATAL_FAILURE(startEngine(VANTOR_ENGINE_PROGRAM, project.get(), {}));
    }
    void TearDown() override
    {
        stopEngine();
        if (mObserver != nullptr)
            jack_client_close(mObserver);
        mServer.reset();
        mArea.reset();
        EngineProgramRun::TearDown();
    }

    // jack_transport reading one command from its input.
    void jackTransport(const std::string& command)
    {
        const standin::JackServer::Result r = mServer->transport(command);
        ASSERT_EQ(r.code, 0) << command << ": " << r.out << r.err;
    }
    bool rolling() { return jack_transport_query(mObserver, nullptr) == JackTransportRolling; }
    jack_nframes_t transportFrame()
    {
        jack_position_t at{};
        jack_transport_query(mObserver, &at);
        return at.frame;
    }
    // The published position in beats (the record's first double).
    double position() { return mArea->load<double>(mPosition, 0); }

    std::unique_ptr<standin::JackServer> mServer;
    jack_client_t* mObserver = nullptr;
    std::unique_ptr<standin_shm::SharedMemoryArea> mArea;
    int32_t mPosition = -1;
};

TEST_F(TransportJackRun, AnotherClientStartsStopsAndLocatesTheJackTransport)
{
    jackTransport("play");
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();

    // The published position rises with the JACK transport's frames.
    const double firstPosition = position();
    const jack_nframes_t firstFrame = transportFrame();
    ASSERT_TRUE(waitFor([&] { return transportFrame() - firstFrame >= kSampleRate / 2; }));
    EXPECT_TRUE(waitFor([&] { return position() > firstPosition + 0.5; })) << firstPosition << " " << position();

    jackTransport("stop");
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_EQ(calls(kStarted, mTransport), 1u);

    // Stopped, jack_transport's locate moves the JACK transport, and the
    // published position follows it to beat 4 (2 s at 120).
    jackTransport("locate " + std::to_string(static_cast<int>(4 * kFramesPerBeat)));
    EXPECT_TRUE(waitFor([&] { return transportFrame() == static_cast<jack_nframes_t>(4 * kFramesPerBeat); }))
        << transportFrame();
    EXPECT_TRUE(waitFor([&] { return std::fabs(position() - 4.0) < 1e-6; })) << position();
    EXPECT_FALSE(rolling());
}

TEST_F(TransportJackRun, TheEnginesStartRequestRollsTheJackTransport)
{
    EXPECT_FALSE(rolling());
    // The JACK transport starts, and rolls once the user interface is ready
    // (the device holds the JACK transport's sync until then).
    ASSERT_TRUE(invoke(kRequestStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return rolling(); })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_TRUE(waitFor([&] { return !rolling(); }));
}

// The document's tempo (120 quarter notes per minute) drives the position:
// it rises by 2 beats per second of the JACK transport's frames, not by the
// 1.833 of the transport node's first-block tempo of 110.
TEST_F(TransportJackRun, ThePublishedPositionRisesByTwoBeatsPerSecond)
{
    jackTransport("play");
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    // Two positions two seconds of the JACK transport's frames apart, the
    // first once the start's latency has passed.
    ASSERT_TRUE(waitFor([&] { return position() >= 1.0; })) << position();
    const double firstPosition = position();
    const jack_nframes_t firstFrame = transportFrame();
    ASSERT_TRUE(waitFor([&] { return transportFrame() - firstFrame >= 2 * kSampleRate; }));
    const double secondPosition = position();
    const jack_nframes_t secondFrame = transportFrame();
    const double seconds = static_cast<double>(secondFrame - firstFrame) / kSampleRate;
    EXPECT_NEAR((secondPosition - firstPosition) / seconds, 2.0, 0.05)
        << firstPosition << " to " << secondPosition << " in " << seconds << " s";
    jackTransport("stop");
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
}

} // namespace
