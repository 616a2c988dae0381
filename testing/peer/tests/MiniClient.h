// A minimal client of the document peer, made from the protocol classes
// alone: the service handshake, then protocol objects in the compact
// encoding.
#pragma once

#include "testing/peer/Requests.h"

#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/LoginRequest.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include "base/core/io/Streams.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"
#include "base/core/system/UUID.h"

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <vector>

namespace peer_test {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using ostrel::protocol::LoginRequest;
using ostrel::protocol::ProtocolModel;
namespace build = standin::build;

inline std::vector<uint8_t> encode(ModelObject* object)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, ostrel::core::WriteOptions::DEFAULT);
    return bytes;
}

// A response-queue semaphore name as a client makes it: random bytes with the
// version mark in byte 7 and the variant mark in byte 9.
inline std::string clientQueueName()
{
    base::core::UUID identifier = base::core::UUID::randomBytes();
    identifier.bytes()[7] = static_cast<uint8_t>((identifier.bytes()[7] & 0x0F) | 0x40);
    identifier.bytes()[9] = static_cast<uint8_t>((identifier.bytes()[9] & 0x3F) | 0x80);
    return "ostrel-queue-capacity-" + identifier.toString().toStdString();
}

// The client side of the link made from the protocol classes alone: the
// service handshake, then protocol objects in the compact encoding.
class MiniClient {
public:
    explicit MiniClient(uint16_t port) : mSocket(base::core::Socket::connectLocal(port))
    {
        mSocket->requestService("ostrel", "document");
        const timeval timeout{5, 0};
        setsockopt(mSocket->handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        mInput.reset(new base::core::BufferedInputStream(mSocket->inputStream(), 8192));
        mReader.reset(new ostrel::core::CompactBinaryObjectInput(mInput.get(), ProtocolModel::getInstance(),
                                                                 ostrel::core::ReadOptions::DEFAULT));
    }

    SmartPtr<ModelObject> login(const std::string& user = "", const std::string& semaphore = "")
    {
        const auto request = build::make<LoginRequest>();
        request->setUserNameRaw(String(user));
        request->setPasswordRaw("");
        request->setResponseQueueCapacitySemaphoreNameRaw(String(semaphore));
        send(request.get());
        return read();
    }

    void send(ModelObject* object) { sendBytes(encode(object)); }

    // Bytes as they stand, for messages no writer makes.
    void sendBytes(const std::vector<uint8_t>& bytes)
    {
        mSocket->outputStream()->write(bytes.data(), bytes.size());
        mSocket->outputStream()->flush();
    }

    SmartPtr<ModelObject> read()
    {
        SmartPtr<ModelObject> object;
        ProtocolModel::getInstance()->getCoreModule()->getObjectClass()->readObject(object, mReader.get(),
                                                                                    ostrel::core::ReadOptions::DEFAULT);
        return object;
    }

    // Every byte until the peer closes.
    std::vector<uint8_t> readRest()
    {
        std::vector<uint8_t> out;
        uint8_t buffer[256];
        try {
            for (size_t n; (n = mInput->read(buffer, sizeof(buffer))) > 0;)
                out.insert(out.end(), buffer, buffer + n);
        } catch (const base::core::IOException&) {
            // the end of the stream, as the socket reports it
        }
        return out;
    }

private:
    SmartPtr<base::core::Socket> mSocket;
    SmartPtr<base::core::AbstractInputStream> mInput;
    SmartPtr<ostrel::core::CompactBinaryObjectInput> mReader;
};

} // namespace peer_test
