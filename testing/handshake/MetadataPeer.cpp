/*
 * Plays the user interface's side of a metadata exchange: it accepts a host connection, sends
 * commands and turns the binary answers into text lines a test can compare. A connection thread of
 * mServer reads the connection id, publishes the Connection through mConnection and then parks,
 * while the test's thread sends and reads on it. The order of calls is waitForConnection, a send
 * method, then the read method for that command, as each reader consumes its answer's bytes in
 * wire order. Counts out of range and unknown tags throw instead of letting a misread stream run
 * on.
 */
#include "testing/handshake/MetadataPeer.h"

#include <chrono>
#include <stdexcept>

namespace standin {

// mServer is the last member in the class, so the mutex and condition variable exist before its
// threads can run the session below, and they outlive it.
MetadataPeer::MetadataPeer(int32_t serviceId)
    : mServer(
          [serviceId](const HandshakeRequest& request) -> std::optional<std::string> {
              if (request.kind != 3 || request.connectionId != serviceId)
                  return std::string("unknown service");
              return std::nullopt;
          },
          [this](Connection& connection, const HandshakeRequest&) {
              // PeerServer::serve has just lifted the read limit, so this sets one again, 20
              // seconds, for the id and the answers read later.
              connection.setReadTimeout(20000);
              const int32_t id = connection.readI32BE();
              std::unique_lock<std::mutex> lock(mMutex);
              mConnectionId = id;
              mConnection = &connection;
              mChanged.notify_all();
              // The Connection lives in PeerServer::serve and ends when this session returns, so
              // the thread waits here for the destructor while the test uses the pointer.
              mChanged.wait(lock, [this] { return mReleased; });
              mConnection = nullptr;
          })
{
}

// Releases the session before stopping the server. stop joins the connection thread, and its
// socket shutdown does not wake a condition variable, so the reverse order would hang.
MetadataPeer::~MetadataPeer()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }
    mServer.stop();
}

// Answers at once when the connection is already there. The send and read methods use mConnection
// without a null check, so they may be called only after this returned true.
bool MetadataPeer::waitForConnection(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mConnection != nullptr; });
}

void MetadataPeer::sendMetadata(uint8_t api, const std::string& libraryPath)
{
    std::vector<uint8_t> bytes{1, api};
    appendWireString(bytes, libraryPath);
    mConnection->writeBytes(bytes);
}

void MetadataPeer::sendDeclarations(const std::string& libraryPath)
{
    std::vector<uint8_t> bytes{2};
    appendWireString(bytes, libraryPath);
    mConnection->writeBytes(bytes);
}

void MetadataPeer::sendScan(const std::string& presetPath, const std::string& libraryPath,
                            const std::string& fileTypeId)
{
    std::vector<uint8_t> bytes{3};
    appendWireString(bytes, presetPath);
    appendWireString(bytes, libraryPath);
    appendWireString(bytes, fileTypeId);
    mConnection->writeBytes(bytes);
}

void MetadataPeer::sendByte(uint8_t command) { mConnection->writeAll(&command, 1); }

namespace {

std::string readBool(Connection& c)
{
    const uint8_t b = c.readU8();
    if (b > 1)
        throw std::runtime_error("bool byte " + std::to_string(b));
    return std::to_string(b);
}

std::string failure(Connection& c)
{
    // Read in a statement of its own: the operands of + have no fixed order of evaluation, and the
    // kind comes before the message on the wire.
    const int32_t kind = c.readI32BE();
    return "error " + std::to_string(kind) + ": " + c.readWireString();
}

} // namespace

// Status 1 is followed by an error kind and message and yields just that line. 0 lets the caller
// read on; another value, such as 2, yields "status 2" and ends the answer.
bool MetadataPeer::readStatus(std::vector<std::string>& lines)
{
    Connection& c = *mConnection;
    const uint8_t status = c.readU8();
    if (status == 1) {
        lines.push_back(failure(c));
        return false;
    }
    lines.push_back("status " + std::to_string(status));
    return status == 0;
}

std::vector<std::string> MetadataPeer::readMetadataAnswer(uint8_t api)
{
    Connection& c = *mConnection;
    std::vector<std::string> lines;
    if (!readStatus(lines))
        return lines;
    lines.push_back("several " + readBool(c));
    // Items come until byte 3: 2 is a plug-in record, 4 a failure with id and reason, which does
    // not end the list.
    for (;;) {
        const uint8_t item = c.readU8();
        if (item == 3) {
            lines.emplace_back("end");
            break;
        }
        if (item == 4) {
            std::string id = c.readWireString();
            lines.push_back("failed " + id + ": " + c.readWireString());
            continue;
        }
        if (item != 2)
            throw std::runtime_error("item byte " + std::to_string(item));
        std::string line = "plugin ";
        for (int i = 0; i < 5; ++i)
            line += c.readWireString() + "|";
        const int32_t count = c.readI32BE();
        if (count < 0 || count > 64)
            throw std::runtime_error("type count " + std::to_string(count));
        line += "types ";
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0)
                line += ',';
            line += std::to_string(c.readI32BE());
        }
        // Present only in the api 0 layout. The argument must match the api sent, or the fields
        // after this point are read from the wrong place.
        if (api == 0) {
            line += "|in " + std::to_string(c.readI32BE());
            line += "|out " + std::to_string(c.readI32BE());
            line += "|dpi " + readBool(c);
        }
        lines.push_back(line);
    }
    const std::string appd = readBool(c);
    lines.push_back("appd " + appd);
    if (appd == "1")
        readDeclarations(lines);
    return lines;
}

