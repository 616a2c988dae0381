// A script's live edits of a served project, made as the user interface
// makes them over the link: each edit is applied to the peer's mirror and
// sent to the project's clients as one change request. One line each:
//
//   set OBJECT MEMBER VALUE       an attribute: true or false, a number, "a
//                                 text", an enumeration value's name or id;
//                                 a one-to-one relationship: @ID, null, or a
//                                 new object as JSON
//   insert OBJECT MEMBER INDEX X  into a one-to-many relationship (INDEX a
//                                 number or "end"): X is @ID (an object of
//                                 the document) or a new object as JSON
//   remove OBJECT MEMBER INDEX
//   remove-all OBJECT MEMBER
//   get OBJECT MEMBER             prints the mirror's value (what the
//                                 engine wrote back shows here)
//   meters                        prints each meter's current peaks
//   reset-meter NAME              refills the meter's record with 0xFF
//                                 bytes: meters prints none until the
//                                 engine writes it again
//   # a comment, or an empty line: nothing
//
// OBJECT is a document id, or a displayed title (or name) followed by
// member names through one-to-one relationships: Audio.mixer.mute. MEMBER
// is a member's name or id. A new object's VU meters whose helpers' ids are
// -1 get records of the project's shared memory; meters prints a track
// mixer's by the track's title, any other as "meter<the atom's id>".
//
// Every printed line starts with "at T s: " (T: the monotonic clock,
// CLOCK_MONOTONIC, in seconds). A bad line prints "error: LINE: WHY" and
// changes nothing; so does a line that could not be sent to every client
// (a client's permit did not come in time, a write failed), except that
// the mirror keeps the change it applied.
#pragma once

#include "testing/peer/DocumentPeer.h"
#include "testing/peer/ProjectMemory.h"

#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class PeerCommands {
public:
    // The memory may be null (meters then prints none).
    PeerCommands(DocumentPeer& project, ProjectMemory* memory, std::function<void(const std::string&)> print);

    // Runs one line; false for a bad one.
    bool run(const std::string& line);
    // Prints the text as a line of its own, stamped.
    void print(const std::string& text);

    // The monotonic clock in seconds.
    static double now();

private:
    struct Meter {
        std::string track;
        int32_t handle;
    };

    void runOrThrow(const std::vector<std::string>& words, const std::string& rest);
    ostrel::core::ModelObject* resolve(const std::string& name);
    void addMeters(ostrel::core::ModelObject* object);
    void sendChange(ostrel::core::ModelObject* request);
    // Gives the new object's meters their records, then sends the request;
    // a refusal takes the meters back.
    void sendNew(ostrel::core::ModelObject* object,
                 const std::function<base::core::SmartPtr<ostrel::core::ModelObject>()>& makeRequest);
    std::vector<Meter> allMeters() const;
    void resetMeter(const std::string& name);
    void printMeters();

    DocumentPeer& mProject;
    ProjectMemory* mMemory;
    std::function<void(const std::string&)> mPrint;
    std::vector<Meter> mAddedMeters;
};

// Reads lines from a file or a FIFO on a thread of its own and hands each
// to the callback. A file ends at its end; a FIFO is read on as writers come
// and go, until the reader is destroyed. A line longer than maxLine bytes is
// dropped (up to its newline) and reported to onError once.
class CommandReader {
public:
    static constexpr size_t kMaxLine = size_t{1} << 20;

    // Opens the path; throws std::runtime_error when it cannot be opened or
    // is neither a file nor a FIFO.
    CommandReader(const std::string& path, std::function<void(const std::string&)> onLine,
                  std::function<void(const std::string&)> onError, size_t maxLine = kMaxLine);
    ~CommandReader();
    CommandReader(const CommandReader&) = delete;
    CommandReader& operator=(const CommandReader&) = delete;

    // Whether a file was read to its end (never for a FIFO).
    bool finished() const { return mFinished.load(); }

private:
    void read();

    std::function<void(const std::string&)> mOnLine;
    std::function<void(const std::string&)> mOnError;
    size_t mMaxLine;
    int mFd = -1;
    bool mFifo = false;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mFinished{false};
    std::thread mThread;
};

} // namespace standin
