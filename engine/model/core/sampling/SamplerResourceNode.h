// What a sampler plays: the node of a sample resource (a single sample or a
// multisample) and the data object that node keeps for the sample players.
//
// A sample player asks its resource's data object which samples sound for a
// note (forEachSample) and reads the settings of each from the single-sample
// data it is given. Data objects are reference counted: a player that keeps
// one past the block holds a reference, and gives it back on the audio
// thread through ModelThreadRelease::releaseObject, never by dropping it
// there (the last reference frees).
//
// Threads: data objects and nodes change only on the audio thread, by node
// messages applied between blocks, so a player never sees a half-written
// data object; forEachSample runs on the audio thread, one caller at a time
// per resource (a multisample's selection keeps its round-robin state).
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "engine/graph/ComponentNodeWithChildren.h"

#include <cstdint>

namespace zrv::core {

class SingleSampleResourceData;

// One sample that sounds for a note: its data, the zone's crossfade weight,
// the zone's three parameters and the zone's index (0 for a single sample).
struct SoundingSample {
    SingleSampleResourceData* data;
    float gain;
    double parameter1;
    double parameter2;
    double parameter3;
    int32_t zoneIndex;
};

// The callback of forEachSample, without allocation: a context and a
// function taking it.
class SampleVisitor {
public:
    using Function = void (*)(void* context, const SoundingSample& sample) noexcept VANTOR_NONBLOCKING;

    SampleVisitor(void* context, Function function) noexcept : mContext(context), mFunction(function) {}
    void operator()(const SoundingSample& sample) const noexcept VANTOR_NONBLOCKING { mFunction(mContext, sample); }

private:
    void* mContext;
    Function mFunction;
};

class SamplerResourceData : public base::core::Object {
public:
    // Calls visit once for every sample that sounds for the note: key,
    // velocity and select 0-127; holdRoundRobin not 0 repeats the previous
    // round-robin choice. Audio thread.
    virtual void forEachSample(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                               const SampleVisitor& visit) noexcept VANTOR_NONBLOCKING = 0;

    // The same with any callable taking a SoundingSample; the callable is
    // consumed by the call.
    template <typename F>
    void forEachSample(int32_t key, int32_t velocity, int32_t select, int32_t holdRoundRobin,
                       F visit) noexcept VANTOR_NONBLOCKING
    {
        forEachSample(
            key, velocity, select, holdRoundRobin,
            SampleVisitor(&visit, [](void* context, const SoundingSample& sample) noexcept VANTOR_NONBLOCKING {
                (*static_cast<F*>(context))(sample);
            }));
    }
};

// The node of a sample resource. It is a node with children (so that the
// node manager plans the room of a multisample's zone container on the
// model thread), but it is never processed: its players read its data.
class SamplerResourceNode : public ComponentNodeWithChildren {
public:
    using ComponentNodeWithChildren::ComponentNodeWithChildren;

    // The node's data object; null before the node is initialised.
    virtual SamplerResourceData* getResourceData() const noexcept VANTOR_NONBLOCKING = 0;

    // Never processed by a parent: no callback of its own.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override { return {}; }
};

} // namespace zrv::core
