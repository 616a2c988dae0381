// What a track recorder (zrv::core::TrackRecorder, model thread) and its
// node (zrv::core::TrackRecorderNode, audio thread) say to each other. The
// node reports every recording fact with postToModel under one of the kinds
// below; the slots of each pack are listed beside it. Beat positions travel
// as int64 32.32 beats (type 10); objects (value atoms, launcher clips,
// slots, the provider's node) as the NodeOwner or node pointer (type 8).
// Mode slots are int32 recording modes (0 arrangement, 1 launcher).
#pragma once

#include <cstdint>

namespace zrv::core::track_recorder_messages {

// --- model to node ----------------------------------------------------------
inline constexpr int32_t kFileNameProvider = 46; // object: the provider's node or null
inline constexpr int32_t kErrorSimulation = 47;  // int32 when (0 none, 1 open, 2 write, 3 close)

// --- node to model ----------------------------------------------------------
// (+) opens a recording activity, (-) closes one.
inline constexpr int32_t kStartRecording = 0;                  // + beat
inline constexpr int32_t kStopRecording = 1;                   // - beat
inline constexpr int32_t kStartInstrumentClip = 2;             // beat
inline constexpr int32_t kStopInstrumentClip = 3;              // beat
inline constexpr int32_t kStartAudioFile = 4;                  // int32 file id, object provider node, int32 number,
                                                               // int32 sample rate, int32 channels
inline constexpr int32_t kStopAudioFile = 5;                   // none
inline constexpr int32_t kStartAudioClip = 6;                  // int32 note id, beat, int32 file id, beat in file,
                                                               // double seconds in file
inline constexpr int32_t kWarpMarker = 7;                      // beat, double seconds
inline constexpr int32_t kStopAudioClip = 8;                   // int32 note id, beat, beat in file, double seconds
inline constexpr int32_t kExtendClip = 9;                      // beat
inline constexpr int32_t kStartInstrumentSlot = 10;            // + beat, object slot
inline constexpr int32_t kStopInstrumentSlot = 11;             // - beat
inline constexpr int32_t kStartAudioSlot = 12;                 // + int32 note id, beat, object slot, int32 file id,
                                                               // beat in file, double seconds in file
inline constexpr int32_t kStopAudioSlot = 13;                  // - int32 note id, beat, beat in file, double seconds
inline constexpr int32_t kSlotDuration = 14;                   // beat length
inline constexpr int32_t kNoteStart = 15;                      // mode, beat, int32 note id, int32 channel, int32 key,
                                                               // float velocity
inline constexpr int32_t kNoteEnd = 16;                        // mode, beat, int32 note id, float note-off velocity
inline constexpr int32_t kNoteLength = 17;                     // mode, int32 note id, beat length
inline constexpr int32_t kNoteTranspose = 20;                  // mode, beat, int32 note id, float value
inline constexpr int32_t kNoteGain = 21;                       // likewise
inline constexpr int32_t kNotePan = 22;                        // likewise
inline constexpr int32_t kNoteTimbre = 23;                     // likewise
inline constexpr int32_t kNotePressure = 24;                   // likewise
inline constexpr int32_t kClipAutomationPoint = 25;            // object atom, beat, double value
inline constexpr int32_t kClipAutomationFromMidi = 26;         // beat, int32 MIDI data
inline constexpr int32_t kEndClipAutomation = 27;              // object atom, beat
inline constexpr int32_t kStartLauncherClipOnArrangement = 28; // beat, beat fade-in, object clip, beat played before
inline constexpr int32_t kStopLauncherClipOnArrangement = 29;  // beat, beat fade-out
inline constexpr int32_t kStartOverdub = 30;                   // + beat, object clip
inline constexpr int32_t kStopOverdub = 31;                    // - beat
inline constexpr int32_t kStartClipAutomationWrite = 32;       // + beat, object clip
inline constexpr int32_t kStopClipAutomationWrite = 33;        // - beat
inline constexpr int32_t kExtendClipAutomations = 34;          // beat
inline constexpr int32_t kLauncherClipEnd = 35;                // beat
inline constexpr int32_t kClearRange = 36;                     // beat start, beat end
inline constexpr int32_t kBeginTrackAutomationWrite = 38;      // + beat
inline constexpr int32_t kStartTrackAutomationForParam = 39;   // object atom, double value before
inline constexpr int32_t kStartClipAutomationForParam = 40;    // object atom, double value before
inline constexpr int32_t kEndTrackAutomationWrite = 41;        // - beat
inline constexpr int32_t kExtendTrackAutomationWrite = 42;     // beat
inline constexpr int32_t kTrackAutomationPoint = 43;           // object atom, beat, double value
inline constexpr int32_t kTrackAutomationFromMidi = 44;        // beat, int32 MIDI data
inline constexpr int32_t kEndTrackAutomation = 45;             // object atom, beat
// An audio take refused: no file name provider names its file.
inline constexpr int32_t kAudioTakeRefused = 48; // none

inline constexpr int32_t kArrangementMode = 0;
inline constexpr int32_t kLauncherMode = 1;

} // namespace zrv::core::track_recorder_messages
