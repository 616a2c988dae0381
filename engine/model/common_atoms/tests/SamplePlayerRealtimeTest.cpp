// The sample player's blocks on the audio thread: notes in every mode, with
// loops, scrubbing, oversampling, releases, resource changes and
// deactivation, allocate, free, lock and block nothing once built.
#include "engine/model/common_atoms/tests/SamplePlayerRig.h"

#include "testing/realtime/RealtimeKit.h"

#include "engine/graph/NodeManager.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using sample_rig::PlayerRig;
using sample_rig::SampleFile;
using zrv::common_atoms::SamplePlayerProcessor;
using zrv::core::SingleSampleResourceData;
using P = SamplePlayerProcessor;

TEST(SamplePlayerRealtime, EveryKernelAndTheNoteWalkStayRealtimeSafe)
{
    SampleFile mono("ramp-mono.wav");
    SampleFile stereo("ramp-stereo.wav");
    std::vector<SmartPtr<SingleSampleResourceData>> data;
    for (const SampleFile* file : {&mono, &stereo}) {
        // Two files times three loop modes give six resources. Only those with mode 2 also play in
        // reverse, so forward and reverse are both covered.
        for (int32_t loop = 0; loop < 3; ++loop) {
            SmartPtr<SingleSampleResourceData> d = file->data();
            d->loopStart = 0.01;
            d->loopEnd = 0.02;
            d->loopCrossfadeLength = 0.2;
            d->loopMode = loop;
            d->reverse = loop == 2;
            data.push_back(d);
        }
    }
    // The log is declared outside the loop because the prime locations made inside hold a
    // reference to it.
    sample_rig::RecordingPrimeLocation::Log log;
    for (const bool oversampled : {false, true}) {
        zrv::common_atoms::SamplePlayerOptions options = sample_rig::seeded(7);
        options.makePrimeLocation = [&] { return new sample_rig::RecordingPrimeLocation(log); };
        PlayerRig rig(oversampled, options, 128);
        rig.set(P::JITTER, 0.3f);
        rig.set(P::GRAIN_LENGTH, 0.004f);
        rig.set(P::PITCH, 3.0f);
        // The scope opens after the rig is built and configured, so only the work below is
        // watched. It also closes before the rig is destroyed, since locals are destroyed in
        // reverse order.
        const realtime_kit::RealtimeScope scope("the sample player's blocks");
        int32_t block = 0;
        for (const SmartPtr<SingleSampleResourceData>& d : data) {
            rig.setResource(d.get());
            for (int32_t mode = 0; mode < 3; ++mode) {
                for (const bool scrub : {false, true}) {
                    rig.mode(mode);
                    rig.scrub(scrub);
                    rig.set(P::START_OFFSET, scrub ? 0.3f : 0.0f);
                    // The note's position moves through samples 0 to 63 from round to round. In
                    // every fifth round the event at sample 100 follows it in the same 128-sample
                    // block.
                    rig.note(block % 64, 60 + mode);
                    if (block % 5 == 4)
                        rig.note(100, 60, 0);
                    for (int32_t k = 0; k < 3; ++k) {
                        EXPECT_TRUE(rig.bench.run(*rig.player));
                        rig.bench.beginBlock();
                    }
                    ++block;
                }
            }
        }
        // A block must still run after the player is deactivated and its resource is gone, and
        // this happens inside the watched scope.
        rig.player->deactivate();
        rig.setResource(nullptr);
        EXPECT_TRUE(rig.bench.run(*rig.player));
        rig.bench.beginBlock();
    }
    EXPECT_GT(log.updates, 0);
}

// The engine's prime location on the audio thread only publishes and posts.
TEST(SamplePlayerRealtime, TheEnginesPrimeLocationPostsWithoutAllocating)
{
    if (realtime_kit::kUnderThreadSanitizer) // the model thread waits on mutexes
        GTEST_SKIP() << "the kit's lock entries hide the model thread's locks from ThreadSanitizer";
    // The pool has to exist before the audio thread posts its first message, because that thread
    // may not allocate.
    base::core::initPoolAllocator(); // the messages' packs, as the engine's start-up makes it
    SampleFile file("ramp-mono.wav");
    engine::NodeManager manager(nullptr);
    auto* location = zrv::common_atoms::ModelThreadPrimeLocation::create();
    std::thread audio([&] {
        const realtime_kit::RealtimeScope scope("the engine's prime location");
        for (int32_t round = 0; round < 4; ++round) {
            location->setStream(&file.stream());
            for (int32_t k = 0; k < 8; ++k) {
                // Each region starts 1,000 later than the one before and spans 48,000, and the
                // last argument alternates between 1 and 2, so successive updates differ.
                location->setRegion(true, k * 1000, k * 1000 + 48000, 0, 1 + k % 2);
                location->updateReferrer();
            }
            location->setStream(nullptr);
        }
    });
    // The posts are complete once the thread is joined. This thread then takes the model thread's
    // part and drains them, and since each round ends with a null stream, null is what remains.
    audio.join();
    manager.drainOnModelThread();
    EXPECT_EQ(location->mediaLocation()->getStream(), nullptr);
    // The audio thread called updateReferrer() 4 * 8 = 32 times before anything was drained, and
    // none of it may be dropped.
    EXPECT_EQ(location->getDroppedCount(), 0u);
    location->dispose();
    // Anything that dispose() leaves in the queue is run here, while the manager still exists.
    manager.drainOnModelThread();
}

} // namespace
