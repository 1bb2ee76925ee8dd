/*
 * Tests the log functions, which format their arguments with "{}" placeholders and write the line
 * to the host console through globalCvarManager with a "[Melvory/Level]: " prefix. Arguments are
 * inserted as given, so braces inside them are never read as placeholders. With no console set
 * nothing is written, and a console that throws does not reach the caller.
 */
#include <gtest/gtest.h>

#include "Logging.h"
#include "TestHost.h"

namespace {

class LoggingTest : public ::testing::Test {
protected:
    // Each test gets a fresh console, reset afterwards so the global does not carry into other
    // tests.
    void SetUp() override { globalCvarManager = std::make_shared<CVarManagerWrapper>(); }
    void TearDown() override { globalCvarManager.reset(); }
    TestHost host;
};

TEST_F(LoggingTest, PrefixesEachLevel) {
    LogError("Failed to load FontLarge");
    LogInfo("Code: {}", 500);
    LogWarning("Shutting down Auth Server");
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{"[Melvory/Error]: Failed to load FontLarge",
                                                     "[Melvory/Info]: Code: 500",
                                                     "[Melvory/Warning]: Shutting down Auth Server"}));
}

TEST_F(LoggingTest, ArgumentsWithBracesAreWrittenUnchanged) {
    const std::string outside = "type_error: {} and { and }}";
    LogError("{}", outside);
    // A JSON body as an argument keeps its braces and quotes unchanged.
    LogError("SpotifyAPI::ExchangeCode: Request failed with status {}: {}", 400, std::string("{\"error\":\"x\"}"));
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                               "[Melvory/Error]: type_error: {} and { and }}",
                               "[Melvory/Error]: SpotifyAPI::ExchangeCode: Request failed with status 400: {\"error\":\"x\"}"}));
}

TEST_F(LoggingTest, WritesNothingBeforeTheConsoleIsSet) {
    globalCvarManager.reset();
    LogInfo("Saved Settings!");
    EXPECT_TRUE(host.Logs().empty());
}

}  // namespace

namespace {

// Outside LoggingTest, so no TestHost stands behind the wrapper and its write throws.
TEST(LoggingWithoutHostTest, ALineTheHostCannotTakeIsDropped) {
    // A console wrapper with no host behind it throws; the caller must not see it.
    globalCvarManager = std::make_shared<CVarManagerWrapper>();
    EXPECT_NO_THROW(LogError("Failed to parse latest save file."));
    globalCvarManager.reset();
}

}  // namespace
