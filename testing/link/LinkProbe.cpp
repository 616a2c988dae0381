// vantor-link-probe: a second Link participant for tests, on the Link
// library itself (not on the engine's session layer), so that the two
// cannot share a mistake. It joins at once (tempo 120, quantum 4) and reads
// commands from stdin, one a line, answering each on stdout:
//   tempo T        set the session's tempo               -> "ok"
//   start | stop   set the playing state                 -> "ok"
//   quantum Q      the quantum of beat and phase reports -> "ok"
//   startstop 0|1  start/stop synchronisation            -> "ok"
//   report         -> "peers N tempo T beat B phase P playing 0|1"
//   quit           ends the probe
// Anything else answers "error: " and the line. It prints "ready" when it
// has joined.
#include <ableton/Link.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main()
{
    ableton::Link link(120.0);
    link.enable(true);
    double quantum = 4.0;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        const auto now = link.clock().micros();
        if (command == "quit")
            break;
        if (command == "report") {
            const auto state = link.captureAppSessionState();
            char text[200];
            std::snprintf(text, sizeof text, "peers %zu tempo %.6f beat %.6f phase %.6f playing %d", link.numPeers(),
                          state.tempo(), state.beatAtTime(now, quantum), state.phaseAtTime(now, quantum),
                          state.isPlaying() ? 1 : 0);
            std::cout << text << std::endl;
            continue;
        }
        double value = 0.0;
        if (command == "tempo" && (in >> value) && value > 0.0) {
            auto state = link.captureAppSessionState();
            state.setTempo(value, now);
            link.commitAppSessionState(state);
        } else if (command == "quantum" && (in >> value) && value > 0.0) {
            quantum = value;
        } else if (command == "start" || command == "stop") {
            auto state = link.captureAppSessionState();
            state.setIsPlaying(command == "start", now);
            link.commitAppSessionState(state);
        } else if (command == "startstop" && (in >> value)) {
            link.enableStartStopSync(value != 0.0);
        } else {
            std::cout << "error: " << line << std::endl;
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    link.enable(false);
    return 0;
}
