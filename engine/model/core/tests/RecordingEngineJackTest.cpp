// The engine program recording an armed audio track from its JACK input
// "In" into a WAV file, against the stand-in user interface and a JACK
// server of the test's own. The project (data/recording-project.json) has
// an audio track on "In" with its recorder, a file-name provider ("Take",
// number 0) and arm on, and a transport with record on; its project folder
// is the test's folder. While the JACK transport rolls, vantor-jack-probe
// plays a 1 kHz burst into In-L and the same burst inverted into In-R; once
// the transport stops and the engine reports the file finished, sox reads
// recordings/Take-1.wav, which must hold the burst sample for sample on
// both channels, at the JACK transport frame the probe played it less the
// frame at which the take started.
//
// Where the burst lies is compared within two JACK periods (512 frames):
// the probe and the engine read the transport in the same synchronous
// cycle, and the engine, fed by the probe (which records only the
// server's silent capture port, so no loop reorders them), reads the burst
// in the cycle it is played; but JACK may still order the engine first
// (one period later), and the take starts at the engine block where the
// transport first rolls, which the engine reports as a beat (up to one more
// period). Nothing else is timed: every wait is a bounded poll.

#include "engine/model/core/tests/EngineProgramRun.h"

#include "testing/jack/JackServer.h"
#include "testing/model/CommonAtomsModel.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

using namespace engine_run_test;
namespace proto = ostrel::protocol;

constexpr double kSampleRate = 48000.0;
// 120 quarter notes per minute at 48 kHz.
constexpr double kFramesPerBeat = 24000.0;
constexpr int32_t kPeriod = 256;
constexpr int32_t kRecorderClass = 468;
constexpr int32_t kStartRecording = 1083, kFinishedWritingAudioFile = 3592, kErrorWritingAudioFile = 9695;
// The probe's window and burst, in seconds.
constexpr double kWindow = 1.5, kBurstStart = 0.5, kBurstLength = 0.25;
constexpr double kLevelDb = -12.0, kFrequency = 1000.0;

