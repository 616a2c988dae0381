// The engine class of clip_event: the launch settings of a clip. A change
// of follow action, follow-action delay, launch quantization, use of the
// loop start as quantization reference or launch mode posts message 4, 5,
// 6, 7 or 10 (enumerations as their value ids, 0 for none). Model thread.
#pragma once

#include "engine/nodes/events/ClipEventNodes.h"

#include "zorva_core/ClipEventBase.h"

namespace zrv::core {

class ClipEvent : public ClipEventBase {
public:
    // Each stores the value when it differs, then posts it.
    void applyFollowAction(::zrv::core::FollowAction* value) override;
    void applyUseLoopStartAsQuantizationReference(bool value) override;
    void applyFollowActionDelay(double value) override;
    void applyLaunchMode(::zrv::core::LaunchMode* value) override;
    void applyLaunchQuantization(::zrv::core::LaunchQuantization* value) override;

    // The current settings, as the clip's node starts from them.
    ClipSettings clipSettings() const;
};

} // namespace zrv::core
