// The pools hand records through lock-free queues; the surplus counters
// decide, when a record comes back, whether the pool still wants it: a
// release first takes one unit of surplus (decrement) and, when there was
// none, queues the record and puts the unit back.
#include "engine/media/timestretch/ElastiqueStretch.h"

#include "engine/media/SampleStream.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "base/core/threads/FloatMode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zrv::core {
namespace {

std::atomic<ElastiqueInstanceCache*> gCache{nullptr};

} // namespace

// ------------------------------------------------------------------- pool

ElastiqueInstancePool::ElastiqueInstancePool(int32_t mode, TimeStretchHost& host) : mMode(mode), mHost(host) {}

ElastiqueInstancePool::~ElastiqueInstancePool()
{
    for (base::core::ConcurrentQueue* queue : {&mMonoQueue, &mStereoQueue})
        while (void* item = queue->pop())
            destroy(static_cast<PooledElastiqueInstance*>(item));
}

// mPairCount is the number of pairs the pool is meant to own, not the number queued. Going from 1
// track to 3 moves it from 3 to 9 and creates six pairs; going back destroys a queued record or
// counts a surplus six times per kind.
void ElastiqueInstancePool::setTrackCount(int32_t tracks)
{
    const int64_t wanted = int64_t{kPairsPerTrack} * std::max(tracks, 0);
    for (int64_t d = wanted - mPairCount; d > 0; --d) {
        // Growth goes through giveBack: if an earlier shrink left a surplus, the new instance is
        // destroyed and cancels one unit, so the one still out with a worker can be queued on
        // return.
        giveBack(createInstance(1), mMonoQueue, mMonoSurplus);
        giveBack(createInstance(2), mStereoQueue, mStereoSurplus);
        ++mPairCount;
    }
    for (int64_t d = mPairCount - wanted; d > 0; --d) {
        shrinkOne(mMonoQueue, mMonoSurplus);
        shrinkOne(mStereoQueue, mStereoSurplus);
        --mPairCount;
    }
}

// With one record queued and two units to shrink, the first call destroys that record and the
// second raises the surplus to 1, which a later giveBack settles.
void ElastiqueInstancePool::shrinkOne(base::core::ConcurrentQueue& queue, std::atomic<int32_t>& surplus)
{
    if (void* item = queue.pop())
        destroy(static_cast<PooledElastiqueInstance*>(item));
    else
        surplus.fetch_add(1, std::memory_order_acq_rel);
}

PooledElastiqueInstance* ElastiqueInstancePool::acquire(int32_t channelCount)
{
    base::core::ConcurrentQueue& queue = channelCount == 2 ? mStereoQueue : mMonoQueue;
    if (void* item = queue.popRealtime())
        return static_cast<PooledElastiqueInstance*>(item);
    // A record made here isn't counted in mPairCount, yet on release it is queued like the rest
    // unless a surplus claims it.
    return createInstance(channelCount);
}

void ElastiqueInstancePool::release(PooledElastiqueInstance* pooled)
{
    if (pooled == nullptr)
        return;
    if (pooled->channelCount == 2)
        giveBack(pooled, mStereoQueue, mStereoSurplus);
    else if (pooled->channelCount == 1)
        giveBack(pooled, mMonoQueue, mMonoSurplus);
    else
        destroy(pooled); // neither queue takes it: made for an odd channel count on an empty queue
}

void ElastiqueInstancePool::giveBack(PooledElastiqueInstance* pooled, base::core::ConcurrentQueue& queue,
                                     std::atomic<int32_t>& surplus)
{
    // fetch_sub returns the value before the subtraction: a surplus of 1 yields 1, drops to 0 and
    // the record is destroyed; a surplus of 0 yields 0 and the unit is put back below. Testing and
    // taking in one atomic step keeps two releases from spending the same unit.
    if (surplus.fetch_sub(1, std::memory_order_acq_rel) > 0) {
        destroy(pooled);
        return;
    }
    surplus.fetch_add(1, std::memory_order_acq_rel);
    if (!queue.push(pooled))
        destroy(pooled); // a full queue: 4096 records out of one pool's kind
}

PooledElastiqueInstance* ElastiqueInstancePool::create(int32_t mode, int32_t channelCount, TimeStretchHost& host)
{
    auto* pooled = new PooledElastiqueInstance{nullptr, channelCount, mode, 0};
    const auto rate = static_cast<float>(host.sampleRate());
    pooled->createResult = CElastiqueProV3If::createInstance(pooled->instance, host.blockSize(), channelCount, rate,
                                                             mode, kMinimumStretchFactor);
    if (pooled->instance != nullptr)
        pooled->instance->setUp(nullptr);
    return pooled;
}

