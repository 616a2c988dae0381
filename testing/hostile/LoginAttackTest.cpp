// The engine's side of a link against peers that misbehave before the
// document arrives: at the handshake, in place of the login response or
// inside it. Every row runs twice, against the client library in this
// process and against ostrel-mirror as a child process; each ends with one
// line that says why, in bounded time and memory, and nothing hangs.

#include "HostileLink.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using hostile::EngineClient;
using hostile::SmartPtr;
using standin::Connection;
using Mode = standin::ReplyMode;

enum class Expect {
    Unreachable, // the handshake fails: the caller gets the reason
    LoginFailed, // "Login failed: " and the reason
    Ended,       // logged in, then the connection ends
};

struct LoginAttack {
    const char* name;
    Mode handshake;
    hostile::ScriptedPeer::Script script;
    Expect expect;
    std::string reason;
};

void appendI32(std::vector<uint8_t>& out, uint32_t v) { standin::appendU32BE(out, v); }

// The login response up to its document data, then the rest as given.
std::vector<uint8_t> loginResponseWithUserName(const std::vector<uint8_t>& userNameBytes)
{
    std::vector<uint8_t> out;
    const std::vector<uint8_t> whole = hostile::loginSucceeded();
    // 26, the document's length and bytes: the name follows them.
    const uint32_t documentLength =
        uint32_t(whole[4]) << 24 | uint32_t(whole[5]) << 16 | uint32_t(whole[6]) << 8 | whole[7];
    out.assign(whole.begin(), whole.begin() + 8 + documentLength);
    out.insert(out.end(), userNameBytes.begin(), userNameBytes.end());
    return out;
}

// Answers the login request with the bytes, then stays until the client
// closes.
hostile::ScriptedPeer::Script answer(std::vector<uint8_t> bytes)
{
    return [bytes](Connection& c) {
        if (!hostile::readLoginRequest(c))
            return;
        c.writeBytes(bytes);
        hostile::waitForClose(c);
    };
}

const std::vector<LoginAttack>& attacks()
{
    static const std::vector<LoginAttack> rows = {
        {"HandshakeClosed", Mode::CloseWithoutReply, {}, Expect::Unreachable, "The server closed the connection"},
        {"HandshakeSilent", Mode::Silent, {}, Expect::Unreachable, "No answer from the server within 10 seconds"},
        {"HandshakeBadReply", Mode::BadByte, {}, Expect::Unreachable, "Unexpected response from server"},
        {"SilentAfterLoginRequest", Mode::Answer,
         [](Connection& c) {
             hostile::readLoginRequest(c);
             hostile::waitForClose(c);
         },
         Expect::LoginFailed, "No answer from the server within 10 seconds"},
        {"SilentMidLoginResponse", Mode::Answer,
         [](Connection& c) {
             hostile::readLoginRequest(c);
             const std::vector<uint8_t> whole = hostile::loginSucceeded();
             c.writeBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
             hostile::waitForClose(c);
         },
         Expect::LoginFailed, "No answer from the server within 10 seconds"},
        {"ClosedAfterLoginRequest", Mode::Answer, [](Connection& c) { hostile::readLoginRequest(c); },
         Expect::LoginFailed, "The server closed the connection"},
        {"ResetAfterLoginRequest", Mode::Answer,
         [](Connection& c) {
             hostile::readLoginRequest(c);
             const linger abort{1, 0};
             ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             c.close();
         },
         Expect::LoginFailed, "The server reset the connection"},
        {"Refused", Mode::Answer,
         [](Connection& c) {
             std::vector<uint8_t> refused;
             appendI32(refused, 121);
             standin::appendWireString(refused, "no such document");
             answer(refused)(c);
         },
         Expect::LoginFailed, "no such document"},
        {"UnknownClass", Mode::Answer, answer({0x7F, 0xFF, 0x00, 0x01}), Expect::LoginFailed,
         "Unknown class id: 2147418113"},
        {"StringBeyondTheLimit", Mode::Answer, answer(loginResponseWithUserName({0x7F, 0xFF, 0xFF, 0xFF})),
         Expect::LoginFailed, "A string of 2147483647 bytes exceeds the limit of 16777216"},
        {"InvalidAsciiInTheUserName", Mode::Answer, answer([] {
             std::vector<uint8_t> rest{0, 0, 0, 1, 0xC3};
             const std::vector<uint8_t> whole = hostile::loginSucceeded();
             // user id, client id bits, no users, no semaphore
             rest.insert(rest.end(), whole.end() - 16, whole.end());
             return loginResponseWithUserName(rest);
         }()),
         Expect::LoginFailed, "Refused the login response: Invalid ASCII byte: c3"},
        {"UndecodableDocument", Mode::Answer,
         [] {
             std::vector<uint8_t> response;
             appendI32(response, 26);
             appendI32(response, 4);
             appendI32(response, 0x7FFF0002); // the document: a class nobody has
             standin::appendWireString(response, "engine");
             appendI32(response, 3);
             appendI32(response, 8);
             appendI32(response, 3);
             standin::appendWireString(response, "");
             return answer(response);
         }(),
         Expect::LoginFailed, "Unknown class id: 2147418114"},
        {"ClosedRightAfterLogin", Mode::Answer,
         [](Connection& c) {
             if (hostile::readLoginRequest(c))
                 c.writeBytes(hostile::loginSucceeded());
         },
         Expect::Ended, "The server closed the connection"},
    };
    return rows;
}

