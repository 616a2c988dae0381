// The transport node's test rig: the node built from settings, doubles of
// the nodes it reads (tempo and crossfade streams, time-signature source,
// groove, MIDI clock slave, Link session, loop region, position record),
// an engine record and a document record, the pools of the argument packs,
// a node manager whose queue the rig drains into the reports it keeps, and
// the root node's per-block order of the transport's steps.
//
// Everything runs on the test's thread, which stands for the model thread
// and, inside block, the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace transport_rig {

using zrv::core::TransportNode;

inline constexpr int64_t kBeat = int64_t{1} << 32;

// A value node: one constant value, or one value per sample.
class FakeValueStream final : public zrv::core::TransportValueStream {
public:
    FakeValueStream() : mBuffer(engine::AudioBuffer::create(TransportNode::kMaxFrames, 1)) { setConstant(0.0f); }

    void setConstant(float value) { engine::AudioBuffer::setConstantFrame(*mBuffer, &value); }
    void setPerSample(const std::vector<float>& values)
    {
        mBuffer->mode = 1;
        for (size_t i = 0; i < values.size() && i < TransportNode::kMaxFrames; ++i)
            mBuffer->samples()[i] = values[i];
    }
    void processValue(engine::BlockTimeInfo&) noexcept override { ++runs; }
    const engine::AudioBuffer* valueBuffer() const noexcept override { return absent ? nullptr : mBuffer.get(); }

    int runs = 0;
    bool absent = false;

private:
    engine::AudioBufferPtr mBuffer;
};

class FakeTimeSignature final : public zrv::core::TransportTimeSignatureSource {
public:
    FakeTimeSignature() : mEvents(engine::EventBufferBase::createForType(28, 8)) {}

    void processTimeSignature(engine::BlockTimeInfo&) noexcept override { ++runs; }
    engine::TimeSignatureEntry currentTimeSignature() const noexcept override { return current; }
    const engine::EventBufferBase* timeSignatureEvents() const noexcept override { return mEvents.get(); }
    void addEvent(int32_t sample, const engine::TimeSignatureEntry& entry)
    {
        const engine::TimeSignatureEvent event{sample << 8, 0, entry};
        mEvents->append(&event, sizeof(event));
    }
    void clearEvents() { mEvents->clear(); }

    engine::TimeSignatureEntry current;
    int runs = 0;

private:
    std::unique_ptr<engine::EventBufferBase> mEvents;
};

class FakeGroove final : public zrv::core::TransportGrooveSource {
public:
    void processGrooveValues(engine::BlockTimeInfo&) noexcept override { ++runs; }
    zrv::core::GrooveValues grooveValues() const noexcept override { return values; }

    zrv::core::GrooveValues values;
    int runs = 0;
};

class FakeSlave final : public zrv::core::TransportClockSlave {
public:
    bool isSlaveEnabled() const noexcept override { return enabled; }
    void processSlave(engine::BlockTimeInfo&) noexcept override { ++runs; }
    const double* slaveTempo() const noexcept override { return tempo.data(); }
    bool takeSongPosition(double& quarterNotes) noexcept override
    {
        if (!songPositionReceived)
            return false;
        songPositionReceived = false;
        quarterNotes = songPosition;
        return true;
    }
    int32_t slavePlayState() const noexcept override { return playState; }
    double clockTempo() const noexcept override { return tempo.empty() ? 0.0 : tempo[0]; }

    bool enabled = true;
    std::vector<double> tempo = std::vector<double>(TransportNode::kMaxFrames, 125.0);
    bool songPositionReceived = false;
    double songPosition = 0.0;
    int32_t playState = 0;
    int runs = 0;
};

class FakeLink final : public zrv::core::TransportLinkSession {
public:
    // Per sample: beat + i x step; the tempo that step means at rate.
    void sync(int64_t beat, int64_t step)
    {
        for (int32_t i = 0; i <= TransportNode::kMaxFrames; ++i)
            positions[static_cast<size_t>(i)] = beat + i * step;
    }
    void syncTransportToLink(const engine::BlockTimeInfo&, int32_t, const engine::TimeSignatureEntry&) noexcept override
    {
        ++syncs;
    }
    bool isSessionEnabled() const noexcept override { return enabled; }
    const int64_t* linkPositions() const noexcept override { return positions.data(); }
    const double* linkTempo() const noexcept override { return tempo.data(); }
    double sessionTempo() const noexcept override { return session; }
    int32_t linkPlayState() const noexcept override { return playState; }
    void setLinkPlayState(int32_t state) noexcept override { playState = state; }

