// The engine class of ostrel_test.track: it handles "solo" by noting it,
// adds clips as the engine does, and shows its holders to the tests.
#pragma once

#include "Clip.h"
#include "Recording.h"
#include "ostrel_test/TrackBase.h"

namespace ostrel::test_schema {

class Track final : public Recording<TrackBase> {
public:
    void solo(bool exclusive) override
    {
        testLog().push_back(describe(this) + (exclusive ? " solo exclusive" : " solo"));
    }
    void insertClip(Clip* clip, uint64_t index) { mClips.insertItem(clip, index); }

    core::OneToManyRelationship& devices() { return mDevices; }
    core::OneToManyRelationship& clips() { return mClips; }
};

} // namespace ostrel::test_schema
