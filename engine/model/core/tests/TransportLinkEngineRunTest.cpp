// The engine program on the real-time dummy device against the stand-in
// user interface, in a network namespace of its own (run-in-netns.sh), with
// two more Link peers: the probe and LinkHut (a JACK client, on a JACK
// server of the test's own). The transport's Link synchronisation: the
// peers reported, the tempo both ways, the bar phase at three quanta, start
// and stop shared, and the switch back to the host clock.

#include "engine/model/core/tests/EngineProgramRun.h"

#include "testing/jack/JackServer.h"
#include "testing/link/ProbePeer.h"
#include "testing/peer/ProjectMemory.h"

#include "standin/zorva_core/ZorvaDocument.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace proto = ostrel::protocol;
using namespace engine_run_test;
using namespace std::chrono_literals;

constexpr int32_t kLinkClass = 2003, kTimeSignatureClass = 2036;
constexpr int32_t kNumPeers = 7280, kUseStartStopSync = 10533, kRequestSetTempo = 7137;
constexpr int32_t kTimeSignatureValue = 7358;
constexpr int32_t kSyncToHost = 6913, kSyncToLink = 7135;
// The status record's Link tempo (a float).
constexpr size_t kLinkTempoOffset = 44;
// The dummy device's block: its last sample is the one the bar phase is of.
constexpr double kBlockSeconds = 255.0 / 48000.0;

