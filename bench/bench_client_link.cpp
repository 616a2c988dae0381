// The client link over loopback TCP against an in-process peer.
//
// SyncInvoke: one synchronous operation call (a 24-byte request) answered by
// an int32 value (8 bytes), made on the model thread, against RawPingPong:
// the same 24 bytes out and 8 bytes back over a plain loopback socket pair;
// SyncInvokeAgainstRawPingPong takes the two in turn.
//
// Changes: engine-side changes of one attribute through the reduction
// buffer, one batch end after each, while the peer (request semaphore of
// capacity 2) decodes every message and returns a permit for it. Reducible
// changes merge while the sender is busy; not reducible ones are all sent.
// Counter messages_per_change: what reached the peer per recorded change.
#include "ostrel/client/Client.h"
#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/requests/CompositeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel_protocol/SyncInvokeOperationRequest.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/io/compact/CompactBinaryObjectInput.h"
#include "ostrel/core/manager/DefaultObjectManager.h"
#include "ostrel/core/manager/EventDrivenThread.h"
#include "ostrel/core/manager/ObjectManagerAction.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"

#include "link_test/LinkTestModule.h"
#include "link_test/TestDocument.h"
#include "link_test/TestDocumentClass.h"
#include "link_test/TestShade.h"

#include "testing/handshake/PeerServer.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/ipc/Socket.h"
#include "base/core/object/Boxed.h"
#include "base/core/threads/Semaphore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;

ostrel::core::Model* benchModel() { return ostrel::core::modelOfModule<linktest::LinkTestModule>(); }

// Lets the object decoder read straight from a connected socket.
class FdInputStream final : public base::core::AbstractInputStream {
public:
    explicit FdInputStream(int fd) : mFd(fd) {}
    size_t read(void* buffer, size_t byteCount) override
    {
        // May return fewer bytes than asked for. A closed connection and an error both come out as
        // 0, so the reader cannot tell them apart.
        const ssize_t n = ::recv(mFd, buffer, byteCount, 0);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

private:
    // Not closed here; the descriptor stays with the connection it came from.
    int mFd;
};

// Serves the document, answers every synchronous call with int32 1 and
// returns one permit of its request semaphore per decoded message.
struct BenchPeer {
    // Goes out in the login answer, so it has to be set before logIn; a later change would not
    // reach the client.
    std::string semaphoreName;
    // Not owned. While null, no permits are returned, as in the synchronous benchmarks. Set it
    // before logIn too, since the serving code reads it without a lock.
    base::core::Semaphore* permits = nullptr;
    // Decoded messages; a composite counts as one, however many changes it carries.
    std::atomic<size_t> messages{0};
    // The newest value seen in a change request; BM_Changes waits on it to know that its last
    // change has arrived.
    std::atomic<int32_t> lastValue{0};
    // Declared last because its handlers use the fields above: they exist before a connection can
    // be served, and the server is destroyed before them.
    standin::PeerServer server{[](const standin::HandshakeRequest&) { return std::optional<std::string>(); },
                               [this](standin::Connection& c, const standin::HandshakeRequest&) { serve(c); }};

