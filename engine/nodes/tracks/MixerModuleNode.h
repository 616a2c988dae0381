// The node of a mixer module (a channel strip), and of a track's mixer.
//
//   in 0 --> mixer (volume, pan[, crossfade mode]) --+--> VU meter
//                                                   +--> mute --> output delay --> out 0
//                                                   |      '--------------------> out 1
//   mute value --+                                  '--> every send (post-fader tap)
//   solo switch -+--> mute expression ------------------> mute inport 1, out 2
//   solo-in-place+
//
// The mute expression is "!b&(a|c)" over a = the mute value, b = solo and
// c = muted by solo in place: a soloed channel is never muted. A track
// mixer builds "(!b|d)&(a|c)" once the document's solo-as-cue switch (d) is
// given (setSoloAsCueSource): with solo as cue, solo no longer protects.
//
// The sends (child container 0, owned) read the mixer's input (pre-fader
// tap), the mixer processor's output (post-fader tap) and the mute value
// node's outport (not the mute decision). The owner tells the node each
// block whether its input carries signal (setHasSignal); without signal
// the volume and pan nodes are deactivated and not run, and the node has no
// callback unless the meter, the output delay, a value node or a send
// still wants one.
//
// The value nodes and the VU meter node are made from the module's atoms
// while the node is built and owned here (NodeEmbedder: one disposed on its
// own is let go of); deleted with the node, their objects forget them
// (unless the objects went first). A module without a VU meter works
// without one.
//
// Threads: construction, initialize, buildMuteExpression, setSoloAsCueSource,
// attachSettingsNode and destruction on the model thread; the rest on the
// audio thread.
#pragma once

#include "engine/nodes/routing/SourceNodes.h"
#include "engine/nodes/tracks/MixerModuleMessages.h"

#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeChildContainer.h"
#include "engine/processors/BoolAttributeProcessor.h"
#include "engine/processors/BoolExpressionProcessor.h"
#include "engine/processors/MixerModuleProcessor.h"
#include "engine/processors/MuteProcessor.h"
#include "engine/processors/PdcDelayProcessors.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>

namespace zrv::core {

class MixerModule;
class SendModuleNode;
class TrackMixerModule;
class VuMeterNode;

class alignas(64) MixerModuleNode : public ComponentNodeWithChildren, public engine::NodeEmbedder {
public:
    // withCrossfadeMode: the mixer processor has inport 3 (a track mixer).
    explicit MixerModuleNode(MixerModule& module, bool withCrossfadeMode = false);
    ~MixerModuleNode() override;

    // 0: after the output delay; 1: after the mute (post-fader); 2: the mute
    // decision (null until the expression exists); others none.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // 0 only: the signal, for the mixer processor and every send.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Container 0 only; another is a broken contract (an assertion naming
    // the index).
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    // The VU meter's levels zeroed and a silent record written.
    void resetMeters() noexcept VANTOR_NONBLOCKING;
    // Whether the channel's input carries signal; the owner calls it each
    // block.
    void setHasSignal(bool value) noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* getMuteNode() const noexcept VANTOR_NONBLOCKING { return mMuteNode; }
    // The plain expression "!b&(a|c)", replacing any previous one. Model
    // thread.
    virtual void buildMuteExpression();

    // One block (the process callback).
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- state, for the owner and tests -------------------------------------
    bool hasSignal() const noexcept VANTOR_NONBLOCKING { return mHasSignal; }
    engine::Outport* input() const noexcept VANTOR_NONBLOCKING { return mInput; }
    const NodeChildContainerBase& sends() const noexcept VANTOR_NONBLOCKING { return mSends; }
    SendModuleNode* sendAt(uint32_t index) const noexcept VANTOR_NONBLOCKING;
    engine::EngineNode* volumeNode() const noexcept VANTOR_NONBLOCKING { return mVolume; }
    engine::EngineNode* panNode() const noexcept VANTOR_NONBLOCKING { return mPan; }
    VuMeterNode* vuMeterNode() const noexcept VANTOR_NONBLOCKING { return mVuMeter; }
    const engine::MixerModuleProcessor& mixerProcessor() const noexcept VANTOR_NONBLOCKING { return *mMixer; }
    const engine::MuteProcessor& muteProcessor() const noexcept VANTOR_NONBLOCKING { return *mMute; }
    const engine::FixedDelayProcessor& outputDelay() const noexcept VANTOR_NONBLOCKING { return *mOutputDelay; }
    const engine::BoolExpressionProcessor* muteExpression() const noexcept VANTOR_NONBLOCKING
    {
        return mExpression.get();
    }

protected:
    // After connectInport(0) stored the input; default nothing.
    virtual void inputChanged() noexcept VANTOR_NONBLOCKING;
    // The parts of getProcessCallback and process shared with the kinds.
    bool sendsWantCallback() const noexcept VANTOR_NONBLOCKING;
    bool ownPartsWantCallback() const noexcept VANTOR_NONBLOCKING;
    // Makes the expression over the given text and inports, connects a, b
    // and c and the mute processor to it. Model thread.
    void makeExpression(uint32_t inputs, const char* text);
    engine::BoolExpressionProcessor* expression() const noexcept VANTOR_NONBLOCKING { return mExpression.get(); }
    void setExtraProcessor(std::unique_ptr<engine::Processable> extra) noexcept { mExtra = std::move(extra); }
    engine::Outport* mixerOutport() const noexcept VANTOR_NONBLOCKING { return mMixer->getOutport(0); }
    engine::MixerModuleProcessor& mixer() noexcept VANTOR_NONBLOCKING { return *mMixer; }

private:
    void connectSend(SendModuleNode& send) noexcept VANTOR_NONBLOCKING;

