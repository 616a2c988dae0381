// The messages between the Ableton Link component
// (zrv::core::AbletonLinkComponent, model thread) and its node
// (zrv::core::AbletonLinkComponentNode, audio thread), with their packs.
//
// Messages 3, 4 and 7 follow the model thread's own step on the session
// (platform/link/LinkSession.h): enabling, switching off, the start/stop
// switch; the node then only resets or takes the flag. After message 4 the
// node answers kSessionReleased with the session it will not read again,
// which the model thread then destroys.
#pragma once

#include "engine/graph/Arguments.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core::link_messages {

// --- model to node -----------------------------------------------------------
inline constexpr int32_t kSetTempo = 0;      // double: the requested tempo
inline constexpr int32_t kRequestStart = 1;  // none
inline constexpr int32_t kEnable = 3;        // double: the transport's tempo
inline constexpr int32_t kDisable = 4;       // pointer: the session switched off, or null
inline constexpr int32_t kStartStopSync = 7; // bool: use_star_stop_sync

// --- node to model -----------------------------------------------------------
inline constexpr int32_t kNumPeers = 2;        // int32: the session's peer count
inline constexpr int32_t kStart = 5;           // none: a peer started the session
inline constexpr int32_t kStop = 6;            // none: the session stopped
inline constexpr int32_t kSessionReleased = 8; // pointer: the session of message 4

// --- packs -------------------------------------------------------------------
inline engine::ArgumentsPtr tempoPack(double tempo) { return engine::Arguments::makeDouble(tempo); }
inline engine::ArgumentsPtr sessionPack(void* session) { return engine::Arguments::makePointer(session); }
inline engine::ArgumentsPtr flagPack(bool value) { return engine::Arguments::makeBool(value); }
inline engine::ArgumentsPtr peersPack(int64_t peers)
{
    return engine::Arguments::makeInt(peers > INT32_MAX ? INT32_MAX : static_cast<int32_t>(peers));
}

// Readers: false when the pack does not hold the value.
inline bool readDouble(const engine::Arguments* a, double& value) noexcept VANTOR_NONBLOCKING
{
    if (a == nullptr || a->getCount() < 1 || a->getType(0) != engine::Arguments::DOUBLE)
        return false;
    value = a->getDouble(0);
    return true;
}
inline bool readBool(const engine::Arguments* a, bool& value) noexcept VANTOR_NONBLOCKING
{
    if (a == nullptr || a->getCount() < 1 || a->getType(0) != engine::Arguments::BOOL)
        return false;
    value = a->getBool(0);
    return true;
}
inline bool readInt(const engine::Arguments* a, int32_t& value) noexcept VANTOR_NONBLOCKING
{
    if (a == nullptr || a->getCount() < 1 || a->getType(0) != engine::Arguments::INT)
        return false;
    value = a->getInt(0);
    return true;
}
inline void* readPointer(const engine::Arguments* a) noexcept VANTOR_NONBLOCKING
{
    return a != nullptr && a->getCount() >= 1 && a->getType(0) == engine::Arguments::POINTER ? a->getPointer(0)
                                                                                             : nullptr;
}

} // namespace zrv::core::link_messages