    // Runs one connection in three steps: take in the login, answer it with the document, then
    // decode messages until reading throws.
    void serve(standin::Connection& c)
    {
        // The four values are dropped, but they must be read, in this order, so that the decoder
        // below starts at the client's first message.
        c.readI32BE();
        c.readWireString();
        c.readWireString();
        c.readWireString();
        benchModel();
        SmartPtr<linktest::TestDocument> document = ostrel::core::make<linktest::TestDocument>();
        document->setObjectId(7);
        document->setShadeRaw(linktest::TestShade::dark());
        std::vector<uint8_t> data;
        // The whole document goes into the login answer; the client's root object, which the
        // benchmarks cast to TestDocument, comes from it.
        document->writeToBytes(data, ostrel::core::WriteOptions::ALL_PROPERTIES);
        std::vector<uint8_t> out;
        standin::appendLoginSucceeded(out, data, semaphoreName);
        c.writeBytes(out);

        ostrel::protocol::ProtocolModel* protocol = ostrel::protocol::ProtocolModel::getInstance();
        SmartPtr<ostrel::protocol::Int32ProtocolValue> one = ostrel::core::make<ostrel::protocol::Int32ProtocolValue>();
        one->setValueRaw(1);
        // The answer is encoded once, ahead of the loop, so a timed call pays only for sending
        // ready bytes.
        std::vector<uint8_t> answer;
        one->writeToBytes(answer, ostrel::core::WriteOptions::DEFAULT);

        const SmartPtr<FdInputStream> socket(new FdInputStream(c.fd()));
        // The buffer may take several small messages in one recv. From here on all reading must go
        // through it, since bytes it holds are no longer in the socket; writing still goes through
        // the connection.
        const SmartPtr<base::core::BufferedInputStream> buffered(new base::core::BufferedInputStream(socket, 8192));
        ostrel::core::CompactBinaryObjectInput input(buffered.get(), protocol, ostrel::core::ReadOptions::DEFAULT);
        // Reading by the general object class accepts any type of message; the casts in the loop
        // sort them out.
        ostrel::core::ObjectClassDefinition* any = protocol->getCoreModule()->getObjectClass();
        try {
            // No condition ends this loop. An exception from reading or sending does, and the
            // handlers below swallow it, so that the serving ends quietly when the client closes.
            for (;;) {
                SmartPtr<ostrel::core::ModelObject> message;
                any->readObject(message, &input, ostrel::core::ReadOptions::DEFAULT);
                ostrel::core::ModelObject* last = message.get();
                // Only the last request of a composite is looked at. For a batch of changes to 8,
                // 9 and 10 that stores 10, the newest value.
                if (auto* composite = dynamic_cast<ostrel::protocol::CompositeRequest*>(last))
                    last = composite->getRequest(composite->getRequestCount() - 1);
                if (dynamic_cast<ostrel::protocol::SyncInvokeOperationRequest*>(last))
                    c.writeBytes(answer);
                else if (auto* change = dynamic_cast<ostrel::protocol::Int32ValueChangeRequest*>(last))
                    lastValue.store(change->getValue(), std::memory_order_release);
                // Counted once per decoded message, and before the permit goes back and lets the
                // client send more.
                messages.fetch_add(1, std::memory_order_release);
                if (permits)
                    permits->release();
            }
        } catch (const base::core::Exception&) {
        } catch (const std::exception&) {
        }
    }
};

// One thread for all clients of the program, started at first use. It is never stopped or deleted,
// so it outlives every client whose objects live on it.
ostrel::core::EventDrivenThread* modelThread()
{
    static ostrel::core::EventDrivenThread* const thread = [] {
        auto* t = new ostrel::core::EventDrivenThread("Object Manager", 4);
        t->start();
        return t;
    }();
    return thread;
}

// A client that keeps its objects on the shared model thread and reports when its login is done.
class BenchClient final : public ostrel::client::Client {
public:
    using Client::Client;
    // Set by onLoggedIn and polled by logIn; atomic because the two may run on different threads.
    std::atomic<bool> ready{false};
    SmartPtr<ostrel::core::ObjectManager> createObjectManager(ostrel::core::ModelObject* root,
                                                              ostrel::core::User* user) override
    {
        SmartPtr<ostrel::core::DefaultObjectManager> manager(new ostrel::core::DefaultObjectManager());
        // Binds the document to the shared thread, which is where onModelThread then runs its
        // function.
        manager->setRootObjectOnThread(root, modelThread());
        manager->addUser(user);
        return SmartPtr<ostrel::core::ObjectManager>(manager.get());
    }
    void onLoggedIn() override { ready = true; }
};

// Returns only after onLoggedIn has run, so callers can use the root object and the object manager
// at once. The peer must have its fields set by then and must outlive the client.
SmartPtr<BenchClient> logIn(BenchPeer& peer)
{
    const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(peer.server.port());
    socket->requestService("ostrel", "document");
    SmartPtr<BenchClient> client(
        new BenchClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(), "", "", benchModel()));
    client->start();
    while (!client->ready.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return client;
}

// Runs the function on the client's model thread and waits for it. The action holds references to
// the caller's locals, which is valid only because syncExec returns after the action has run. The
// benchmarks put their whole loop into one such call, so the switch of threads is not part of an
// iteration.
void onModelThread(ostrel::client::Client* client, const std::function<void()>& function)
{
    ostrel::core::LambdaAction action([&](ostrel::core::ObjectManager*) { function(); });
    client->getObjectManager()->syncExec(action);
}

// A logged-in client and the call that the synchronous benchmarks make.
struct SyncCall {
    // The order of the fields matters, as each initialiser uses the one before: the client logs in
    // to the peer, the root comes from the client, the operation from the root.
    BenchPeer peer;
    SmartPtr<BenchClient> client = logIn(peer);
    // Not owned, and usable only while the client lives.
    linktest::TestDocument* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    ostrel::core::OperationDefinition* operation = root->getClassDefinition()->getAskEngineStateOperationDefinition();
    // Boxed once and used for each call, so the calls do not include making it.
    SmartPtr<base::core::Int32> argument{new base::core::Int32(5)};

