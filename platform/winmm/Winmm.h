// The multimedia MIDI calls the engine's Windows MIDI devices make, over
// virtual ports of our own (VirtualMidiPorts.h adds, removes, links and
// breaks them).
//
// Devices are numbered by their position in the input or output list; the
// numbers shift when a device is removed. A handle is open on one device at
// a time. Callbacks never run on the caller's thread: every open handle has a
// callback thread of its own that delivers its notifications in order
// (MIM_OPEN first, MIM_CLOSE or MOM_CLOSE last). The calls may be made from
// any thread, the callbacks included, except that a handle must not be
// reset or closed from its own callback.
//
// Input: short messages arrive as MIM_DATA (param1 the packed message, param2
// the milliseconds since midiInStart) while the input is started. Long
// messages fill the queued headers one after the other, each up to its
// buffer length, and come back as MIM_LONGDATA (param1 the header, its
// dwBytesRecorded the count). midiInReset returns every queued header with
// 0 bytes and waits until those callbacks have run.
//
// Output: midiOutLongMsg delivers the message through the loop-back link (if
// any) before it reports the header back with MOM_DONE; midiOutReset and
// midiOutClose wait until every MOM_DONE has run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::winmm {

using MMRESULT = uint32_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using DWORD_PTR = uintptr_t;

struct MidiInHandle;
struct MidiOutHandle;
using HMIDIIN = MidiInHandle*;
using HMIDIOUT = MidiOutHandle*;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MIDIERR_UNPREPARED = 64;
inline constexpr MMRESULT MIDIERR_STILLPLAYING = 65;
inline constexpr MMRESULT MIDIERR_NOTREADY = 67;

// Notifications.
inline constexpr UINT MIM_OPEN = 0x3C1;
inline constexpr UINT MIM_CLOSE = 0x3C2;
inline constexpr UINT MIM_DATA = 0x3C3;
inline constexpr UINT MIM_LONGDATA = 0x3C4;
inline constexpr UINT MIM_LONGERROR = 0x3C6;
inline constexpr UINT MOM_OPEN = 0x3C7;
inline constexpr UINT MOM_CLOSE = 0x3C8;
inline constexpr UINT MOM_DONE = 0x3C9;

// Open flags.
inline constexpr DWORD CALLBACK_NULL = 0;
inline constexpr DWORD CALLBACK_FUNCTION = 0x30000;

// Header flags.
inline constexpr DWORD MHDR_DONE = 1;
inline constexpr DWORD MHDR_PREPARED = 2;
inline constexpr DWORD MHDR_INQUEUE = 4;

// Device names hold at most MAXPNAMELEN - 1 code units; longer names are cut.
inline constexpr int32_t MAXPNAMELEN = 32;
// Longest error text, terminator included.
inline constexpr int32_t MAXERRORLENGTH = 256;

struct MIDIHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    MIDIHDR* lpNext;
};

struct MIDIINCAPSW {
    char16_t szPname[MAXPNAMELEN];
    DWORD dwSupport;
};

struct MIDIOUTCAPSW {
    char16_t szPname[MAXPNAMELEN];
    DWORD dwSupport;
};

using MIDIINPROC = void (*)(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
using MIDIOUTPROC = void (*)(HMIDIOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

UINT midiInGetNumDevs();
MMRESULT midiInGetDevCapsW(UINT deviceId, MIDIINCAPSW* caps, UINT capsSize);
MMRESULT midiInOpen(HMIDIIN* handle, UINT deviceId, MIDIINPROC callback, DWORD_PTR instance, DWORD flags);
MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiInStart(HMIDIIN handle);
MMRESULT midiInStop(HMIDIIN handle);
MMRESULT midiInReset(HMIDIIN handle);
MMRESULT midiInClose(HMIDIIN handle);
// Copies the text of a result (cut to count - 1 code units and terminated);
// MMSYSERR_BADERRNUM and an empty text for a result that has none.
MMRESULT midiInGetErrorTextW(MMRESULT result, char16_t* text, UINT count);

UINT midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsW(UINT deviceId, MIDIOUTCAPSW* caps, UINT capsSize);
MMRESULT midiOutOpen(HMIDIOUT* handle, UINT deviceId, MIDIOUTPROC callback, DWORD_PTR instance, DWORD flags);
MMRESULT midiOutShortMsg(HMIDIOUT handle, DWORD message);
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header, UINT headerSize);
MMRESULT midiOutReset(HMIDIOUT handle);
MMRESULT midiOutClose(HMIDIOUT handle);
MMRESULT midiOutGetErrorTextW(MMRESULT result, char16_t* text, UINT count);

} // namespace platform::winmm
