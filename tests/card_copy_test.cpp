/*
 * Checks that CardCopy::Refresh takes the client's track record only after the client's
 * trackChanges counter has moved since its last copy, or when it is handed a different client. The
 * fixture writes the record straight under the client's dataMutex, either leaving the counter
 * alone or moving it. It also drives real polls through SpotifyAPITestPeer::Poll, answered by
 * host.CompleteNext, then compares the copy's four shown fields with what each step should leave.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ClientTest.h"
#include "overlay/CardCopy.h"

namespace {

// The four copied fields a test compares; Of takes them out of a CardCopy and ExpectShown checks
// each field on its own, so a failure names the field that differs.
struct Shown {
    std::string title;
    std::string artists;
    std::int32_t progressMs;
    std::int32_t durationMs;
};

Shown Of(const CardCopy& copy) { return Shown{copy.title, copy.artists, copy.progressMs, copy.durationMs}; }

void ExpectShown(const Shown& actual, const Shown& expected) {
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.artists, expected.artists);
    EXPECT_EQ(actual.progressMs, expected.progressMs);
    EXPECT_EQ(actual.durationMs, expected.durationMs);
}

class CardCopyTest : public ClientTest {
protected:
    void SetUp() override { GiveTokens("access-1", "refresh-1", 3600); }

    // Writes the record as a test can, without moving the counter.
    void WriteQuietly(const std::string& title, std::int32_t progressMs) {
        std::scoped_lock lock(api->dataMutex);
        api->trackTitle = title;
        api->progressMs = progressMs;
    }
    void SetCounter(std::uint32_t value) {
        std::scoped_lock lock(api->dataMutex);
        api->trackChanges = value;
    }
    void PollAndAnswer(int status, const std::string& body) {
        // Starts a poll with true as its second argument, then answers the request it left on the
        // host with the given status and body.
        SpotifyAPITestPeer::Poll(*api, true);
        host.CompleteNext(status, body);
    }
    void MoveCounter() {
        std::scoped_lock lock(api->dataMutex);
        ++api->trackChanges;
    }

    CardCopy copy;
};

// A steady frame copies nothing; the counter alone says when to copy again,
// also across its wrap, and a new client is never taken for the old one.
TEST_F(CardCopyTest, CopiesOnlyAfterTheCounterMoved) {
    WriteQuietly("First", 1);
    copy.Refresh(api);
    ExpectShown(Of(copy), {"First", "Not Playing", 1, 0});  // the first look copies

    // The record changes but the counter does not, so this Refresh keeps the first title.
    WriteQuietly("Unannounced", 2);
    copy.Refresh(api);
    EXPECT_EQ(copy.title, "First");

    MoveCounter();
    copy.Refresh(api);
    ExpectShown(Of(copy), {"Unannounced", "Not Playing", 2, 0});

    // Moving the counter from its old value to the largest one still counts as a move, so the next
    // Refresh copies; the MoveCounter after it wraps the unsigned counter to 0, which must count
    // as a move too.
    SetCounter(std::numeric_limits<std::uint32_t>::max());
    WriteQuietly("Before the wrap", 3);
    copy.Refresh(api);
    EXPECT_EQ(copy.title, "Before the wrap");
    WriteQuietly("After the wrap", 4);
    MoveCounter();
    {
        std::scoped_lock lock(api->dataMutex);
        ASSERT_EQ(api->trackChanges, 0u);
    }
    copy.Refresh(api);
    ExpectShown(Of(copy), {"After the wrap", "Not Playing", 4, 0});

    // Another client whose counter stands where the old one's did.
    auto other = std::make_shared<SpotifyAPI>();
    {
        std::scoped_lock lock(other->dataMutex);
        other->trackTitle = "Other client";
        other->trackChanges = 0;
    }
    // The other client's counter is 0, the same value the old client's ended at, so only the
    // change of client can make this Refresh copy.
    copy.Refresh(other);
    EXPECT_EQ(copy.title, "Other client");
}

// Every way a poll stores the track moves the counter, so the card follows
// each of them on its next frame.
TEST_F(CardCopyTest, EveryStoreOfAPollReachesTheCard) {
    const std::string item = R"("explicit":false,"is_local":false,"duration_ms":200000,"name":"Song")";
    struct {
        const char* name;
        std::function<void()> act;
        Shown expected;
    } cases[] = {
        {"a track",
         [&] {
             PollAndAnswer(200, R"({"is_playing":true,"progress_ms":1500,"timestamp":7,"item":{)" + item +
                                      R"(,"artists":[{"name":"A"},{"name":"B"}]}})");
         },
         {"Song", "A, B", 1500, 200000}},
        {"the same track a second on",
         [&] {
             PollAndAnswer(200, R"({"is_playing":true,"progress_ms":2500,"timestamp":8,"item":{)" + item +
                                      R"(,"artists":[{"name":"A"},{"name":"B"}]}})");
         },
         {"Song", "A, B", 2500, 200000}},
        {"nothing playing", [this] { PollAndAnswer(204, ""); }, {"Not Playing", "Not Playing", 0, 0}},
        {"a reply that fails part-way",
         [&] {
             // artists is a string here, not an array: title, progress and duration are still
             // stored, the artists end up empty, and the counter still moves.
             PollAndAnswer(200, R"({"is_playing":true,"progress_ms":9000,"timestamp":9,"item":{)" + item +
                                      R"(,"artists":"A"}})");
         },
         {"Song", "", 9000, 200000}},
        {"rate limited", [this] { PollAndAnswer(429, ""); }, {"Rate Limited", "Code: 429", 9000, 200000}},
        {"refused without retry",
         [this] {
             SpotifyAPITestPeer::Poll(*api, false);
             host.CompleteNext(401, "");
         },
         {"Bad OAuth request", "Code: 401", 9000, 200000}},
        {"no token left",
         [this] {
             GiveTokens("", "", 0);
             SpotifyAPITestPeer::Poll(*api, true);
         },
         {"Auth Required", "Missing refresh token", 9000, 200000}},
    };
    // Cases run in order on one client and one copy, so a failing case expects the progress and
    // duration that the earlier cases left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        copy.Refresh(api);
        ExpectShown(Of(copy), c.expected);
    }
}

}  // namespace