    SyncCall() = default;
    // A copy would close and join the same client a second time.
    SyncCall(const SyncCall&) = delete;
    SyncCall& operator=(const SyncCall&) = delete;
    // Ends the link while the peer still exists; the fields go only afterwards, the client before
    // the peer.
    ~SyncCall()
    {
        client->close();
        client->join();
    }
    // Model thread.
    SmartPtr<base::core::Object> invoke() { return client->invokeOperationSync(root, operation, argument.get()); }
};

void BM_SyncInvoke(benchmark::State& state)
{
    SyncCall call;
    onModelThread(call.client.get(), [&] {
        for (auto _ : state) {
            SmartPtr<base::core::Object> reply = call.invoke();
            benchmark::DoNotOptimize(reply.get());
        }
    });
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncInvoke)->UseRealTime();

// A loopback TCP socket pair with an echo thread answering every 24 bytes
// with 8.
class RawLink {
public:
    // Sets up both ends on the calling thread. The port is left at 0, so bind picks a free one.
    RawLink()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(mListener, 1);
        // Reads back the port that was picked, which connect needs.
        socklen_t length = sizeof address;
        ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
        ::connect(mClient, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The kernel completes the connection in the listen queue, so connect has already returned
        // before accept is called, and one thread can do both.
        mServer = ::accept(mListener, nullptr, nullptr);
        // Without this the kernel may hold back small segments, and the round trip would measure
        // that delay.
        const int on = 1;
        ::setsockopt(mClient, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(mServer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Started last, when mServer is valid. It ends when readExact reports that the client side
        // was shut down.
        mEcho = std::thread([this] {
            uint8_t request[24];
            const uint8_t answer[8] = {};
            while (readExact(mServer, request, sizeof request))
                ::send(mServer, answer, sizeof answer, 0);
        });
    }
    ~RawLink()
    {
        ::shutdown(mClient, SHUT_RDWR);
        // The shutdown before this ends the echo thread's recv; without it the join would wait
        // forever. The descriptors are closed after the join, so the thread never reads from a
        // closed one.
        mEcho.join();
        ::close(mClient);
        ::close(mServer);
        ::close(mListener);
    }
    RawLink(const RawLink&) = delete;
    RawLink& operator=(const RawLink&) = delete;

    // One request in flight at a time: the next starts only when all 8 bytes of the answer are in.
    void roundTrip()
    {
        const uint8_t request[24] = {};
        uint8_t answer[8];
        ::send(mClient, request, sizeof request, 0);
        readExact(mClient, answer, sizeof answer);
    }

private:
    // TCP keeps no message borders, so a request may come in pieces: 16 bytes leave n at 8 and the
    // loop goes on. False on a closed connection or an error.
    static bool readExact(int fd, uint8_t* p, size_t n)
    {
        while (n > 0) {
            const ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    // These initialisers run before the constructor's body, which can therefore bind and connect
    // at once.
    int mListener = ::socket(AF_INET, SOCK_STREAM, 0);
    int mClient = ::socket(AF_INET, SOCK_STREAM, 0);
    int mServer = -1;
    std::thread mEcho;
};

void BM_RawPingPong(benchmark::State& state)
{
    RawLink link;
    for (auto _ : state)
        link.roundTrip();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

// One synchronous call and one raw round trip in turn, so that both see the
// same machine; the iteration's time is the call's. Counters: both medians
// in microseconds and times_baseline, the call's time over the round trip's.
void BM_SyncInvokeAgainstRawPingPong(benchmark::State& state)
{
    SyncCall call;
    RawLink link;
    std::vector<double> calls;
    std::vector<double> rounds;
    const auto micros = [](auto from, auto to) { return std::chrono::duration<double, std::micro>(to - from).count(); };
    // The raw round trip runs on the model thread too, so both measurements are made from the same
    // thread.
    onModelThread(call.client.get(), [&] {
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            SmartPtr<base::core::Object> reply = call.invoke();
            auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(reply.get());
            calls.push_back(micros(start, end));
            // The library wants seconds and the list holds microseconds: 250 becomes 0.00025. The
            // raw round trip after this stays out of the reported time.
            state.SetIterationTime(calls.back() * 1e-6);
            start = std::chrono::steady_clock::now();
            link.roundTrip();
            end = std::chrono::steady_clock::now();
            rounds.push_back(micros(start, end));
        }
    });
    // Sorts the list in place and takes the upper middle: index 2 of four values. The list must
    // not be empty.
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double callMedian = median(calls);
    const double round = median(rounds);
    state.SetItemsProcessed(state.iterations());
    state.counters["ours_p50_us"] = callMedian;
    state.counters["baseline_p50_us"] = round;
    // Above 1 the call is the slower one: 30 against 20 microseconds gives 1.5.
    state.counters["times_baseline"] = callMedian / round;
}
BENCHMARK(BM_SyncInvokeAgainstRawPingPong)->UseManualTime();

// Arg 1: reducible attribute (count); 0: not reducible (serial).
void BM_Changes(benchmark::State& state)
{
    const bool reducible = state.range(0) == 1;
    // The process id keeps runs side by side from sharing a semaphore.
    const std::string name = "ostrel-queue-capacity-bench-" + std::to_string(getpid());
    // Declared before the peer, which holds a pointer to it, and so destroyed after it.
    base::core::Semaphore permits;
    permits.createNamed(String(name), 2);
    BenchPeer peer;
    // The name and the permits are set before logIn, because the peer sends the name in its login
    // answer.
    peer.semaphoreName = name;
    peer.permits = &permits;
    const SmartPtr<BenchClient> client = logIn(peer);
    auto* root = dynamic_cast<linktest::TestDocument*>(client->getRootObject());
    // The two definitions come from different getters; the cast gives both arms of the choice one
    // type.
    ostrel::core::Int32AttributeDefinition* definition =
        reducible ? static_cast<ostrel::core::Int32AttributeDefinition*>(
                        root->getClassDefinition()->getCountAttributeDefinition())
                  : root->getClassDefinition()->getSerialAttributeDefinition();
    // Counted up before each change, so the values run 1, 2, 3 and so on. None repeats, which is
    // why seeing the last one at the peer proves that the last change has arrived.
    int32_t value = 0;
    onModelThread(client.get(), [&] {
        for (auto _ : state) {
            definition->setAndRecord(root, ++value);
            // A batch boundary: flushes when the sender is idle.
            client->endBatch();
            // The loop ends a batch before it begins one, so it relies on a batch being open when
            // the action starts, and it leaves one open at the end.
            client->beginBatch();
        }
    });
    // Until the last change has reached the peer.
    while (peer.lastValue.load(std::memory_order_acquire) != value)
        std::this_thread::yield();
    // The wait for the peer comes after the loop, so it is not in the measured time.
    state.SetItemsProcessed(state.iterations());
    // A value below 1 shows merging: 1000 changes that arrive in 250 messages give 0.25.
    state.counters["messages_per_change"] =
        static_cast<double>(peer.messages.load()) / static_cast<double>(state.iterations());
    // Closed and joined while the peer and the semaphore still exist.
    client->close();
    client->join();
}
BENCHMARK(BM_Changes)->Arg(1)->Arg(0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