std::vector<std::string> MetadataPeer::readDeclarationsAnswer()
{
    std::vector<std::string> lines;
    if (!readStatus(lines))
        return lines;
    readDeclarations(lines);
    return lines;
}

void MetadataPeer::readDeclarations(std::vector<std::string>& lines)
{
    const int32_t count = mConnection->readI32BE();
    if (count < 0 || count > 1000)
        throw std::runtime_error("file type count " + std::to_string(count));
    lines.push_back("types " + std::to_string(count));
    const std::vector<std::string> objects = readDeclarationObjects(count);
    lines.insert(lines.end(), objects.begin(), objects.end());
}

// Back references count from 0 within one block, so the counter starts here and is shared by all
// nested calls.
std::vector<std::string> MetadataPeer::readDeclarationObjects(int32_t count)
{
    std::vector<std::string> lines;
    int objects = 0;
    for (int32_t i = 0; i < count; ++i)
        readObject(lines, 0, objects);
    return lines;
}

std::string MetadataPeer::readIdSetFields()
{
    Connection& c = *mConnection;
    std::string line = c.readWireString() + "|";
    line += c.readWireString() + "|default ";
    // The number is on the wire only when the flag byte is not 0, and the conditional reads it
    // only then.
    line += c.readU8() != 0 ? std::to_string(c.readI32BE()) : std::string("none");
    const int32_t count = c.readI32BE();
    if (count < 0 || count > 1000)
        throw std::runtime_error("id count " + std::to_string(count));
    line += "|ids ";
    for (int32_t i = 0; i < count; ++i) {
        const int32_t api = c.readI32BE();
        if (i > 0)
            line += ',';
        line += std::to_string(api) + ":" + c.readWireString();
    }
    return line;
}

void MetadataPeer::readObject(std::vector<std::string>& lines, int depth, int& objects)
{
    Connection& c = *mConnection;
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    const int32_t type = c.readI32BE();
    if (type == -1) {
        const int32_t index = c.readI32BE();
        if (index < 0 || index >= objects)
            throw std::runtime_error("back reference " + std::to_string(index) + " of " + std::to_string(objects));
        lines.push_back(indent + "ref " + std::to_string(index));
        return;
    }
    // Numbered before its children are read: a file type is 0, its location 1 and that location's
    // id set 2. A later "ref 2" then names the set, while index 3 would throw with three objects
    // read. Back references take no number.
    ++objects;
    if (type == 0) {
        lines.push_back(indent + "id-set " + readIdSetFields());
    } else if (type == 1) {
        std::string line = indent + "file-type " + c.readWireString() + "|";
        line += c.readWireString() + "|[";
        const int32_t extensions = c.readI32BE();
        if (extensions < 0 || extensions > 100)
            throw std::runtime_error("extension count");
        for (int32_t i = 0; i < extensions; ++i) {
            if (i > 0)
                line += ',';
            line += c.readWireString();
        }
        line += "]|parse " + readBool(c);
        const int32_t locations = c.readI32BE();
        if (locations < 0 || locations > 1000)
            throw std::runtime_error("location count");
        lines.push_back(line + "|locations " + std::to_string(locations));
        for (int32_t i = 0; i < locations; ++i)
            readObject(lines, depth + 1, objects);
    } else if (type == 2) {
        std::string line = indent + "location " + c.readWireString() + "|user ";
        line += readBool(c);
        const std::string hasSet = readBool(c);
        lines.push_back(line + "|set " + hasSet);
        if (hasSet == "1")
            readObject(lines, depth + 1, objects);
    } else {
        throw std::runtime_error("object type " + std::to_string(type));
    }
}

std::vector<std::string> MetadataPeer::readScanAnswer()
{
    Connection& c = *mConnection;
    std::vector<std::string> lines;
    if (!readStatus(lines))
        return lines;
    // An error record does not end the scan; only record 3 does, or a throw on an unknown tag.
    for (;;) {
        const uint8_t record = c.readU8();
        switch (record) {
        case 1: lines.push_back("error-record " + c.readWireString()); break;
        case 3: lines.emplace_back("end"); return lines;
        case 7: lines.push_back("tag " + c.readWireString()); break;
        case 8: lines.push_back("device-type " + std::to_string(c.readI32BE())); break;
        case 9: lines.push_back("creator " + c.readWireString()); break;
        case 10: lines.push_back("id-set " + readIdSetFields()); break;
        case 11: lines.push_back("description " + c.readWireString()); break;
        case 12: {
            std::string path = c.readWireString();
            lines.push_back("begin " + path + "|" + c.readWireString());
            break;
        }
        case 13: lines.emplace_back("bank"); break;
        case 14: lines.emplace_back("container"); break;
        default: throw std::runtime_error("scan record " + std::to_string(record));
        }
    }
}

// Discards whatever still arrives. PeerClosed is the expected end and is caught first, to tell a
// close from other failures, which give false.
bool MetadataPeer::readUntilClosed()
{
    try {
        for (;;)
            mConnection->readU8();
    } catch (const PeerClosed&) {
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace standin
