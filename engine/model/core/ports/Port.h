// The engine class of port: the model's description of one input or output
// of a component, and the engine port type code that the graph builds the
// engine port from (engine/graph/Ports.h lists the codes). The port bases,
// the per-display ports and the float-array port answer kNoPortType; the
// concrete port classes answer their own code. Model thread.
#pragma once

#include "engine/graph/Ports.h"

#include "zorva_core/PortBase.h"

#include <cstdint>

namespace zrv::core {

// The codes the model's ports answer besides the float audio ones (0-3).
inline constexpr uint32_t kDoubleAudioMonoPortType = 4;
inline constexpr uint32_t kTriggerPortType = 8;
inline constexpr uint32_t kDecimalPortType = 9;
inline constexpr uint32_t kMidiPortType = 11;
inline constexpr uint32_t kNotePortType = 12;
inline constexpr uint32_t kNoteTriggerPortType = 14;
inline constexpr uint32_t kIntegerPortType = 24;
inline constexpr uint32_t kBooleanPortType = 25;
inline constexpr uint32_t kBiquadPortType = 26;
inline constexpr uint32_t kSoundPortType = 27;

class Port : public PortBase {
public:
    // The engine port type code of this port. Default: kNoPortType.
    virtual uint32_t getEnginePortType() const noexcept;

    // The float audio code for a channel_count value id: parent (0) and
    // stereo (3) 1, scalar (1) and mono (2) 0, quad (4) 2, octa (6) 3, any
    // other (5.1 among them) kNoPortType.
    static uint32_t audioPortTypeFor(int32_t channelCountId) noexcept;

protected:
    // The float audio code of the owning component's channel_count setting.
    // A port outside a component with that setting, or whose component has
    // not set it, follows its parent as the unset setting does (parent, 1).
    uint32_t audioPortTypeOfOwner() const noexcept;
};

// A float audio port with as many channels as the owning component's
// channel_count setting gives.
template <typename Base>
class ChannelCountPort : public Base {
public:
    uint32_t getEnginePortType() const noexcept override { return this->audioPortTypeOfOwner(); }
};

// A concrete port whose code is fixed by its class.
template <typename Base, uint32_t Code>
class FixedTypePort : public Base {
public:
    uint32_t getEnginePortType() const noexcept override { return Code; }
};

} // namespace zrv::core
