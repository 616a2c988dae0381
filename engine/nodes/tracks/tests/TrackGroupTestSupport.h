// What the track-group tests share: a stand-in for a track's node that logs
// what the group calls on it (blocks, buffer clearing, the recording step,
// parents' activation, document and settings attachment), and a project
// built from real model objects (a document, its top-level group with a
// master track, tracks and nested groups) whose tracks get stand-in nodes,
// or the real track node their class makes.
//
// A stand-in is made once its track sits in its group (its flags come from
// the model then) and becomes the track's node, so that the group's node
// takes it from the model as it would take a track's own node; the group's
// node owns it from then on.
#pragma once

#include "engine/nodes/tracks/TrackGroupNode.h"

#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackGroup.h"
#include "engine/model/core/track/ZorvaDocument.h"

#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace group_test {

inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// The calls on the stand-ins, in order: a kind letter and the node's name.
// Fixed room, so that logging neither allocates nor frees; what finds no
// room is counted.
class CallLog {
public:
    struct Entry {
        char kind;
        const char* name;
    };
    void add(char kind, const char* name) noexcept VANTOR_NONBLOCKING
    {
        if (mCount == mEntries.size()) {
            ++mLost;
            return;
        }
        mEntries[mCount++] = {kind, name};
    }
    void clear() noexcept
    {
        mCount = 0;
        mLost = 0;
    }
    // "name name ..." of the entries of the kind.
    std::string of(char kind) const
    {
        std::string text;
        for (size_t i = 0; i < mCount; ++i) {
            if (mEntries[i].kind != kind)
                continue;
            if (!text.empty())
                text += ' ';
            text += mEntries[i].name;
        }
        return text;
    }
    size_t count() const noexcept { return mCount; }
    size_t lost() const noexcept { return mLost; }

private:
    std::array<Entry, 4096> mEntries{};
    size_t mCount = 0;
    size_t mLost = 0;
};

// Kinds: 'p' block, 'c' clearAllBuffers, 'r' recording step, 'a'
// setParentsActive(true), 'i' setParentsActive(false), 'd' document, 's'
// settings.
class FakeTrackNode final : public zrv::core::TrackOrTrackGroupNode {
public:
    FakeTrackNode(zrv::core::Track& track, CallLog& log, const char* name)
        : TrackOrTrackGroupNode(track), mLog(log), mName(name), mOut0(256, 2), mOut1(256, 2)
    {
    }

    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mOut0 : (index == 1 ? &mOut1 : nullptr);
    }
    // Always a callback: what leaves a block is the group's doing.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&FakeTrackNode::process>(this);
    }
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING { mLog.add('p', mName); }
    void clearAllBuffers() noexcept VANTOR_NONBLOCKING override { mLog.add('c', mName); }
    void processRecording(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING override { mLog.add('r', mName); }
    void setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING override
    {
        TrackOrTrackGroupNode::setParentsActive(parentsActive);
        mLog.add(parentsActive ? 'a' : 'i', mName);
    }
    void attachToDocument(zrv::core::ZorvaDocumentNode* root) override
    {
        document = root;
        mLog.add('d', mName);
    }
    void attachSettingsNode() override
    {
        TrackOrTrackGroupNode::attachSettingsNode();
        mLog.add('s', mName);
    }

    const char* name() const noexcept { return mName; }
    zrv::core::ZorvaDocumentNode* document = nullptr;

private:
    CallLog& mLog;
    const char* mName;
    engine::AudioOutport mOut0;
    engine::AudioOutport mOut1;
};

// A document whose top-level group has a master track with a stand-in
// node (or no master track, when asked). Declare after the bench.
class Project {
public:
    explicit Project(atom_bench::NodeBench& bench, bool withMaster = true)
        : document(bench.object<zrv::core::ZorvaDocument>(core()->getZorvaDocumentClass())), mBench(bench)
    {
        auto group = newGroup(bench);
        document->setTrackGroupRaw(group.get());
        top = group.get();
        master = newMaster(*top, withMaster ? "master" : nullptr);
    }