void ElastiqueInstancePool::destroy(PooledElastiqueInstance* pooled) noexcept
{
    if (pooled == nullptr)
        return;
    CElastiqueProV3If::destroyInstance(pooled->instance);
    delete pooled;
}

// ------------------------------------------------------------------ cache

ElastiqueInstanceCache::ElastiqueInstanceCache(TimeStretchHost& host)
    : mStandard(platform::elastique::kKitModeStandard, host),
      mPro(platform::elastique::kKitModePro, host),
      mEco(platform::elastique::kKitModeEco, host),
      mSolo(platform::elastique::kKitModeSolo, host)
{
    // The pools are built before this body runs, and the release store pairs with the acquire load
    // in current, so a thread that sees the pointer also sees finished pools.
    gCache.store(this, std::memory_order_release);
}

ElastiqueInstanceCache::~ElastiqueInstanceCache()
{
    ElastiqueInstanceCache* self = this;
    // Clears the pointer only if it still names this cache; self is a local copy because a failed
    // exchange overwrites it.
    gCache.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    for (ElastiqueInstancePool* pool : {&mStandard, &mPro, &mEco, &mSolo})
        pool->setTrackCount(0);
}

ElastiqueInstanceCache* ElastiqueInstanceCache::current() noexcept { return gCache.load(std::memory_order_acquire); }

ElastiqueInstancePool* ElastiqueInstanceCache::poolOfMode(int32_t mode) noexcept
{
    switch (mode) {
    case platform::elastique::kKitModePro: return &mPro;
    case platform::elastique::kKitModeStandard: return &mStandard;
    case platform::elastique::kKitModeEco: return &mEco;
    case platform::elastique::kKitModeSolo: return &mSolo;
    default: return nullptr;
    }
}

// ----------------------------------------------------------------- worker

ElastiqueTimeStretchEngine::ElastiqueTimeStretchEngine(int32_t mode, int32_t channelCount, int32_t sourceSampleRate,
                                                       int32_t engineSampleRate, int32_t elastiqueSetting)
    : TimeStretchWorker(channelCount, sourceSampleRate, engineSampleRate)
{
    // The reference is held before acquire and dropped only after the destructor body has run, so
    // the pool outlives the loan.
    mCache.reset(ElastiqueInstanceCache::current());
    ElastiqueInstancePool* pool = mCache ? mCache->poolOfMode(mode) : nullptr;
    mPooled = pool != nullptr ? pool->acquire(channelCount)
                              : ElastiqueInstancePool::create(mode, channelCount, currentEngineHost());
    mInstance = mPooled->instance;
    if (mInstance == nullptr) {
        const std::string line = "Time-stretch instance could not be created (error " +
                                 std::to_string(mPooled->createResult) + "): the clip plays silence";
        base::core::report(base::core::String(line.c_str()));
        return;
    }
    // A pooled instance may still carry the state of an earlier worker.
    mInstance->reset();
    mInstance->setIntegerSetting(elastiqueSetting);
}

ElastiqueTimeStretchEngine::~ElastiqueTimeStretchEngine()
{
    ElastiqueInstancePool* pool = mCache ? mCache->poolOfMode(mPooled->mode) : nullptr;
    if (pool != nullptr)
        pool->release(mPooled);
    else
        ElastiqueInstancePool::destroy(mPooled);
}