void PrintTo(const LoginAttack& attack, std::ostream* out) { *out << attack.name; }

class LoginAttacks : public testing::TestWithParam<LoginAttack> {};

std::string rowName(const testing::TestParamInfo<LoginAttack>& info) { return info.param.name; }

// The engine's client library: the outcome, the one line, join, the heap.
TEST_P(LoginAttacks, TheClientEndsTheLinkWithOneLine)
{
    const LoginAttack& attack = GetParam();
    hostile::ScriptedPeer peer(attack.handshake, attack.script);
    hostile::resetHeapPeak();
    const int64_t heapBefore = hostile::heapInUse();
    hostile::ErrorCapture errors;
    SmartPtr<EngineClient> client;
    try {
        client = hostile::connectEngine(peer.port());
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(attack.expect, Expect::Unreachable) << e.getMessage().toStdString();
        EXPECT_EQ(e.getMessage().toStdString(), attack.reason);
        EXPECT_TRUE(errors.lines().empty());
        return;
    }
    ASSERT_NE(attack.expect, Expect::Unreachable);
    using Outcome = EngineClient::Outcome;
    if (attack.expect == Expect::Ended) {
        EXPECT_TRUE(client->waitFor(Outcome::Broken, 15000));
        EXPECT_EQ(client->outcomes(), (std::vector<Outcome>{Outcome::LoggedIn, Outcome::Broken}));
        EXPECT_EQ(client->message(), attack.reason);
        EXPECT_EQ(errors.lines(), std::vector<std::string>{"Connection to the server ended: " + attack.reason});
    } else {
        EXPECT_TRUE(client->waitFor(Outcome::LoginFailed, 15000));
        EXPECT_EQ(client->outcomes(), std::vector<Outcome>{Outcome::LoginFailed});
        EXPECT_EQ(client->message(), attack.reason);
        EXPECT_EQ(errors.lines(), std::vector<std::string>{"Login failed: " + attack.reason});
    }
    hostile::closeAndJoin(*client);
    EXPECT_LT(hostile::heapPeak() - heapBefore, 8 << 20);
}

// ostrel-mirror: ends by itself with its exit code and one line on its
// error stream, in bounded time and memory.
TEST_P(LoginAttacks, TheMirrorToolEndsWithOneLine)
{
    const LoginAttack& attack = GetParam();
    hostile::ScriptedPeer peer(attack.handshake, attack.script);
    const hostile::MirrorRun run = hostile::runMirror(peer.port(), 30000);
    ASSERT_TRUE(run.exited) << "signal " << run.signal << " after " << run.millis << " ms";
    EXPECT_LT(run.millis, 20000);
    EXPECT_LT(run.maxResidentKiB, 512 * 1024);
    switch (attack.expect) {
    case Expect::Unreachable:
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.errorLines, std::vector<std::string>{"Cannot reach the server on port " +
                                                           std::to_string(peer.port()) + ": " + attack.reason});
        break;
    case Expect::LoginFailed:
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errorLines, std::vector<std::string>{"Login failed: " + attack.reason});
        break;
    case Expect::Ended:
        // It mirrors the document before the close, or reports the close.
        if (run.exitCode == 0)
            EXPECT_LE(run.errorLines.size(), 1u);
        else
            EXPECT_EQ(run.errorLines, std::vector<std::string>{"Connection to the server ended: " + attack.reason});
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, LoginAttacks, testing::ValuesIn(attacks()), rowName);

} // namespace
