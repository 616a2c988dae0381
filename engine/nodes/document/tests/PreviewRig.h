// The preview tests' rig: a document made in code whose top-level group
// holds one track (and a master), with one user's settings holding file
// preview players; each player has a preview group (tracks from the track
// tests' rig) and a preview transport with a transport of its own. The root
// is built by the document root's rig and run in offline blocks.
//
// Declare the rig after the bench: its objects go before the bench.
#pragma once

#include "engine/nodes/document/PreviewNodes.h"
#include "engine/nodes/document/tests/DocumentRootRig.h"
#include "engine/nodes/sequencing/TransportNode.h"
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/model/core/PerUserEngineSettings.h"
#include "engine/model/core/track/FilePreviewPlayer.h"
#include "engine/model/core/track/PreviewTrackGroup.h"
#include "engine/model/core/track/PreviewTransport.h"
#include "engine/model/core/transport/Transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace preview_test {

using root_test::core;

// One player with its group, transport and tracks. The track rigs come
// last, so that they go first: a player dropped while the engine runs is
// destroyed, with its whole subtree, before its node, and no track may
// outlive it.
struct Player {
    Player(atom_bench::NodeBench& bench, int32_t tracks, bool shown)
        : player(bench.object<zrv::core::FilePreviewPlayer>(core()->getFilePreviewPlayerClass())),
          group(bench.object<zrv::core::PreviewTrackGroup>(core()->getPreviewTrackGroupClass())),
          previewTransport(bench.object<zrv::core::PreviewTransport>(core()->getPreviewTransportClass())),
          transport(bench.object<zrv::core::Transport>(core()->getTransportClass()))
    {
        for (int32_t i = 0; i < tracks; ++i)
            rigs.push_back(std::make_unique<track_rig::TrackRig>(bench));
        group->setActiveRaw(true);
        for (size_t i = 0; i < rigs.size(); ++i)
            group->insertOwnedMainTrack(rigs[i]->track.get(), i);
        transport->setIsPlayingRaw(true);
        transport->setPlaybackStartTimeRaw(8.0);
        previewTransport->setTransportRaw(transport.get());
        player->setIsShownRaw(shown);
        player->setPreviewTrackGroupRaw(group.get());
        player->setPreviewTransportRaw(previewTransport.get());
    }

    zrv::core::FilePreviewPlayerNode* node() const
    {
        return dynamic_cast<zrv::core::FilePreviewPlayerNode*>(player->getNode());
    }
    zrv::core::PreviewTransportNode* transportNode() const
    {
        return dynamic_cast<zrv::core::PreviewTransportNode*>(previewTransport->getNode());
    }
    zrv::core::TransportNode* ownTransport() const
    {
        return dynamic_cast<zrv::core::TransportNode*>(transport->getNode());
    }
    zrv::core::TrackNode* track(size_t i) const
    {
        return dynamic_cast<zrv::core::TrackNode*>(rigs[i]->track->getNode());
    }

    base::core::SmartPtr<zrv::core::FilePreviewPlayer> player;
    base::core::SmartPtr<zrv::core::PreviewTrackGroup> group;
    base::core::SmartPtr<zrv::core::PreviewTransport> previewTransport;
    base::core::SmartPtr<zrv::core::Transport> transport;
    std::vector<std::unique_ptr<track_rig::TrackRig>> rigs;
};

// The document (a track t and a master m in its top-level group, a stopped
// transport) and one user's settings in its container 4.
struct Previews {
    explicit Previews(atom_bench::NodeBench& nodeBench)
        : bench(nodeBench),
          master(bench),
          documentTrack(bench),
          rig(bench),
          top(bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass())),
          documentTransport(bench.object<zrv::core::Transport>(core()->getTransportClass())),
          settings(bench.object<zrv::core::PerUserEngineSettings>(core()->getPerUserEngineSettingsClass()))
    {
        top->setActiveRaw(true);
        top->setMasterTrackRaw(master.track.get());
        top->insertOwnedMainTrack(documentTrack.track.get(), 0);
        rig.document->setTrackGroupRaw(top.get());
        rig.document->setTransportRaw(documentTransport.get());
        rig.document->insertPerUserEngineSettings(settings.get(), 0);
    }
    // The players' reports reach them while they live.
    ~Previews() { bench.manager().drainOnModelThread(); }

    // A player made in code; added to the settings' list now (before the
    // build: only the list changes).
    Player& player(int32_t tracks, bool shown)
    {
        players.push_back(std::make_unique<Player>(bench, tracks, shown));
        settings->insertFilePreviewPlayer(players.back()->player.get(), settings->getFilePreviewPlayerCount());
        return *players.back();
    }
    zrv::core::ZorvaDocumentNode& build()
    {
        zrv::core::ZorvaDocumentNode& root = rig.build();
        rig.engine.setParallel(false); // list order
        return root;
    }
    zrv::core::PerUserEngineSettingsNode* settingsNode() const
    {
        return dynamic_cast<zrv::core::PerUserEngineSettingsNode*>(settings->getNode());
    }
    // The root's steps of its last block: "t" and "m" for the document's
    // tracks, "p<i>.<j>" for track j of player i, each with "@doc" or "@own"
    // for the time it ran on ("@?" for another).
    std::string steps() const
    {
        std::string text;
        for (const zrv::core::Step& step : rig.root->getSteps()) {
            if (!text.empty())
                text += ' ';
            text += name(step.node) + at(step.time);
        }
        return text;
    }

    atom_bench::NodeBench& bench;
    track_rig::TrackRig master;
    track_rig::TrackRig documentTrack;
    std::vector<std::unique_ptr<Player>> players;
    root_test::DocumentRoot rig;
    base::core::SmartPtr<zrv::core::TrackGroup> top;
    base::core::SmartPtr<zrv::core::Transport> documentTransport;
    base::core::SmartPtr<zrv::core::PerUserEngineSettings> settings;

private:
    std::string name(const engine::EngineNode* node) const
    {
        if (node == master.track->getNode())
            return "m";
        if (node == documentTrack.track->getNode())
            return "t";
        for (size_t i = 0; i < players.size(); ++i)
            for (size_t j = 0; j < players[i]->rigs.size(); ++j)
                if (node == players[i]->rigs[j]->track->getNode())
                    return "p" + std::to_string(i) + "." + std::to_string(j);
        return "?";
    }
    std::string at(const engine::BlockTimeInfo* time) const
    {
        if (time == &rig.root->documentTime())
            return "@doc";
        for (const auto& p : players)
            if (p->transportNode() != nullptr && time == &p->transportNode()->ownTime())
                return "@own";
        return "@?";
    }
};

} // namespace preview_test