// Stretch is output frames per input frame, 2^32 / rate: a rate of 2.0 in 32.32 gives 0.5. Once
// the input position is above 0, the rate is first bent to pull the kit's consumption back toward
// the timeline.
ElastiqueTimeStretchEngine::KitSettings
ElastiqueTimeStretchEngine::settingsFor(int64_t rate, float pitchRatio, float formantSemitones, int32_t framesConsumed,
                                        int64_t inputPosition) noexcept VANTOR_NONBLOCKING
{
    double step = static_cast<double>(rate);
    double s;
    if (inputPosition > 0) {
        // Positive when the kit has consumed more than the timeline asked for. The shift is done
        // unsigned so that a negative count stays defined.
        const int64_t drift =
            static_cast<int64_t>(static_cast<uint64_t>(int64_t{framesConsumed}) << 32) - inputPosition;
        const auto limit =
            static_cast<int64_t>((rate < 0 ? 0 - static_cast<uint64_t>(rate) : static_cast<uint64_t>(rate)) >> 1);
        // At rate 1.0 and 32 frames ahead, drift is 2^37 and the correction 2^22, 1/1024 of the
        // rate. The step shrinks and the stretch becomes 1024/1023, so the kit takes in slightly
        // less. The limit is half the rate either way.
        const int64_t correction = std::clamp<int64_t>(drift >> 15, -limit, limit);
        step = static_cast<double>(rate) - static_cast<double>(correction);
        s = step != 0.0 ? 1.0 / (step * 0x1p-32) : HUGE_VAL;
        s = std::max(s, 0.0);
    } else {
        s = step != 0.0 ? 1.0 / (step * 0x1p-32) : HUGE_VAL;
    }
    double e = std::exp2(-static_cast<double>(formantSemitones) / 12.0);
    // The negated test also sends NaN to 0.25. A formant shift of +12 semitones gives 0.5.
    if (!(e >= 0.25))
        e = 0.25;
    else if (e > 4.0)
        e = 4.0;
    double p = static_cast<double>(pitchRatio);
    if (!(p >= 0.25))
        p = 0.25;
    else if (p > 4.0)
        p = 4.0;
    // Keeps pitch times stretch at 0.125 or more, raising pitch first and stretch only once pitch
    // reaches 4. From p = 1, s = 0.1 gives p = 1.25, while s = 0.02 gives p = 4 and s = 0.03125.
    if (p * s < 0.125) {
        p = std::clamp(0.125 / s, 0.25, 4.0); // 0.125 / 0 is +inf: 4
        s = std::max(0.125 / p, s);
    }
    KitSettings settings;
    settings.pitch = static_cast<float>(p);
    settings.envelope = static_cast<float>(e);
    // Negated so that NaN counts as a standstill too. The infinite stretch of a zero step also
    // ends here, and the kit is sent a finite factor instead.
    settings.standstill = !(s <= static_cast<double>(kStandstillStretch));
    settings.stretch = settings.standstill ? kStandstillStretchSent : static_cast<float>(s);
    return settings;
}

void ElastiqueTimeStretchEngine::process(TimeStretchReader& source, StretchOutputWriter& out, int32_t frameCount,
                                         int64_t rate, float pitchRatio, float formantSemitones,
                                         int64_t) noexcept VANTOR_NONBLOCKING
{
    if (mInstance == nullptr) {
        out.writeSilence(std::max(frameCount, 0));
        return;
    }
    alignas(32) float left[kStretchBlockFrames];
    alignas(32) float right[kStretchBlockFrames];
    float* outputs[2] = {left, right};
    // 1200 frames run as 512, 512 and 176, with the drift measured anew before each.
    for (int32_t remaining = frameCount; remaining > 0;) {
        const int32_t n = std::min(remaining, kSubBlockFrames);
        const KitSettings settings =
            settingsFor(rate, pitchRatio, formantSemitones, mInstance->framesConsumed(), mInputPosition);
        mInstance->setStretchAndPitch(settings.stretch, &settings.pitch, 0);
        if (settings.standstill)
            mInstance->setStandstill(true, 0.0f);
        mInstance->setEnvelopeFactor(settings.envelope);
        // Asked after this sub-block's settings are handed over, since the input needed for n
        // output frames depends on the stretch.
        const int32_t needed = mInstance->framesNeeded(n);
        const float* inLeft = engine::SampleStream::zeroFrames();
        const float* inRight = inLeft;
        if (!source.read(needed, inLeft, inRight)) {
            // Keeps the timeline aligned; the frames are what the reader left (silence).
            source.skip(needed);
            if (inLeft == nullptr || inRight == nullptr)
                inLeft = inRight = engine::SampleStream::zeroFrames();
        }
        const float* inputs[2] = {inLeft, inRight};
        int32_t result;
        {
            base::core::ScopedAudioFloatMode floatMode;
            result = mInstance->process(inputs, needed, outputs);
        }
        // With a mono instance only left is an output channel, so it feeds both sides and the
        // unset right array is never read.
        if (result == platform::elastique::kKitOk)
            out.write(n, left, mPooled->channelCount >= 2 ? right : left);
        else
            out.writeSilence(n);
        // Advances by the timeline's rate, not by needed, and does so after a failed block too.
        // The gap to framesConsumed is the drift the next settingsFor call corrects.
        mInputPosition += int64_t{n} * rate;
        remaining -= n;
    }
}

} // namespace zrv::core
