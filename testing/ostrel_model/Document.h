// The engine class of ostrel_test.document: the engine's own edits of the
// lists and targets that the user interface cannot change, and the holders
// for the tests.
#pragma once

#include "Recording.h"
#include "Track.h"
#include "ostrel_test/DocumentBase.h"

namespace ostrel::test_schema {

class Document final : public Recording<DocumentBase> {
public:
    void insertMarkedTrack(Track* track, uint64_t index) { mMarkedTracks.insertItem(track, index); }
    void removeMarkedTrack(uint64_t index) { mMarkedTracks.removeItemAt(index, false); }
    void insertSharedTrack(Track* track, uint64_t index) { mSharedTracks.insertItem(track, index); }
    void setTemplateTrack(Track* track) { mTemplateTrack.replaceTarget(track); }
    void setMaster(Track* track) { mMaster.replaceTarget(track); }

    core::OneToManyRelationship& tracks() { return mTracks; }
    core::OneToManyRelationship& markedTracks() { return mMarkedTracks; }
    core::OneToManyRelationship& sharedTracks() { return mSharedTracks; }
};

} // namespace ostrel::test_schema
