#pragma once

#include "ostrel_protocol/RequestBase.h"

namespace ostrel::protocol {

class ClientOrServer;

// request (28): the base of every request on the link.
class Request : public RequestBase {
public:
    // True for the sync_ classes, whose sender waits for an answer.
    virtual bool isSync() const { return false; }
    // Applies the request to the side's mirrored document. Manager's thread.
    virtual void applyToClient(ClientOrServer* context);
};

} // namespace ostrel::protocol