    bool enabled = true;
    std::vector<int64_t> positions = std::vector<int64_t>(TransportNode::kMaxFrames + 1, 0);
    std::vector<double> tempo = std::vector<double>(TransportNode::kMaxFrames, 120.0);
    double session = 120.0;
    int32_t playState = 0;
    int syncs = 0;
};

class FakeLoop final : public zrv::core::TransportLoopRegion {
public:
    bool isLoopOn() const noexcept override { return on; }
    int64_t loopStart() const noexcept override { return start; }
    int64_t loopLength() const noexcept override { return length; }

    bool on = true;
    int64_t start = 0;
    int64_t length = 0;
};

class FakeRecord final : public zrv::core::TransportPositionRecord {
public:
    double* positionRecord() const noexcept override { return record; }

    double* record = nullptr;
};

// The model side: the reports, in order.
class ReportOwner final : public engine::NodeOwner {
public:
    struct Report {
        int32_t kind;
        int64_t value; // the first slot's bits, -1 without a pack
    };
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        reports.push_back({kind, arguments != nullptr && arguments->getCount() > 0 ? arguments->getValue(0) : -1});
    }
    std::vector<Report> reports;
};

struct RigOptions {
    double sampleRate = 48000.0;
    double tempo = 120.0; // of the tempo stream
    zrv::core::TransportNodeSettings settings;
    bool withTempo = true;
    bool withTimeSignature = true;
    bool withGroove = false;
    // A groove of the test's own (a groove node) in place of the fake.
    zrv::core::TransportGrooveSource* grooveSource = nullptr;
    // A time-signature source of the test's own (the value atom's node) in
    // place of the fake.
    zrv::core::TransportTimeSignatureSource* timeSignatureSource = nullptr;
    // The node manager of a node bench that exists already, in place of
    // the rig's own.
    bool useBenchManager = false;
    bool withSlave = false;
    bool withLink = false;
    bool withCrossfade = false;
};

class TransportRig {
public:
    explicit TransportRig(const RigOptions& options = {});
    ~TransportRig();

    // One engine block through the root node's order of the transport's
    // steps; answers the document record.
    engine::BlockTimeInfo& block(int32_t frames);
    // Blocks of `frames` until `total` samples have run (the last one
    // shorter); answers the number of blocks.
    int64_t run(int64_t total, int32_t frames);
    // The node message, as the node manager delivers it.
    void message(int32_t id, engine::ArgumentsPtr arguments = nullptr);
    void message(int32_t id, bool value) { message(id, engine::Arguments::makeBool(value)); }
    // The reports posted since the last call.
    std::vector<ReportOwner::Report> reports();

    TransportNode& node() { return *mNode; }
    engine::BlockTimeInfo& document() { return mDocument; }
    int64_t samplesRun() const { return mSamples; }

    FakeValueStream tempo;
    FakeValueStream crossfade;
    FakeTimeSignature timeSignature;
    FakeGroove groove;
    FakeSlave slave;
    FakeLink link;
    FakeLoop loop;
    FakeRecord record;
    int32_t latency = 0;

private:
    engine::NodeManager& manager();

    std::unique_ptr<engine::NodeManager> mManager;
    ReportOwner mOwner;
    std::unique_ptr<TransportNode> mNode;
    engine::BlockTimeInfo mEngine;
    engine::BlockTimeInfo mDocument;
    int64_t mSamples = 0;
};

// The 4/4, 6/8 (grid code 3, dotted) and 7/8 words, and a word of its
// fields.
uint32_t signatureWord(int32_t numerator, int32_t denominatorExponent, int32_t gridCode, bool dotted);
inline const uint32_t kFourFour = engine::TimeSignature::kDefault;
inline const uint32_t kSixEightDotted = signatureWord(6, 3, 3, true);
inline const uint32_t kSevenEight = signatureWord(7, 3, 4, false);

} // namespace transport_rig
