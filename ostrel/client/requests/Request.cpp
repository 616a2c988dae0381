#include "ostrel/client/requests/Request.h"

#include "ostrel/client/ClientOrServer.h"

#include "ostrel/core/ClassDefinition.h"

#include <iostream>

namespace ostrel::protocol {

void Request::applyToClient(ClientOrServer*)
{
    std::cerr << "Request not applied: " << getClassDefinition()->getQualifiedName().toStdString() << std::endl;
}

} // namespace ostrel::protocol
