/*
 * Turns preview note calls into messages for the player's node. The note methods differ only in
 * message id and in the meaning of their float, and all go through sendNoteCall, which checks
 * channel and key before posting. Raw MIDI takes its own path with three integers and no range
 * check. Calls made while there is no node are dropped, not queued.
 */
#include "engine/model/core/track/PreviewNotePlayer.h"

#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <string>
#include <utility>

namespace zrv::core {

namespace {

// Exclusive limits: channels run from 0 to 15 and keys from 0 to 127.
constexpr int32_t kChannels = 16;
constexpr int32_t kKeys = 128;

// limit is exclusive, so channel 16 with limit 16 is reported as outside 0 to 15.
void reportDropped(const char* what, int32_t value, int32_t limit)
{
    base::core::report(
        base::core::String(("Preview note player: a note call with " + std::string(what) + " " + std::to_string(value) +
                            " outside 0 to " + std::to_string(limit - 1) + " was dropped")
                               .c_str()));
}

} // namespace

engine::EngineNodePtr PreviewNotePlayer::createNode() { return std::make_unique<PreviewNotePlayerNode>(this); }

void PreviewNotePlayer::sendNoteCall(Message id, int32_t channel, int32_t key, float value)
{
    // The range checks come before the node check, so a bad call is reported even without a node.
    // The channel goes first: a call with both values out of range reports the channel alone.
    if (channel < 0 || channel >= kChannels) {
        // exchange returns the old flag while setting it, so the first bad channel is reported and
        // later ones are dropped silently. Keys have their own flag.
        if (!std::exchange(mChannelReported, true))
            reportDropped("channel", channel, kChannels);
        return;
    }
    if (key < 0 || key >= kKeys) {
        if (!std::exchange(mKeyReported, true))
            reportDropped("key", key, kKeys);
        return;
    }
    if (!getNode())
        return;
    // The pack holds channel, key and then the float; the node has to read them in this order for
    // all the note messages.
    engine::ArgumentsPtr pack = engine::Arguments::makeIntPair(channel, key);
    pack->addFloat(value);
    sendMessageToNode(id, std::move(pack));
}

void PreviewNotePlayer::doStartPlayingNote(int32_t channel, int32_t key, float velocity)
{
    sendNoteCall(kStartPlayingNote, channel, key, velocity);
}

void PreviewNotePlayer::doStopPlayingNote(int32_t channel, int32_t key, float velocity)
{
    sendNoteCall(kStopPlayingNote, channel, key, velocity);
}

void PreviewNotePlayer::doSendMidi(int32_t status, int32_t data1, int32_t data2)
{
    if (!getNode())
        return;
    // Three integers in the order status, data1, data2, passed on exactly as given.
    engine::ArgumentsPtr pack = engine::Arguments::makeIntPair(status, data1);
    pack->addInt(data2);
    sendMessageToNode(kSendMidi, std::move(pack));
}

void PreviewNotePlayer::doUpdateNoteTranspose(int32_t channel, int32_t key, float transpose)
{
    sendNoteCall(kUpdateNoteTranspose, channel, key, transpose);
}

void PreviewNotePlayer::doUpdateNoteAmplitude(int32_t channel, int32_t key, float amplitude)
{
    sendNoteCall(kUpdateNoteAmplitude, channel, key, amplitude);
}

void PreviewNotePlayer::doUpdateNotePan(int32_t channel, int32_t key, float pan)
{
    sendNoteCall(kUpdateNotePan, channel, key, pan);
}

void PreviewNotePlayer::doUpdateNoteTimbre(int32_t channel, int32_t key, float timbre)
{
    sendNoteCall(kUpdateNoteTimbre, channel, key, timbre);
}

void PreviewNotePlayer::doUpdateNotePressure(int32_t channel, int32_t key, float pressure)
{
    sendNoteCall(kUpdateNotePressure, channel, key, pressure);
}

} // namespace zrv::core
