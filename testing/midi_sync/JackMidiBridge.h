// A JACK client in the test process that joins JACK MIDI ports to the
// virtual MIDI ports (platform/winmm), so that the real JACK MIDI tools
// reach the engine's MIDI input parser and hear its MIDI output.
//
//   JACK "in"  -> a virtual output (the output of a loop-back pair, whose
//                 input the engine opens): each message is sent at the time
//                 of its frame, so that the pair's input stamps it as a
//                 device would. The cycle's frame times are mapped onto the
//                 monotonic clock once per cycle; a thread of the bridge
//                 sleeps until each message's time and sends it.
//   a virtual input (the input of a loop-back pair whose output the engine
//                 plays) -> JACK "out": each message arrives stamped with
//                 the monotonic clock and is written one period later at the
//                 frame of its arrival, so that the spacing survives.
//
// Short messages and system exclusive messages (up to 64 bytes, into JACK
// only) cross; longer ones are dropped and counted. The client opens on the
// default server (JACK_DEFAULT_SERVER, as testing/jack/JackServer.h sets
// it) and is active until the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace testing_midi {

class JackMidiBridge {
public:
    // virtualOutput, virtualInput: device numbers of the virtual ports
    // (midiOutOpen, midiInOpen), -1 for none. Throws std::runtime_error when
    // the client, its ports or a virtual port cannot be opened.
    JackMidiBridge(const std::string& clientName, int32_t virtualOutput, int32_t virtualInput);
    ~JackMidiBridge();
    JackMidiBridge(const JackMidiBridge&) = delete;
    JackMidiBridge& operator=(const JackMidiBridge&) = delete;

    // "client:in" and "client:out".
    std::string inPort() const;
    std::string outPort() const;
    // Connects a JACK port to "in" (source) or "out" to a JACK port; false
    // when JACK refuses.
    bool connectToIn(const std::string& source);
    bool connectOutTo(const std::string& destination);
    // Whether any port is connected to "in".
    bool inConnected() const;

    // Messages sent on to the virtual output, and written to "out".
    uint64_t sentToVirtual() const;
    uint64_t writtenToJack() const;
    // Messages dropped (too long, or a full queue).
    uint64_t dropped() const;
    // The server's frames per second of the monotonic clock since the
    // first cycle (0 before two cycles): a dummy back-end's period drifts
    // from its nominal rate, and a tempo in frames drifts with it.
    double measuredFrameRate() const;

    struct State;

private:
    std::unique_ptr<State> mState;
};

} // namespace testing_midi
