// The host's console lines for its built-in fake service: each request once,
// and a look copies only the requests since the last one.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include "FakeSpotifyService.h"
#include "ServiceLog.h"

namespace {

using fakeservice::FakeSpotifyService;

class ServiceLogTest : public ::testing::Test {
protected:
    // Each fixture gets a folder named by process id, so parallel test processes do not share one,
    // and a fake that keeps at most 8 requests; the client verifies the fake's certificate against
    // its CA file.
    ServiceLogTest()
        : folder(std::filesystem::temp_directory_path() / ("melvory-service-log-" + std::to_string(getpid()))),
          service({.folder = folder, .keptRequests = 8}),
          client("127.0.0.1", service.Port()) {
        client.set_ca_cert_path(service.CaFile().c_str());
        client.enable_server_certificate_verification(true);
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(20));
        client.set_keep_alive(true);
    }
    // Removes everything the fake wrote into the folder.
    ~ServiceLogTest() override { std::filesystem::remove_all(folder); }

    // Polls without a token: recorded before the fake answers.
    void Polls(int n) {
        // 401 because no token is sent; an ASSERT here returns only from this helper, so the
        // calling test goes on.
        for (int i = 0; i < n; ++i) ASSERT_EQ(client.Get(kPoll)->status, 401);
    }

    static constexpr const char* kPoll = "/v1/me/player/currently-playing";
    // The expected line: method, client address joined to the path, then the status.
    const std::string pollLine = std::string("service: GET 127.0.0.1") + kPoll + " 401";
    std::filesystem::path folder;
    FakeSpotifyService service;
    httplib::SSLClient client;
    ServiceLog log;
};

TEST_F(ServiceLogTest, PrintsEachRequestOnce) {
    // Nothing before the first request.
    EXPECT_TRUE(log.NewLines(service).empty());
    Polls(3);
    EXPECT_EQ(log.NewLines(service), std::vector<std::string>(3, pollLine));
    // A second look right after the first finds nothing: no line is printed twice.
    EXPECT_TRUE(log.NewLines(service).empty());
    ASSERT_EQ(client.Get("/image/nothing")->status, 404);
    EXPECT_EQ(log.NewLines(service), std::vector<std::string>{"service: GET 127.0.0.1/image/nothing 404"});
}

TEST_F(ServiceLogTest, SaysHowManyLeftTheRecordBeforeItLooked) {
    Polls(1);
    EXPECT_EQ(log.NewLines(service).size(), 1u);
    // With 20 polls and only 8 kept, 20 - 8 = 12 left the record before the look and are summed up
    // in one line ahead of the 8 that remain.
    Polls(20);  // the fake keeps 8
    std::vector<std::string> expected{"service: 12 request(s) not shown"};
    expected.insert(expected.end(), 8, pollLine);
    EXPECT_EQ(log.NewLines(service), expected);
    EXPECT_TRUE(log.NewLines(service).empty());
}

}  // namespace