    MixerModule& mModule;
    std::unique_ptr<engine::MixerModuleProcessor> mMixer;
    std::unique_ptr<engine::MuteProcessor> mMute;
    std::unique_ptr<engine::BoolAttributeProcessor> mSolo;
    std::unique_ptr<engine::BoolAttributeProcessor> mSoloInPlace;
    std::unique_ptr<engine::BoolExpressionProcessor> mExpression;
    std::unique_ptr<engine::Processable> mExtra;
    engine::EngineNode* mVolume = nullptr;
    engine::EngineNode* mPan = nullptr;
    engine::EngineNode* mMuteNode = nullptr;
    VuMeterNode* mVuMeter = nullptr;
    std::unique_ptr<engine::FixedDelayProcessor> mOutputDelay;
    engine::Outport* mInput = nullptr;
    OwnedNodeChildContainerBase mSends;
    bool mHasSignal = false;
};

class TrackMixerModuleNode;

// What reads a track mixer's mute value (a nested chain's mixer): the track
// mixer links it (follow) and tells it when that value is disposed or the
// track mixer goes, so that it never reads a freed port. Audio thread.
class TrackMuteFollower {
public:
    // The track mixer's mute value outport now; null when it or the track
    // mixer is gone.
    virtual void trackMuteChanged(engine::Outport* mute) noexcept VANTOR_NONBLOCKING = 0;

    TrackMixerModuleNode* followedTrack() const noexcept VANTOR_NONBLOCKING { return mFollowed; }

protected:
    virtual ~TrackMuteFollower() = default;

private:
    friend class TrackMixerModuleNode;
    TrackMuteFollower* mNextFollower = nullptr;
    TrackMixerModuleNode* mFollowed = nullptr;
};

// A track's mixer: the crossfade mode node feeds the mixer's inport 3, and
// the mute expression waits for the document's solo-as-cue switch. Its
// mute decision is what a send source that mutes from this track asks.
class alignas(64) TrackMixerModuleNode final : public MixerModuleNode, public TrackMuteState {
public:
    // The crossfade mode value's new node (one object, null for none): the
    // model replaced the atom. The node it replaces, when still here (its
    // object was moved, not deleted), is let go of and stays its object's;
    // a new node that another track's mixer holds (its atom moved here) is
    // let go of there first.
    static constexpr int32_t kCrossfadeModeMessage = 3;

    explicit TrackMixerModuleNode(TrackMixerModule& module);
    ~TrackMixerModuleNode() override;

    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Checks only has signal, the VU meter, the output delay and the sends.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void attachSettingsNode() override;
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;
    // Nothing: the expression comes with setSoloAsCueSource.
    void buildMuteExpression() override;

    // The document's solo-as-cue switch (a processor whose outport 0 carries
    // it), or null for the plain expression. Model thread.
    void setSoloAsCueSource(engine::Processable* source);

    // The first value of the mute decision's block.
    bool isMuteResultSet() const noexcept VANTOR_NONBLOCKING override;

    // The crossfade mode node, then the mixer's step.
    void processTrack(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::EngineNode* crossfadeModeNode() const noexcept VANTOR_NONBLOCKING { return mCrossfadeMode; }

    // Links a follower (leaving the track it followed) and tells it the
    // mute value; unfollow unlinks it (not linked: nothing).
    void follow(TrackMuteFollower& follower) noexcept VANTOR_NONBLOCKING;
    void unfollow(TrackMuteFollower& follower) noexcept VANTOR_NONBLOCKING;
    // Tells every follower the track mixer is gone and unlinks them.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

private:
    void takeCrossfadeMode(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING;
    void tellFollowers(engine::Outport* mute) noexcept VANTOR_NONBLOCKING;
    void releaseFollowers() noexcept VANTOR_NONBLOCKING;

    TrackMixerModule& mTrackModule;
    engine::EngineNode* mCrossfadeMode = nullptr;
    TrackMuteFollower* mFollowers = nullptr;
};

} // namespace zrv::core
