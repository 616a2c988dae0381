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
    // The request's text in failure messages: the qualified class name.
    virtual base::core::String describe() const;
};

// Refuses, with InvalidRequestException, a received protocol object whose
// objects hold one another in a cycle, whose holders nest deeper than
// io::ObjectInput::MAXIMUM_NESTING, or that expands (an object held in n
// places counting n times, as applying and converting visit it) to more
// than twice its distinct objects plus 1024: each would make the recursive
// application of the object run away. A writer's honest output, which
// shares at most a few values, always passes. Any thread; the object is not
// changed.
void checkReceivedGraph(core::ModelObject* object);
// Lets every object of a refused graph give up what it holds, so that a
// cycle does not keep the objects alive.
void releaseReceivedGraph(core::ModelObject* object);

// Applies a request received from the peer. One that fails is reported in
// one line on the error stream and skipped; the link goes on.
void applyReceivedRequest(Request* request, ClientOrServer* context);

// One line on the error stream about what the peer sent.
void reportProtocolError(const base::core::String& line);

} // namespace ostrel::protocol
