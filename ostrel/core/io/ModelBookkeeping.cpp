#include "ostrel/core/io/ModelBookkeeping.h"

#include "ostrel/core/objects/ModelObject.h"

#include <algorithm>

namespace ostrel::core {

using base::core::SmartPtr;

CloneInformation::CloneInformation() = default;
CloneInformation::~CloneInformation() = default;

void CloneInformation::recordClone(ModelObject* clone, ModelObject* source)
{
    mSourceByClone[clone] = source;
    mCloneBySource[source] = clone;
    mClones.emplace_back(clone);
}

ModelObject* CloneInformation::findSource(ModelObject* clone) const
{
    const auto it = mSourceByClone.find(clone);
    return it == mSourceByClone.end() ? nullptr : it->second;
}

ModelObject* CloneInformation::findClone(ModelObject* source) const
{
    const auto it = mCloneBySource.find(source);
    return it == mCloneBySource.end() ? nullptr : it->second;
}

// No room reserved ahead: a read of one object (a protocol message) takes no
// 32 KiB block, and a large read's list grows without the heap first merging
// every small block freed before (a few percent of a document's read).
ReadInfo::ReadInfo() = default;
ReadInfo::~ReadInfo() { giveBackAhead(); }

bool ReadInfo::isOpen(const ModelObject* object) const
{
    return std::find(mOpenObjects.begin(), mOpenObjects.end(), object) != mOpenObjects.end();
}

std::vector<SmartPtr<ModelObject>>& ReadInfo::itemRoom()
{
    // Depth -1: a list read outside any object.
    const auto level = static_cast<size_t>(mDepth + 1);
    while (mItemRooms.size() <= level)
        mItemRooms.push_back(std::make_unique<std::vector<SmartPtr<ModelObject>>>());
    return *mItemRooms[level];
}

WriteInfo::WriteInfo(ModelObject* root) : mRoot(root) { mWrittenObjects.reserve(4096); }
WriteInfo::~WriteInfo() = default;

void WriteInfo::resetWriteIds()
{
    for (ModelObject* object : mWrittenObjects)
        object->setWriteId(-1);
}

} // namespace ostrel::core
