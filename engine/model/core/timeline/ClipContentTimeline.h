// The engine class of clip_content_timeline: rows 1 to 3 of its node follow
// the absolute, additive and multiplicative automation timeline lists (an
// inserted timeline's node joins after the list insert, a removed one's
// leaves before it, clearing a list clears its row), and every applied
// shuffle (message 0, bool), accent (1, double) and time signature (4,
// int32) goes to the node. Without a node nothing is sent. Model thread.
#pragma once

#include "zorva_core/ClipContentTimelineBase.h"

namespace zrv::core {

class ClipContentTimelineNode;
class ClipCueMarkerTimelineNode;

class ClipContentTimeline : public ClipContentTimelineBase {
public:
    void insertAbsoluteAutomationTimeline(::zrv::core::AbsoluteClipAutomationTimeline* item, uint64_t index) override;
    void removeAbsoluteAutomationTimeline(::zrv::core::AbsoluteClipAutomationTimeline* item, uint64_t index,
                                          bool deleted) override;
    void removeAllAbsoluteAutomationTimelines() override;
    void insertAdditiveAutomationTimeline(::zrv::core::AdditiveClipAutomationTimeline* item, uint64_t index) override;
    void removeAdditiveAutomationTimeline(::zrv::core::AdditiveClipAutomationTimeline* item, uint64_t index,
                                          bool deleted) override;
    void removeAllAdditiveAutomationTimelines() override;
    void insertMultiplicativeAutomationTimeline(::zrv::core::MultiplicativeClipAutomationTimeline* item,
                                                uint64_t index) override;
    void removeMultiplicativeAutomationTimeline(::zrv::core::MultiplicativeClipAutomationTimeline* item, uint64_t index,
                                                bool deleted) override;
    void removeAllMultiplicativeAutomationTimelines() override;

    void applyShuffle(bool value) override;
    void applyAccent(double value) override;
    void applyTimeSignature(int32_t value) override;

    // The node of the cue marker timeline, made when it has none; null
    // without one.
    ClipCueMarkerTimelineNode* provideCueMarkerNode() const;
};

} // namespace zrv::core
