// The engine class of engine_audio_file_reference: it holds one reference
// to the media item of its playback path, so that the file stays known to
// the media manager (and loaded) while the project refers to it.
//
// Once the object's initial state has arrived (onReadComplete) the path is
// split (PlaybackPath.h) and the item acquired; a different reference than
// the one held replaces it. An empty path holds none, and so does a path
// whose offset the split refuses (reported). The reference is given back
// when the object goes. Model thread.
#pragma once

#include "zorva_core/EngineAudioFileReferenceBase.h"

namespace engine {
class MediaItemReferrer;
class SampleMediaItem;
} // namespace engine

namespace zrv::core {

class EngineAudioFileReference : public EngineAudioFileReferenceBase {
public:
    EngineAudioFileReference() = default;
    ~EngineAudioFileReference() override;

    void onReadComplete(ostrel::core::ReadOptions* options) override;

    // Null while none is held.
    engine::MediaItemReferrer* getReferrer() const noexcept { return mReferrer; }
    engine::SampleMediaItem* getMediaItem() const noexcept;

private:
    engine::MediaItemReferrer* mReferrer = nullptr;
};

} // namespace zrv::core
