#include "ostrel/protocol/requests/Request.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"

#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/system/Report.h"

#include <string>

namespace ostrel::protocol {

using base::core::String;

void Request::applyToClient(ClientOrServer*)
{
    throw InvalidRequestException(String("A request of class ") + getClassDefinition()->getQualifiedName() +
                                  " is not applied by the client");
}

void applyReceivedRequest(Request* request, ClientOrServer* context)
{
    try {
        request->applyToClient(context);
    } catch (const InvalidRequestException& e) {
        reportProtocolError(e.getMessage());
    } catch (const base::core::Exception& e) {
        reportProtocolError(String("Could not apply ") + request->describe() + ": " + e.getMessage());
    }
}

void reportProtocolError(const String& line)
{
    // Model messages may hold line breaks; the report stays one line.
    std::string text = line.toStdString();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    base::core::report(String(text));
}

} // namespace ostrel::protocol
