// What the recording and rendering tests share: the senders caught at the
// client link's seam, an object manager of their own whose thread runs the
// writers' actions, a song clock that fills block-time records as a playing
// transport would (beats per sample fixed, a tick at every whole beat), a
// transport double that drives it, and rendering tasks built in code.
#pragma once

#include "engine/media/tests/SampleWriterSupport.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/BounceTransports.h"
#include "engine/model/tests/ModelTests.h"
#include "engine/model/tests/RecordingRecorder.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/FixedPoint.h"
#include "engine/io/audio/EngineStatics.h"
#include "engine/model/core/rendering/AudioRenderingSubTask.h"
#include "engine/model/core/rendering/BounceProgressCallback.h"
#include "engine/model/core/rendering/RenderingTask.h"
#include "zorva_core/AudioRenderingSubTaskClass.h"
#include "zorva_core/RenderingTaskClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/object/Boxed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bouncetest {

using base::core::SmartPtr;
using base::core::String;

inline modeltests::RecordingRecorder*& recorderSlot()
{
    static modeltests::RecordingRecorder* slot = nullptr;
    return slot;
}

// Senders recorded; actions run on a manager thread of the fixture's own.
class SenderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zrv::core_test::core();
        engine::initialiseEngineStatics(); // the silent ports
        recorderSlot() = &recorder;
        ostrel::core::setChangeRecorderLookup(
            [](ostrel::core::ModelObject*) -> ostrel::core::ChangeRecorder* { return recorderSlot(); });
        root = modeltests::makeAs<zrv::core::RenderingTask>(zrv::core_test::core()->getRenderingTaskClass());
        manager = SmartPtr<ostrel::core::DefaultObjectManager>(new ostrel::core::DefaultObjectManager());
        manager->setRootObject(root.get());
        manager->getThread()->start();
    }
    void TearDown() override
    {
        manager->shutdownAndWait();
        manager = nullptr;
        ostrel::core::setChangeRecorderLookup(nullptr);
        recorderSlot() = nullptr;
    }

    // Runs on the manager's thread after everything posted before.
    template <typename Work>
    void onModel(Work work)
    {
        struct Run final : ostrel::core::ObjectManagerAction {
            explicit Run(Work& w) : mWork(w) {}
            void execute(ostrel::core::ObjectManager*) override { mWork(); }
            Work& mWork;
        } action(work);
        manager->syncExec(action);
    }
    void drainActions()
    {
        onModel([] {});
    }

    // The invocations of the operation, as their boxed arguments.
    std::vector<std::vector<SmartPtr<base::core::Object>>> calls(int32_t operationId)
    {
        std::vector<std::vector<SmartPtr<base::core::Object>>> out;
        size_t at = 0;
        for (const std::string& entry : recorder.entries) {
            if (entry.rfind("call ", 0) != 0 && entry.rfind("sync ", 0) != 0)
                continue;
            if (entry.find("call " + std::to_string(operationId) + " ") == 0)
                out.push_back(recorder.allArguments[at]);
            ++at;
        }
        return out;
    }

    modeltests::RecordingRecorder recorder;
    SmartPtr<zrv::core::RenderingTask> root;
    SmartPtr<ostrel::core::DefaultObjectManager> manager;
};

inline std::string stringArg(const SmartPtr<base::core::Object>& o)
{
    return static_cast<base::core::Value<String>*>(o.get())->getValue().toStdString();
}
inline double numberArg(const SmartPtr<base::core::Object>& o)
{
    return dynamic_cast<base::core::Number&>(*o).doubleValue();
}

// 120 quarter notes a minute at 48 kHz: 1/24000 beat per sample, a tick at
// every whole beat.
class SongClock {
public:
    static constexpr int64_t kBeatsPerSample = engine::kOneBeat / 24000;
    static constexpr double kRate = 48000.0;

    SongClock() { mTicks.reserve(64); }

    bool playing = false;
    int64_t position = 0;

    // The record of the next block of frames; the clock moves on.
    engine::BlockTimeInfo& next(int32_t frames)
    {
        mPositions.resize(static_cast<size_t>(frames));
        mTicks.clear();
        for (int32_t j = 0; j < frames; ++j) {
            mPositions[static_cast<size_t>(j)] = position;
            if (playing) {
                const int64_t after = position + kBeatsPerSample;
                // A whole beat in [position, after).
                const int64_t beat = (position + engine::kOneBeat - 1) / engine::kOneBeat * engine::kOneBeat;
                if (beat < after) {
                    engine::BeatTick tick;
                    tick.position = beat;
                    tick.sampleTime = int64_t{j} << 32;
                    mTicks.push_back(tick);
                }
                position = after;
            }
        }
        mTime.frames = frames;
        mTime.sampleRate = kRate;
        mTime.sampleRateReciprocal = 1.0 / kRate;
        mTime.positions = mPositions.data();
        mTime.position = position;
        mTime.playing = playing ? 1 : 0;
        mTime.tickCount = static_cast<int32_t>(mTicks.size());
        mTime.beatTicks = mTicks.data();
        return mTime;
    }
    engine::BlockTimeInfo& time() { return mTime; }

private:
    engine::BlockTimeInfo mTime;
    std::vector<int64_t> mPositions;
    std::vector<engine::BeatTick> mTicks;
};

using FakeTransport = modeltests::SongTransport<SongClock>;

// A rendering task of the range with one audio sub-task per entry.
struct SubTaskSpec {
    std::string file;       // empty: streamed
    int32_t receiverId = 0; // non-zero: streamed
    int32_t errorMode = 0;
    int32_t latency = 0;
};

inline SmartPtr<zrv::core::RenderingTask> makeRenderingTask(double start, double end,
                                                            const std::vector<SubTaskSpec>& outputs)
{
    zrv::core::ZorvaCoreModule* m = zrv::core_test::core();
    auto task = modeltests::makeAs<zrv::core::RenderingTask>(m->getRenderingTaskClass());
    task->setStartBeatTimeRaw(start);
    task->setEndBeatTimeRaw(end);
    for (size_t i = 0; i < outputs.size(); ++i) {
        auto sub = modeltests::makeAs<zrv::core::AudioRenderingSubTask>(m->getAudioRenderingSubTaskClass());
        sub->setOutputFileRaw(String(outputs[i].file));
        sub->setStreamedDataReceiverIdRaw(outputs[i].receiverId);
        sub->setErrorSimulationModeRaw(outputs[i].errorMode);
        sub->setOutputLatencyRaw(outputs[i].latency);
        task->insertSubTask(sub.get(), i);
    }
    return task;
}

inline zrv::core::AudioRenderingSubTask* subTask(zrv::core::RenderingTask& task, uint64_t i)
{
    return dynamic_cast<zrv::core::AudioRenderingSubTask*>(task.getSubTask(i));
}

} // namespace bouncetest
