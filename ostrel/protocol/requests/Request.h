#pragma once

#include "ostrel_protocol/RequestBase.h"

#include "base/core/text/String.h"

namespace ostrel::protocol {

class ClientOrServer;

// request (28): the base of every request on the link.
class Request : public RequestBase {
public:
    // True for the sync_ classes, whose sender waits for an answer.
    virtual bool isSync() const { return false; }
    // Applies the request to the side's mirrored document through the
    // definitions and members that model code uses; records nothing for
    // sending. A request that names what the model lacks, or a change that
    // the member refuses, raises InvalidRequestException before anything
    // changes; the model's own exceptions pass. Manager's thread.
    virtual void applyToClient(ClientOrServer* context);
    // The request's text in failure messages: the object's text.
    virtual base::core::String describe() const { return toString(); }
};

// Applies a request received from the peer. One that fails is reported in
// one line on the error stream and skipped; the link goes on.
void applyReceivedRequest(Request* request, ClientOrServer* context);

// One line on the error stream about what the peer sent.
void reportProtocolError(const base::core::String& line);

} // namespace ostrel::protocol
