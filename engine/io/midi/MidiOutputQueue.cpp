/*
 * Carries messages from any thread to the wrapped output through a fixed set of nodes that
 * circulate between a free list, an incoming stack and the queue thread's private sorted list. A
 * put takes a node, fills it, pushes it and releases the semaphore; run() collects, sorts, waits
 * and sends, then gives the node back. A node belongs to one place at a time, so its plain fields
 * need no lock: the release and acquire exchanges on the two list heads hand them over. The thread
 * must be stopped before the wrapped output is closed.
 */
#include "engine/io/midi/MidiOutputQueue.h"

#include "base/core/system/Clock.h"

#include <utility>

namespace MidiSystem {

namespace {

class SystemQueueClock final : public MidiQueueClock {
public:
    uint64_t now() override { return base::core::currentTimeNanos(true); }
    bool waitUntil(base::core::Semaphore& semaphore, uint64_t due) override { return semaphore.waitUntil(due); }
};

// Sequence numbers break ties between equal times, so messages with the same time keep the order
// in which they drew their numbers.
bool ordersBefore(uint64_t time, int64_t sequence, uint64_t otherTime, int64_t otherSequence)
{
    return time < otherTime || (time == otherTime && sequence < otherSequence);
}

} // namespace

MidiQueueClock& MidiQueueClock::system()
{
    static SystemQueueClock clock;
    return clock;
}

MidiOutputQueue::MidiOutputQueue(std::unique_ptr<MidiOutput> output, MidiQueueClock& clock)
    : MidiOutput(base::core::String("queue")), mOutput(std::move(output)), mClock(clock)
{
    // Links node 0 to 1 and so on up to 1023, whose next stays null and ends the list. The head
    // then starts as version 0, index 0.
    for (int32_t i = 0; i + 1 < NODE_COUNT; ++i)
        mNodes[i].next.store(&mNodes[i + 1], std::memory_order_relaxed);
    mFreeHead.store(0, std::memory_order_release);
    if (mOutput->isOpen())
        startThread();
}

MidiOutputQueue::~MidiOutputQueue()
{
    // The thread sends its remaining messages to the wrapped output as it ends, so closing has to
    // come after the join.
    stopThread();
    if (mOutput->isOpen())
        mOutput->close();
    // Nodes still on the incoming stack free their bytes with the node array.
}

bool MidiOutputQueue::open()
{
    if (!mOutput->open())
        return false;
    startThread();
    return true;
}

void MidiOutputQueue::close()
{
    stopThread();
    if (mOutput->isOpen())
        mOutput->close();
}

void MidiOutputQueue::sendShortMessage(uint32_t message, uint64_t time) { put(message, MidiBytes(), time); }

void MidiOutputQueue::sendSysexMessage(MidiBytes bytes, uint64_t time)
{
    // Empty bytes mark a node as a short message, so an empty long message let through here would
    // go out as short message 0.
    if (!bytes.empty())
        put(0, std::move(bytes), time);
}

int32_t MidiOutputQueue::getFreeNodeCount() const noexcept
{
    int32_t count = 0;
    const uint32_t head = static_cast<uint32_t>(mFreeHead.load(std::memory_order_acquire));
    // The bound on count ends the walk even if concurrent pops and pushes relink nodes under it.
    for (const Node* node = head == NO_NODE ? nullptr : &mNodes[head]; node != nullptr && count <= NODE_COUNT;
         node = node->next.load(std::memory_order_relaxed))
        ++count;
    return count;
}

// ---------------------------------------------------------------- putting in

void MidiOutputQueue::put(uint32_t message, MidiBytes bytes, uint64_t time)
{
    if (time == 0)
        time = mTimeCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // Drawn before a node is sought, so a dropped message leaves a gap in the numbers; only their
    // order matters.
    const int64_t sequence = mSequenceCounter.fetch_add(1, std::memory_order_relaxed);
    Node* node = popFree();
    if (node == nullptr) {
        mDropped.fetch_add(1, std::memory_order_relaxed);
        return; // the bytes go with their holder
    }
    node->time = time;
    node->sequence = sequence;
    node->message = bytes.empty() ? message : 0;
    node->bytes = std::move(bytes);
    // The release exchange publishes the node's fields to the acquire exchange in takeIncoming().
    // The semaphore is released only after the push, so a thread woken by that unit finds the
    // node.
    Node* head = mIncoming.load(std::memory_order_relaxed);
    do {
        node->next.store(head, std::memory_order_relaxed);
    } while (!mIncoming.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    mSemaphore.release();
}

uint32_t MidiOutputQueue::indexOf(const Node* node) const noexcept
{
    return node == nullptr ? NO_NODE : static_cast<uint32_t>(node - mNodes);
}

// Producers pop concurrently and the queue's thread pushes: the version in
// the head's upper half changes with every exchange, so a head that was
// popped and pushed back between the load and the exchange fails it.
MidiOutputQueue::Node* MidiOutputQueue::popFree() noexcept
{
    uint64_t head = mFreeHead.load(std::memory_order_acquire);
    for (;;) {
        const auto index = static_cast<uint32_t>(head);
        if (index == NO_NODE)
            return nullptr;
        // Another producer may already own this node. Reading its next is still well defined
        // because it is atomic, and a stale value is discarded when the exchange fails.
        Node* node = &mNodes[index];
        const uint64_t next = indexOf(node->next.load(std::memory_order_relaxed));
        // With version 5 and index 7 in the head and node 9 next, the new head is version 6, index
        // 9. An emptied list stores NO_NODE in the lower half and still counts the version up.
        const uint64_t desired = ((head >> 32) + 1) << 32 | next;
        if (mFreeHead.compare_exchange_weak(head, desired, std::memory_order_acquire, std::memory_order_acquire))
            return node;
    }
}

void MidiOutputQueue::pushFree(Node* node) noexcept
{
    // The release exchange below makes the cleared fields visible to the producer that pops this
    // node with acquire.
    uint64_t head = mFreeHead.load(std::memory_order_relaxed);
    for (;;) {
        const auto index = static_cast<uint32_t>(head);
        node->next.store(index == NO_NODE ? nullptr : &mNodes[index], std::memory_order_relaxed);
        const uint64_t desired = ((head >> 32) + 1) << 32 | indexOf(node);
        if (mFreeHead.compare_exchange_weak(head, desired, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
}

// ---------------------------------------------------------------- the thread

void MidiOutputQueue::startThread()
{
    if (mThread)
        return;
    // Must be cleared before the thread starts, or a reopened queue would leave its loop on the
    // first pass.
    mStopping.store(false, std::memory_order_release);
    mThread.reset(new base::core::LambdaThread([this] { run(); }, "MIDI Output Queue", 0));
    mThread->start();
}

void MidiOutputQueue::stopThread()
{
    if (!mThread)
        return;
    mStopping.store(true, std::memory_order_release);
    // Wakes the thread from either wait, so a stop does not have to sit out a distant due time.
    mSemaphore.release();
    mThread->join();
    mThread = nullptr;
}

void MidiOutputQueue::run()
{
    uint64_t lastKnownTime = mClock.now();
    SortedList list;
    for (;;) {
        takeIncoming(list);
        if (mStopping.load(std::memory_order_acquire))
            break;
        // Units left over from messages already taken only cause extra passes that find the stack
        // empty.
        if (list.head == nullptr) {
            mSemaphore.wait();
            continue;
        }
        const uint64_t due = list.head->time;
        if (due > lastKnownTime + SEND_EARLY_NANOS) {
            lastKnownTime = mClock.now();
            if (due > lastKnownTime + WAIT_MARGIN_NANOS) {
                // A message pushed since the last take may be due before this head, so it is
                // sorted in without entering the timed wait.
                if (mIncoming.load(std::memory_order_acquire) != nullptr)
                    continue;
                if (mClock.waitUntil(mSemaphore, due))
                    continue; // a new message: sort it in first
                // The timeout itself tells the time, so the clock is not read again. After waiting
                // for 1000000, a next head due at 1080000 lies within the 100000 margin and goes
                // at once.
                lastKnownTime = due;
            }
        }
        sendHead(list, due);
    }
    // Stopping: what was put in before the stop goes too, in order.
    takeIncoming(list);
    while (list.head != nullptr)
        sendHead(list, list.head->time);
}

void MidiOutputQueue::takeIncoming(SortedList& list)
{
    Node* taken = mIncoming.exchange(nullptr, std::memory_order_acquire);
    // The stack holds the newest first; oldest first mostly appends.
    Node* oldestFirst = nullptr;
    while (taken != nullptr) {
        Node* next = taken->next.load(std::memory_order_relaxed);
        taken->next.store(oldestFirst, std::memory_order_relaxed);
        oldestFirst = taken;
        taken = next;
    }
    while (oldestFirst != nullptr) {
        Node* node = oldestFirst;
        oldestFirst = node->next.load(std::memory_order_relaxed);
        node->next.store(nullptr, std::memory_order_relaxed);
        if (list.head == nullptr) {
            list.head = list.tail = node;
        } else if (!ordersBefore(node->time, node->sequence, list.tail->time, list.tail->sequence)) {
            list.tail->next.store(node, std::memory_order_relaxed);
            list.tail = node;
        } else {
            // Before the first node that orders after it.
            Node* previous = nullptr;
            Node* at = list.head;
            // Ends before running off the list, because the tail is known to order after the node.
            // With 100 and 300 in the list, a node for 200 stops at 300 and is linked behind 100;
            // the tail stays.
            while (!ordersBefore(node->time, node->sequence, at->time, at->sequence)) {
                previous = at;
                at = at->next.load(std::memory_order_relaxed);
            }
            node->next.store(at, std::memory_order_relaxed);
            if (previous == nullptr)
                list.head = node;
            else
                previous->next.store(node, std::memory_order_relaxed);
        }
    }
}

void MidiOutputQueue::sendHead(SortedList& list, uint64_t due)
{
    Node* node = list.head;
    list.head = node->next.load(std::memory_order_relaxed);
    if (list.head == nullptr)
        list.tail = nullptr;
    if (!node->bytes.empty())
        mOutput->sendSysexMessage(std::move(node->bytes), due);
    else
        mOutput->sendShortMessage(node->message, due);
    // The node must be empty before it is given back: once pushFree() succeeds, a producer may be
    // filling it.
    node->bytes.reset();
    node->time = 0;
    pushFree(node);
}

} // namespace MidiSystem
