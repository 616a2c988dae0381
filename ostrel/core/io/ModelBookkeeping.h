// The bookkeeping of one deep copy, one read and one write of an object
// graph. Each belongs to one call on the model's thread.
#pragma once

#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Object.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace ostrel::core {

class PropertyDefinition;

// Which copy was made of which object during one clone. The copies are held
// by counted reference until the clone is over, so that a copy that nothing
// else holds (one reached through a weak relationship) cannot be freed and
// its address reused while the maps still name it.
class CloneInformation : public base::core::Object {
public:
    CloneInformation();
    ~CloneInformation() override;

    // Sets both entries; an existing entry is overwritten.
    virtual void recordClone(ModelObject* clone, ModelObject* source);

    // Null when the object is not a copy made here.
    ModelObject* findSource(ModelObject* clone) const;
    // Null when no copy of the object was made yet.
    ModelObject* findClone(ModelObject* source) const;

private:
    std::map<ModelObject*, ModelObject*> mSourceByClone;
    std::map<ModelObject*, ModelObject*> mCloneBySource;
    std::vector<base::core::SmartPtr<ModelObject>> mClones;
};

// The objects of one read: entry n - 1 is the object that back reference n
// names (null for an object of an unknown class that was skipped).
//
// An entry stays valid for the whole read, also when its object is dropped
// meanwhile (a kept fault, a skipped value, a value given twice): an object
// the read made in a block of the thread's open slab is listed without a
// counted reference, since it is parked, whole, when its last reference goes
// while the slab is open (ObjectSlab::park); every other object (from the
// heap, or not made by this read) is held by counted reference until the
// read is over. So a ReadInfo must go before the slab of its read closes.
class ReadInfo : public base::core::Object {
public:
    ReadInfo();
    ~ReadInfo() override;

    const std::vector<ModelObject*>& getReadObjects() const { return mReadObjects; }
    // Gives the object (or an empty entry) the next back-reference number.
    void addReadObject(ModelObject* object)
    {
        mReadObjects.push_back(object);
        if (object)
            mHeld.emplace_back(object);
    }
    // The same for an object just made by the read, known to no other
    // thread yet: one of a slab's block is only listed, another one is held
    // with a count that grows without the atomic step.
    void addNewReadObject(ModelObject* object)
    {
        mReadObjects.push_back(object);
        if (!object->mayKeepLastReference()) {
            object->incrementUnsharedRefCount();
            mHeld.push_back(base::core::SmartPtr<ModelObject>::adopt(object));
        }
    }
    // One counted reference to target, for a holder that the read stores it
    // in. A run of back references to one target (the devices of a track
    // naming the track they share) takes its counted references ahead, in
    // one atomic step: as many as the run before it had, and more in
    // batches when that was too few. The ones a run did not use are given
    // back when it ends. Until then the target's count is higher than its
    // holders'.
    ModelObject* takeCountedReference(ModelObject* target)
    {
        if (target != mAheadTarget) {
            giveBackAhead();
            mAheadTarget = target;
            takeAhead(mRunGuess);
        } else if (mAhead == 0) {
            takeAhead(kAheadBatch);
        }
        --mAhead;
        ++mRun;
        return target;
    }
    // Ends the current run: gives back the references taken ahead and not
    // handed out. The read calls it when it ends, also when it fails,
    // before it lets anything go.
    void giveBackAhead()
    {
        if (!mAheadTarget)
            return;
        if (mAhead != 0)
            mAheadTarget->decrementRefCountBy(mAhead);
        mRunGuess = std::clamp(mRun, 1, kLongestGuess);
        mAheadTarget = nullptr;
        mAhead = 0;
        mRun = 0;
    }
    // The object that back reference n names, or null when n names none.
    ModelObject* findReadObject(int32_t n) const
    {
        if (n < 1 || static_cast<uint64_t>(n) > mReadObjects.size())
            return nullptr;
        return mReadObjects[static_cast<size_t>(n) - 1];
    }
    // True while the object's own properties are being read.
    bool isOpen(const ModelObject* object) const;
    // Whether the result may hold an object that wants descendant
    // notifications: one read here that wanted them when its read completed,
    // or an object from outside the read taken into a container (its tree is
    // not known). Without one the read announces no attachments.
    bool mayAnnounce() const { return mMayAnnounce; }
    void noteReadComplete(const ModelObject* object)
    {
        if (!mMayAnnounce && object->wantsDescendantNotifications())
            mMayAnnounce = true;
    }
    void noteOutsideObjectContained() { mMayAnnounce = true; }
    // Room, empty, for the items of a list read in the object open at the
    // current depth: the list's reader empties it again before it returns.
    // Kept from object to object, so that lists allocate no room of their
    // own.
    std::vector<base::core::SmartPtr<ModelObject>>& itemRoom();

private:
    friend class ClassDefinition;

    void takeAhead(int32_t n)
    {
        mAheadTarget->incrementRefCountBy(n);
        mAhead = n;
    }

    std::vector<ModelObject*> mReadObjects;
    // The counted references of the entries that need them (see above).
    std::vector<base::core::SmartPtr<ModelObject>> mHeld;
    // One list per nesting depth: the properties that the object's read
    // passed over and has not met since (see ClassDefinition::readBody).
    std::vector<std::vector<PropertyDefinition*>> mPendingProperties;
    // The object being read at each nesting depth.
    std::vector<ModelObject*> mOpenObjects;
    // The objects read for a value that was skipped (each heads the tree of
    // its own that the value held); the read holds them.
    std::vector<ModelObject*> mSkippedObjects;
    // One per nesting depth, each in a block of its own, so that deeper
    // levels never move the room of a list still being read.
    std::vector<std::unique_ptr<std::vector<base::core::SmartPtr<ModelObject>>>> mItemRooms;
    // takeCountedReference's target of the current run, the counted
    // references taken ahead for it and not handed out yet, and the run's
    // length so far; the length of the run before, as the next one's guess.
    static constexpr int32_t kAheadBatch = 16;
    static constexpr int32_t kLongestGuess = 64;
    ModelObject* mAheadTarget = nullptr;
    int32_t mAhead = 0;
    int32_t mRun = 0;
    int32_t mRunGuess = 1;
    int32_t mDepth = -1;
    bool mMayAnnounce = false;
};

// The objects of one write, numbered 1, 2, 3 ... in write order.
class WriteInfo : public base::core::Object {
public:
    explicit WriteInfo(ModelObject* root);
    ~WriteInfo() override;

    ModelObject* getRoot() const { return mRoot; }
    // Gives the object the next write id and lists it.
    int32_t numberObject(ModelObject* object)
    {
        const int32_t id = mNextWriteId++;
        object->setWriteId(id);
        mWrittenObjects.push_back(object);
        return id;
    }
    const std::vector<ModelObject*>& getWrittenObjects() const { return mWrittenObjects; }
    // Gives every written object the write id -1 again.
    void resetWriteIds();

private:
    // Not owning: the write holds the objects.
    ModelObject* mRoot;
    int32_t mNextWriteId = 1;
    std::vector<ModelObject*> mWrittenObjects;
};

} // namespace ostrel::core