double seconds(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class LinkEngineRun : public EngineProgramRun {
protected:
    void SetUp() override
    {
        makeFolder("vantor-link-run");
        try {
            mServer = std::make_unique<standin::JackServer>();
            mProbe = std::make_unique<testing_link::ProbePeer>(testing_link::probePath());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        const std::string document = withSharedMemoryArea(readText(VANTOR_PROJECT_DOCUMENT), "vantor-link-run");
        ASSERT_FALSE(document.empty()) << "the project's root is not where it was";
        // The dummy device paced in real time, as Link needs.
        ASSERT_NO_FATAL_FAILURE(
            servePeer(VANTOR_TEST_DATA "/engine-configuration-testing.json",
                      {{"\"identifier(5473)\" : \"testing\"", "\"identifier(5473)\" : \"real-time\""}}));
        base::core::SmartPtr<ostrel::core::ModelObject> project;
        try {
            project = standin::readJSON(document, standin::engineConfigurationModel());
            // The root's helper: ProjectMemory hands it the status record.
            if (auto* root = dynamic_cast<standin::zrv::core::ZorvaDocument*>(project.get()))
                root->setEngineSharedMemoryHelperRaw(newSharedMemoryHelper(project.get(), -1).get());
            mMemory = std::make_unique<standin::ProjectMemory>(project.get());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toStdString();
        }
        mPosition = mMemory->area().allocate(2 * sizeof(double));
        ASSERT_GE(mPosition, 0);
        ASSERT_NO_FATAL_FAILURE(givePositionRecord(project.get(), mPosition));
        ASSERT_NO_FATAL_FAILURE(startEngine(VANTOR_ENGINE_PROGRAM, project.get(), {}));
        mLink = objectOfClass(kLinkClass);
        mTimeSignature = objectOfClass(kTimeSignatureClass);
        ASSERT_GT(mLink, 0);
        ASSERT_GT(mTimeSignature, 0);
    }
    void TearDown() override
    {
        stopEngine();
        stopLinkHut();
        mProbe.reset();
        mServer.reset();
        mMemory.reset();
        EngineProgramRun::TearDown();
    }

    // LinkHut, reading its keys from a FIFO: "a" enables its Link session.
    void startLinkHut()
    {
        const std::string fifo = (mFolder / "linkhut-keys").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opened for reading and writing, so that neither end waits.
        mKeys = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(mKeys, 0);
        mLinkHut = std::make_unique<standin::ChildProgram>(
            std::vector<std::string>{"/bin/sh", "-c", "exec LinkHut < \"$0\"", fifo},
            standin::environmentWith({{"JACK_NO_START_SERVER", "1"}}), (mFolder / "linkhut-out.txt").string(),
            (mFolder / "linkhut-err.txt").string(), mFolder.string());
        ASSERT_EQ(::write(mKeys, "a", 1), 1);
    }
    void stopLinkHut()
    {
        if (mLinkHut) {
            if (::write(mKeys, "q", 1) != 1)
                ADD_FAILURE() << "LinkHut's keys";
            EXPECT_EQ(mLinkHut->wait(10s), 0) << readText((mFolder / "linkhut-err.txt").string());
            mLinkHut.reset();
        }
        if (mKeys >= 0)
            ::close(mKeys);
        mKeys = -1;
    }

    // The num_peers values the engine wrote back, in order.
    std::vector<int32_t> numPeers()
    {
        std::vector<int32_t> values;
        for (ostrel::core::ModelObject* r : sent())
            if (auto* change = dynamic_cast<proto::Int32ValueChangeRequest*>(r))
                if (change->getObjectIdAttribute() == mLink && change->getPropertyId() == kNumPeers)
                    values.push_back(change->getValue());
        return values;
    }
    bool lastNumPeersIs(int32_t n)
    {
        const std::vector<int32_t> values = numPeers();
        return !values.empty() && values.back() == n;
    }
    // Polls every 10 ms until done() or the deadline.
    static bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    double probeTempo()
    {
        const auto r = mProbe->report();
        return r ? r->tempo : 0.0;
    }
    double engineTempo() { return mMemory->area().load<float>(mMemory->statusHandle(), kLinkTempoOffset); }
    bool setTimeSignature(uint32_t word)
    {
        return project().send(standin::build::attribute<proto::Int32ValueChangeRequest>(
                                  mTimeSignature, kTimeSignatureValue, static_cast<int32_t>(word))
                                  .get());
    }

    // The engine's beat within the quantum at the moment the probe answers,
    // against the probe's phase: the bar phase record of the block that
    // starts next is caught as it changes (the device stamps a block as it
    // processes it), advanced at the session tempo to the probe's answer.
    // The signed distance in beats, modulo the quantum.
    double phaseDistance(double quantum)
    {
        const double first = mMemory->area().load<double>(mPosition, 8);
        double phase = first;
        auto changed = std::chrono::steady_clock::now();
        const auto end = changed + 100ms;
        while (phase == first && changed < end) {
            phase = mMemory->area().load<double>(mPosition, 8);
            changed = std::chrono::steady_clock::now();
        }
        const auto before = std::chrono::steady_clock::now();
        const auto r = mProbe->report();
        const auto after = std::chrono::steady_clock::now();
        if (!r)
            return quantum;
        const double at = (seconds(before) + seconds(after)) / 2.0;
        const double ours = phase * quantum + (at - seconds(changed) - kBlockSeconds) * r->tempo / 60.0;
        // Signed, in (-quantum / 2, quantum / 2].
        double d = std::fmod(ours - r->phase, quantum);
        if (d > quantum / 2.0)
            d -= quantum;
        else if (d <= -quantum / 2.0)
            d += quantum;
        return d;
    }

    std::unique_ptr<standin::JackServer> mServer;
    std::unique_ptr<testing_link::ProbePeer> mProbe;
    std::unique_ptr<standin::ProjectMemory> mMemory;
    std::unique_ptr<standin::ChildProgram> mLinkHut;
    int mKeys = -1;
    int32_t mPosition = -1;
    int32_t mLink = -1;
    int32_t mTimeSignature = -1;
};

// Enabled, the engine finds the probe, then LinkHut; its tempo request
// reaches the probe, the probe's tempo reaches the engine, and the bar
// phase matches the probe's at quanta 4 (4/4), 3.5 (7/8) and 1 (1/4). Back
// on the host clock the engine leaves the session.
TEST_F(LinkEngineRun, PeersTempoAndPhaseWithTheProbeAndLinkHut)
{
    ASSERT_TRUE(invoke(kSyncToLink));
    ASSERT_TRUE(waitFor([&] { return lastNumPeersIs(1); })) << out() << err() << receivedText();
    ASSERT_NO_FATAL_FAILURE(startLinkHut());
    ASSERT_TRUE(waitFor([&] { return lastNumPeersIs(2); }))
        << readText((mFolder / "linkhut-err.txt").string()) << receivedText();

    ASSERT_TRUE(project().send(
        standin::build::invoke(mLink, kRequestSetTempo, {standin::build::value<proto::DoubleProtocolValue>(133.0)})
            .get()));
    EXPECT_TRUE(pollUntil([&] { return std::fabs(probeTempo() - 133.0) < 1e-3; }, 5s))
        << "the probe has " << probeTempo();

    ASSERT_EQ(mProbe->ask("tempo 97.5"), "ok");
    EXPECT_TRUE(pollUntil([&] { return std::fabs(engineTempo() - 97.5) < 0.01; }, 5s)) << engineTempo();
    std::this_thread::sleep_for(1s);
    EXPECT_NEAR(engineTempo(), 97.5, 0.01);

    struct Case {
        uint32_t word;
        double quantum;
    };
    // Numerator << 26, the denominator's exponent << 4, grid code 4.
    for (const Case c : {Case{(4u << 26) | (2u << 4) | 4u, 4.0}, Case{(7u << 26) | (3u << 4) | 4u, 3.5},
                         Case{(1u << 26) | (2u << 4) | 4u, 1.0}}) {
        SCOPED_TRACE(c.quantum);
        ASSERT_TRUE(setTimeSignature(c.word));
        ASSERT_EQ(mProbe->ask("quantum " + std::to_string(c.quantum)), "ok");
        std::this_thread::sleep_for(1500ms);
        std::vector<double> distances;
        for (int i = 0; i < 21; ++i) {
            distances.push_back(phaseDistance(c.quantum));
            std::this_thread::sleep_for(20ms);
        }
        std::sort(distances.begin(), distances.end());
        // The median: one late wake-up of the test's own thread is no
        // phase error of the engine's.
        EXPECT_LT(std::fabs(distances[10]), 0.01) << distances.front() << " to " << distances.back();
    }

    ASSERT_TRUE(invoke(kSyncToHost));
    EXPECT_TRUE(waitFor([&] { return lastNumPeersIs(0); })) << receivedText();
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto r = mProbe->report();
            return r && r->peers == 1;
        },
        10s))
        << "the probe still sees the engine";
}

// With start/stop synchronisation the probe's start announces
// transport_starting; the engine's stop stops the probe.
TEST_F(LinkEngineRun, StartAndStopAreShared)
{
    ASSERT_EQ(mProbe->ask("startstop 1"), "ok");
    ASSERT_TRUE(
        project().send(standin::build::attribute<proto::BoolValueChangeRequest>(mLink, kUseStartStopSync, true).get()));
    ASSERT_TRUE(invoke(kSyncToLink));
    ASSERT_TRUE(waitFor([&] { return lastNumPeersIs(1); })) << out() << err() << receivedText();

    ASSERT_EQ(mProbe->ask("start"), "ok");
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err() << receivedText();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kRequestStop));
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto r = mProbe->report();
            return r && !r->playing;
        },
        5s))
        << "the probe still plays";
}

} // namespace
