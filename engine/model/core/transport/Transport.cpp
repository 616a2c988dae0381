#include "engine/model/core/transport/Transport.h"

#include "engine/model/core/track/PendingOperations.h"

#include <atomic>

namespace zrv::core {

void Transport::requestTransportStart()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_transport_start");
}

void Transport::transportReadyToStart()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.transport_ready_to_start");
}

void Transport::requestTransportStop()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_transport_stop");
}

void Transport::requestSynchronizeToHost()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_synchronize_to_host");
}

void Transport::requestSynchronizeToMidiClockBeat()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_synchronize_to_midi_clock_beat");
}

void Transport::requestSynchronizeToAbletonLink()
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "transport.request_synchronize_to_ableton_link");
}

} // namespace zrv::core
