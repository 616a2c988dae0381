// The engine class of single_sample_resource: one sample file with its
// playback settings. Every applied setting is stored when it changed and sent
// to the node (SingleSampleResourceNode.h gives the message table) on every
// apply; without a node nothing is sent.
//
// The playback path is the file's path, optionally followed by "?" and the
// byte offset of the RIFF form inside the file (PlaybackPath.h). A new path
// acquires a reference to the path's media item from the process's media
// manager and sends it as message 0; an empty path sends none, and the node
// lets go of the old one. A number that cannot be read is logged once per
// apply: a malformed one leaves the whole text as the path at offset 0, a
// negative or too large one acquires nothing. Model thread.
#pragma once

#include "zorva_core/SingleSampleResourceBase.h"

#include "base/core/text/String.h"

namespace engine {
class MediaItemReferrer;
} // namespace engine

namespace zrv::core {

class SingleSampleResource : public SingleSampleResourceBase {
public:
    engine::EngineNodePtr createNode() override;

    void applyLocalPlaybackPath(const ::base::core::String& value) override;
    void applyKeytrack(double value) override;
    void applyRootKey(int32_t value) override;
    void applyFineTune(double value) override;
    void applyGainDb(double value) override;
    void applySampleStart(double value) override;
    void applySampleEnd(double value) override;
    void applyLoopStart(double value) override;
    void applyLoopEnd(double value) override;
    void applyLoopCrossfadeLength(double value) override;
    void applyLoopMode(::zrv::core::LoopMode* value) override;
    void applyReverse(bool value) override;

    // A new reference to the media item that the playback path names, null
    // for none (the empty path, an offset that names no place). The
    // caller owns it.
    engine::MediaItemReferrer* acquireReferrer() const;
    // The loop mode's integer, 0 without one.
    int32_t loopModeValue() const;
};

} // namespace zrv::core