    // A new group at the end of parent's main tracks, with a master track
    // of the given name (no master track for null).
    zrv::core::TrackGroup* group(zrv::core::TrackGroup& parent, const char* masterName = nullptr)
    {
        auto made = newGroup(mBench);
        parent.insertOwnedMainTrack(made.get(), parent.getOwnedMainTrackCount());
        newMaster(*made, masterName);
        return made.get();
    }
    // A new track at the end of the group's main (or effect) tracks, with a
    // stand-in node of the given name (for null, the track's own node, made
    // when the group's node takes its children).
    zrv::core::Track* track(zrv::core::TrackGroup& group, const char* name, bool effect = false)
    {
        auto made = newTrack(mBench);
        if (effect)
            group.insertOwnedEffectTrack(made.get(), group.getOwnedEffectTrackCount());
        else
            group.insertOwnedMainTrack(made.get(), group.getOwnedMainTrackCount());
        if (name != nullptr)
            made->setNode(new FakeTrackNode(*made, log, name));
        return made.get();
    }

    // New objects switched on, as their defaults are (objects made in code
    // start zeroed).
    static base::core::SmartPtr<zrv::core::TrackGroup> newGroup(atom_bench::NodeBench& bench)
    {
        auto made = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass());
        made->setActiveRaw(true);
        return made;
    }
    static base::core::SmartPtr<zrv::core::Track> newTrack(atom_bench::NodeBench& bench)
    {
        auto made = bench.object<zrv::core::Track>(core()->getTrackClass());
        made->setActiveRaw(true);
        return made;
    }

    // The top-level group's node built as the root node builds it: made,
    // attached to the document, adopted, its subtree built, then the
    // settings of the whole subtree.
    zrv::core::TrackGroupNode& build()
    {
        auto* node = dynamic_cast<zrv::core::TrackGroupNode*>(top->provideNode());
        EXPECT_NE(node, nullptr);
        node->attachToDocument(root());
        mBench.module().adopt(*node);
        node->buildChildren(false);
        node->attachSettingsNode();
        node->refreshProcessCallback();
        return *node;
    }
    // The root node the groups pass down; never dereferenced.
    zrv::core::ZorvaDocumentNode* root() { return reinterpret_cast<zrv::core::ZorvaDocumentNode*>(&mRootStandIn); }

    static FakeTrackNode* fake(zrv::core::Track* track)
    {
        return track != nullptr ? dynamic_cast<FakeTrackNode*>(track->getNode()) : nullptr;
    }
    static zrv::core::TrackGroupNode* node(zrv::core::TrackGroup* group)
    {
        return group != nullptr ? dynamic_cast<zrv::core::TrackGroupNode*>(group->getNode()) : nullptr;
    }
    // The stand-ins' names in the node's current step list.
    static std::string steps(const zrv::core::TrackGroupNode& node)
    {
        std::string text;
        for (const zrv::core::Step& step : node.getSteps()) {
            if (!text.empty())
                text += ' ';
            auto* fakeNode = dynamic_cast<FakeTrackNode*>(step.node);
            text += fakeNode != nullptr ? fakeNode->name() : "?";
        }
        return text;
    }

    CallLog log;
    base::core::SmartPtr<zrv::core::ZorvaDocument> document;
    zrv::core::TrackGroup* top = nullptr;
    zrv::core::Track* master = nullptr;

private:
    zrv::core::Track* newMaster(zrv::core::TrackGroup& group, const char* name)
    {
        if (name == nullptr)
            return nullptr;
        auto made = newTrack(mBench);
        group.setMasterTrackRaw(made.get());
        made->setNode(new FakeTrackNode(*made, log, name));
        return made.get();
    }

    atom_bench::NodeBench& mBench;
    alignas(64) char mRootStandIn = 0;
};

} // namespace group_test