class RecordingJackRun : public EngineProgramRun {
protected:
    void SetUp() override
    {
        makeFolder("vantor-recording-jack");
        try {
            mServer = std::make_unique<standin::JackServer>(kPeriod);
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        const std::string name = "vantor-recording-jack-" + std::to_string(::getpid());
        mArea = std::make_unique<standin_shm::SharedMemoryArea>(name, 65536, 4);
        std::string document = replaced(readText(VANTOR_RECORDING_DOCUMENT), "@SHARED_MEMORY@", name);
        document = replaced(document, "\"project_dir_path(922)\": \"\"",
                            "\"project_dir_path(922)\": \"" + mFolder.string() + "\"");
        ASSERT_FALSE(document.empty()) << "the project's shared memory or folder is not where it was";

        // The project's tracks hold device graphs of the common atoms.
        standin::addCommonAtomsModule(standin::engineConfigurationModel());
        ASSERT_NO_FATAL_FAILURE(servePeer(VANTOR_TEST_DATA "/engine-configuration-jack.json"));
        base::core::SmartPtr<ostrel::core::ModelObject> project;
        try {
            project = standin::readJSON(document, standin::engineConfigurationModel());
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toStdString();
        }
        ASSERT_NE(project, nullptr);
        ASSERT_NO_FATAL_FAILURE(startEngine(VANTOR_ENGINE_PROGRAM, project.get(), {}));
        mRecorder = objectOfClass(kRecorderClass);
        ASSERT_GT(mRecorder, 0);
    }
    void TearDown() override
    {
        stopEngine();
        mServer.reset();
        mArea.reset();
        EngineProgramRun::TearDown();
    }

    void jackTransport(const std::string& command)
    {
        const standin::JackServer::Result r = mServer->transport(command);
        ASSERT_EQ(r.code, 0) << command << ": " << r.out << r.err;
    }
    // The recorder's calls of the operation, in order.
    std::vector<proto::InvokeOperationRequest*> recorderCalls(int32_t operation)
    {
        std::vector<proto::InvokeOperationRequest*> out;
        for (ostrel::core::ModelObject* r : sent())
            if (auto* call = dynamic_cast<proto::InvokeOperationRequest*>(r))
                if (call->getOperationId() == operation && call->getObjectIdAttribute() == mRecorder)
                    out.push_back(call);
        return out;
    }
    template <typename Value>
    static auto argument(proto::InvokeOperationRequest* call, uint64_t index)
    {
        auto* value = index < call->getArgumentCount() ? dynamic_cast<Value*>(call->getArgument(index)) : nullptr;
        EXPECT_NE(value, nullptr) << "argument " << index;
        using Result = std::decay_t<decltype(value->getValue())>;
        return value != nullptr ? Result(value->getValue()) : Result();
    }
    // The file's frames, interleaved, as sox decodes them to 32-bit floats.
    std::vector<float> soxDecoded(const std::string& path, int channels)
    {
        const std::string raw = (mFolder / "decoded.f32").string();
        const standin::JackServer::Result r =
            mServer->run({"/bin/sh", "-c", "sox '" + path + "' -t f32 '" + raw + "'"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        std::ifstream in(raw, std::ios::binary);
        std::vector<float> samples;
        for (float value; in.read(reinterpret_cast<char*>(&value), sizeof value);)
            samples.push_back(value);
        samples.resize(samples.size() / static_cast<size_t>(channels) * static_cast<size_t>(channels));
        return samples;
    }

    std::unique_ptr<standin::JackServer> mServer;
    std::unique_ptr<standin_shm::SharedMemoryArea> mArea;
    int32_t mRecorder = -1;
};

TEST_F(RecordingJackRun, TheArmedTrackRecordsTheProbesBurstFromIn)
{
    jackTransport("locate 0");
    jackTransport("play");
    ASSERT_TRUE(waitFor([&] { return calls(kStarting, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(invoke(kReadyToStart));
    ASSERT_TRUE(waitFor([&] { return calls(kStarted, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return recorderCalls(kStartRecording).size() == 1; })) << out() << err();
    const double startBeat = argument<proto::DoubleProtocolValue>(recorderCalls(kStartRecording)[0], 0);

    const std::string recorded = (mFolder / "probe.f32").string();
    const standin::JackServer::Result probe =
        mServer->run({VANTOR_JACK_PROBE,
                      "--name",
                      "recording-probe",
                      "--seconds",
                      std::to_string(kWindow),
                      "--play",
                      "Vantor Studio:In-L",
                      "--play",
                      "Vantor Studio:In-R",
                      "--record",
                      "system:capture_1",
                      "--out",
                      recorded,
                      "--frequency",
                      std::to_string(kFrequency),
                      "--level",
                      std::to_string(kLevelDb),
                      "--burst",
                      std::to_string(kBurstStart) + "," + std::to_string(kBurstLength),
                      "--transport"},
                     std::chrono::seconds(60));
    ASSERT_EQ(probe.code, 0) << probe.out << probe.err;
    long long windowFrame = -1;
    const size_t at = probe.out.find("transport-frame ");
    ASSERT_NE(at, std::string::npos) << probe.out;
    windowFrame = std::stoll(probe.out.substr(at + 16));
    ASSERT_GE(windowFrame, 0) << "the JACK transport did not roll in the probe's first cycle";

    jackTransport("stop");
    ASSERT_TRUE(waitFor([&] { return calls(kStopped, mTransport) == 1; })) << out() << err();
    ASSERT_TRUE(waitFor([&] { return recorderCalls(kFinishedWritingAudioFile).size() == 1; })) << out() << err();
    EXPECT_TRUE(recorderCalls(kErrorWritingAudioFile).empty()) << err();
    proto::InvokeOperationRequest* finished = recorderCalls(kFinishedWritingAudioFile)[0];
    EXPECT_EQ(argument<proto::StringProtocolValue>(finished, 2).toStdString(), "");
    const int64_t length = argument<proto::Int64ProtocolValue>(finished, 1);

    const std::string path = (mFolder / "recordings" / "Take-1.wav").string();
    const std::vector<float> file = soxDecoded(path, 2);
    ASSERT_EQ(static_cast<int64_t>(file.size() / 2), length) << "sox and the engine disagree on the length";

    // The burst as the probe played it: sample i = amplitude * sin(step * i),
    // sample 0 exactly 0.
    const double amplitude = std::pow(10.0, kLevelDb / 20.0);
    const double step = 2.0 * M_PI * kFrequency / kSampleRate;
    const auto burstFrames = static_cast<int64_t>(std::llround(kBurstLength * kSampleRate));
    int64_t first = -1, last = -1;
    for (int64_t f = 0; f < length; ++f)
        if (std::fabs(file[static_cast<size_t>(2 * f)]) > 1e-4f) {
            if (first < 0)
                first = f;
            last = f;
        }
    ASSERT_GE(first, 1) << "no burst in the file of " << length << " frames";
    const int64_t onset = first - 1;
    EXPECT_LE(last - onset, burstFrames) << "frames past the burst are not silent";
    ASSERT_LE(onset + burstFrames, length) << "the file ends inside the burst";
    double worst = 0.0;
    for (int64_t i = 0; i < burstFrames; ++i) {
        const double expected = amplitude * std::sin(step * static_cast<double>(i));
        const auto frame = static_cast<size_t>(2 * (onset + i));
        const auto left = static_cast<double>(file[frame]);
        const auto right = static_cast<double>(file[frame + 1]);
        worst = std::max({worst, std::fabs(left - expected), std::fabs(right + expected)});
    }
    // 24-bit samples: half a step of 2^-23, and float rounding.
    EXPECT_LT(worst, 2e-7) << "the file's burst differs from the played one";

    // Where: the probe played burst frame 0 at transport frame
    // windowFrame + burst start; the file's frame 0 is the take's start.
    const double played = static_cast<double>(windowFrame) + kBurstStart * kSampleRate;
    const double expectedOnset = played - startBeat * kFramesPerBeat;
    EXPECT_NEAR(static_cast<double>(onset), expectedOnset, 2.0 * kPeriod)
        << "take from beat " << startBeat << ", probe window at transport frame " << windowFrame;
    std::printf("burst at file frame %lld, played at transport frame %.0f, take from beat %.6f\n",
                static_cast<long long>(onset), played, startBeat);
}

} // namespace
