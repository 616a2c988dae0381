/*
 * Ties one media item reference to the life of a model object, acquiring it from the playback path
 * once reading is complete and giving it back in the destructor.
 */
#include "engine/model/core/media/EngineAudioFileReference.h"

#include "engine/model/core/media/PlaybackPath.h"

#include "engine/media/MediaItem.h"

namespace zrv::core {

EngineAudioFileReference::~EngineAudioFileReference()
{
    if (mReferrer != nullptr)
        mReferrer->destroy();
}

void EngineAudioFileReference::onReadComplete(ostrel::core::ReadOptions* options)
{
    EngineAudioFileReferenceBase::onReadComplete(options);
    replaceReferrer(mReferrer, acquirePlaybackPath(getLocalPlaybackPath(), "EngineAudioFileReference"));
}

engine::SampleMediaItem* EngineAudioFileReference::getMediaItem() const noexcept
{
    // An item of another kind also gives null.
    return mReferrer != nullptr ? dynamic_cast<engine::SampleMediaItem*>(mReferrer->getItem()) : nullptr;
}

} // namespace zrv::core
