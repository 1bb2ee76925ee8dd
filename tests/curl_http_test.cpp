/*
 * Exercises hostkit::CurlHttp against a cpp-httplib server on a loopback port and, in one test, a
 * fake service over TLS. Fetch turns the callback interface into a blocking call through a
 * promise, so each test reads the status and body directly. A status of 0 with an empty body
 * stands for every failure that produced no usable HTTP answer. LocalServer's /hold route parks
 * handlers until Release, which lets tests keep requests in flight and cancel them, and each test
 * gets its own temporary folder for downloads.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "CurlHttp.h"
#include "FakeSpotifyService.h"

namespace {

struct Answer {
    int status = -1;
    std::string body;
};

// Sends and waits for the completion.
Answer Fetch(hostkit::CurlHttp& http, CurlRequest request) {
    // Captured by reference, so the completion must run exactly once before get returns: a second
    // set_value throws, and none at all blocks forever.
    std::promise<Answer> done;
    auto answer = done.get_future();
    http.SendRequest(std::move(request), [&done](int status, std::string body) {
        done.set_value(Answer{status, std::move(body)});
    });
    return answer.get();
}

// Only the URL is set; an empty verb and body make CurlHttp send a GET, as the method test shows.
CurlRequest Get(const std::string& url) {
    CurlRequest request;
    request.url = url;
    return request;
}

// A port on which nothing listens: bound once, then closed.
int ClosedPort() {
    // Binding with the port left at zero lets the system pick a free port; after the socket is
    // closed nothing listens there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A plain HTTP server on a free loopback port with the routes these tests need.
class LocalServer {
public:
    LocalServer() {
        // Echoes the method, the X-Test and Content-Type headers and the body, joined by '|', so a
        // missing header shows as an empty field.
        auto echo = [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(q.method + "|" + q.get_header_value("X-Test") + "|" + q.get_header_value("Content-Type") +
                              "|" + q.body,
                          "text/plain");
        };
        server_.Get("/echo", echo);
        server_.Post("/echo", echo);
        server_.Put("/echo", echo);
        server_.Delete("/echo", echo);
        server_.Get("/redirect-http", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/echo"); });
        // Points at an ftp URL on this same server, so a refusal comes from the scheme and not
        // from an unreachable host.
        server_.Get("/redirect-ftp", [this](const httplib::Request&, httplib::Response& r) {
            r.set_redirect("ftp://127.0.0.1:" + std::to_string(port) + "/file");
        });
        server_.Get("/redirect-file",
                    [](const httplib::Request&, httplib::Response& r) { r.set_redirect("file:///etc/hostname"); });
        server_.Get("/file", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("COVER-BYTES", "image/jpeg");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("not found", "text/plain");
        });
        // Serves the case where a response starts but its body never completes.
        server_.Get("/truncated", [](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(1000, "image/jpeg", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false;  // cut the connection after 10 of 1000 bytes
            });
        });
        // Counts itself as held, wakes WaitForHeld, then blocks until Release; the response goes
        // out only after that.
        server_.Get("/hold", [this](const httplib::Request&, httplib::Response& r) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            r.set_content("late", "text/plain");
        });
        // Idle kept-alive connections each hold a worker: enough for every test here.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
        port = server_.bind_to_any_port("127.0.0.1");
        // The server runs on its own thread; the loop waits until it accepts connections, so a
        // test's first request does not race the start.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~LocalServer() {
        // Released first, so handlers blocked in /hold can return before the server is stopped and
        // its thread joined.
        Release();
        server_.stop();
        thread_.join();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Returns false if fewer than count requests reached /hold within 10 seconds.
    bool WaitForHeld(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= count; });
    }
    void Release() {
        std::scoped_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    int port = 0;

private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool released_ = false;
};

class CurlHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the folders of parallel runs and of different
        // tests apart; TearDown deletes the folder with all it holds.
        folder = std::filesystem::temp_directory_path() /
                 ("melvory-curl-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A fixture member, so the server is up before the test body runs and outlives every CurlHttp
    // created inside it.
    LocalServer server;
    std::filesystem::path folder;
};

// An empty verb picks GET without a body and POST with one, while a given verb names the method
// either way. Content-Type is x when there is no body, so the echo shows the header is still sent.
TEST_F(CurlHttpTest, ChoosesTheMethodFromTheBodyUnlessTheVerbNamesOne) {
    hostkit::CurlHttp http;
    struct {
        const char* name;
        const char* verb;
        const char* body;
        const char* expected;
    } cases[] = {
        {"no body goes as GET", "", "", "GET||x|"},
        {"a body goes as POST", "", "grant_type=refresh_token", "POST||application/x-www-form-urlencoded|grant_type=refresh_token"},
        {"verb PUT", "PUT", "a=1", "PUT||application/x-www-form-urlencoded|a=1"},
        {"verb DELETE without body", "DELETE", "", "DELETE||x|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurlRequest request = Get(server.Url("/echo"));
        request.verb = c.verb;
        request.body = c.body;
        request.headers["Content-Type"] = c.body[0] != '\0' ? "application/x-www-form-urlencoded" : "x";
        const Answer answer = Fetch(http, request);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, c.expected);
    }
}

TEST_F(CurlHttpTest, SendsTheRequestHeaders) {
    hostkit::CurlHttp http;
    CurlRequest request = Get(server.Url("/echo"));
    request.headers["X-Test"] = "Bearer abc";
    // No Content-Type is set here, so that field of the echo stays empty.
    EXPECT_EQ(Fetch(http, request).body, "GET|Bearer abc||");
}

TEST_F(CurlHttpTest, CompletesOnAWorkerThread) {
    hostkit::CurlHttp http;
    std::promise<std::thread::id> ran;
    http.SendRequest(Get(server.Url("/echo")), [&](int, std::string) { ran.set_value(std::this_thread::get_id()); });
    // The completion runs on a thread other than the one that called SendRequest.
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

TEST_F(CurlHttpTest, GivesStatusZeroAndAnEmptyBodyWithoutAnAnswer) {
    // Options whose limits make the never-released /hold request end in a timeout instead of
    // waiting for Release.
    hostkit::CurlHttp http(hostkit::CurlHttp::Options{2000, 300});
    struct {
        const char* name;
        std::string url;
    } cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/echo"},
        {"total timeout", server.Url("/hold")},
        {"body cut off", server.Url("/truncated")},
        {"not a URL", "::not a url::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = Fetch(http, Get(c.url));
        // Every failure, including a URL that cannot be parsed, reaches the callback with status 0
        // and an empty body.
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.body, "");
    }
}

TEST_F(CurlHttpTest, SendsNothingWhenAHeaderWouldAddLines) {
    hostkit::CurlHttp http;
    struct {
        const char* name;
        std::string header;
        std::string value;
    } cases[] = {
        {"line feed in a value", "Authorization", "Bearer a\nX-Test: smuggled"},
        {"carriage return in a value", "Authorization", "Bearer a\r\nX-Test: smuggled"},
        {"colon in a name", "X-Test: smuggled\r\nAuthorization", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurlRequest request = Get(server.Url("/echo"));
        request.headers[c.header] = c.value;
        // The request fails with status 0 rather than sending a header that would add a line,
        // which the echo would show as an X-Test value.
        EXPECT_EQ(Fetch(http, request).status, 0);
    }
}

// Only http and https are accepted, both as the first URL and as a redirect target; /redirect-http
// leads to /echo and returns 200.
TEST_F(CurlHttpTest, SpeaksOnlyHttpAndHttpsRedirectsIncluded) {
    hostkit::CurlHttp http;
    struct {
        const char* name;
        std::string url;
        int status;
    } cases[] = {
        {"redirect to http is followed", server.Url("/redirect-http"), 200},
        {"redirect to ftp is refused", server.Url("/redirect-ftp"), 0},
        {"redirect to file is refused", server.Url("/redirect-file"), 0},
        {"file address", "file:///etc/hostname", 0},
        {"ftp address", "ftp://127.0.0.1:" + std::to_string(server.port) + "/file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fetch(http, Get(c.url)).status, c.status);
    }
}

TEST_F(CurlHttpTest, DownloadReplacesTheFileOnlyOnStatus200) {
    hostkit::CurlHttp http;
    struct {
        const char* name;
        std::string url;
        int status;
        const char* content;
    } cases[] = {
        {"200 is renamed into place", server.Url("/file"), 200, "COVER-BYTES"},
        {"404 leaves the old file", server.Url("/missing"), 404, "OLD"},
        {"a cut-off body leaves the old file", server.Url("/truncated"), 0, "OLD"},
        {"no answer leaves the old file", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 0, "OLD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path target = folder / "cover_1.jpg";
        // The target is filled with OLD beforehand, so each case can tell whether the download
        // replaced it.
        std::ofstream(target, std::ios::binary) << "OLD";
        std::promise<std::pair<int, std::wstring>> done;
        http.SendDownload(Get(c.url), target.wstring(),
                          [&](int status, std::wstring path) { done.set_value({status, path}); });
        const auto [status, path] = done.get_future().get();
        EXPECT_EQ(status, c.status);
        // The callback hands back the target path even when nothing was written to it.
        EXPECT_EQ(path, target.wstring());
        EXPECT_EQ(ReadFile(target), c.content);
        // No temporary file is left beside the target.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    }
}

TEST_F(CurlHttpTest, DownloadOfAnErrorCreatesNoFile) {
    hostkit::CurlHttp http;
    const std::filesystem::path target = folder / "cover_2.jpg";
    std::promise<int> done;
    http.SendDownload(Get(server.Url("/missing")), target.wstring(), [&](int status, std::wstring) { done.set_value(status); });
    EXPECT_EQ(done.get_future().get(), 404);
    // A 404 for a target that did not exist leaves the folder empty, so the error body is not kept
    // as a file.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(CurlHttpTest, DownloadIntoAMissingFolderGivesStatusZero) {
    hostkit::CurlHttp http;
    std::promise<int> done;
    http.SendDownload(Get(server.Url("/file")), (folder / "no" / "such.jpg").wstring(),
                      [&](int status, std::wstring) { done.set_value(status); });
    // Writing into a folder that does not exist fails and is reported as status 0, like the other
    // failures without a usable answer.
    EXPECT_EQ(done.get_future().get(), 0);
}

TEST_F(CurlHttpTest, RoutesTheServiceHostsToALocalFakeThatItsCaVouchesFor) {
    // The fake keeps its TLS files under a subfolder of the test's folder; RouteHost then sends
    // each of its host names to the fake's loopback port.
    fakeservice::FakeSpotifyService service({.folder = folder / "tls"});
    hostkit::CurlHttp http;
    for (const std::string& host : fakeservice::FakeSpotifyService::Hosts())
        http.RouteHost(host, "127.0.0.1", service.Port());

    // Without the fake's CA the certificate is not trusted.
    EXPECT_EQ(Fetch(http, Get("https://api.spotify.com/v1/me/player/currently-playing")).status, 0);

    http.SetCaFile(service.CaFile());
    CurlRequest request = Get("https://api.spotify.com/v1/me/player/currently-playing");
    request.headers["Authorization"] = "Bearer " + service.SeedTokens().accessToken;
    const Answer answer = Fetch(http, request);
    // 204 from the fake; the recorded request keeps the original host name, so routing changes
    // only where the connection goes.
    EXPECT_EQ(answer.status, 204);
    const auto recorded = service.Last("/v1/me/player/currently-playing");
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->host, "api.spotify.com");
    EXPECT_EQ(recorded->method, "GET");
}

TEST_F(CurlHttpTest, DestructorCancelsRequestsInFlightCompletingEachOnce) {
    constexpr int kRequests = 5;
    // One counter per request, so a completion called twice or never shows up at its own index.
    std::atomic<int> calls[kRequests] = {};
    std::atomic<int> zeros{0};
    {
        hostkit::CurlHttp http;
        for (int i = 0; i < kRequests; ++i)
            http.SendRequest(Get(server.Url("/hold")), [&, i](int status, std::string body) {
                ++calls[i];
                zeros += status == 0 && body.empty();
            });
        // All five are parked in /hold before the block ends, so the destructor finds them in
        // flight.
        ASSERT_TRUE(server.WaitForHeld(kRequests));
    }
    // Read after the destructor returned: every completion has run once, each with status 0 and an
    // empty body.
    for (const auto& c : calls) EXPECT_EQ(c.load(), 1);
    EXPECT_EQ(zeros.load(), kRequests);
}

TEST_F(CurlHttpTest, CancelAllLeavesTheBackendUsable) {
    hostkit::CurlHttp http;
    std::atomic<int> cancelled{0};
    http.SendRequest(Get(server.Url("/hold")), [&](int status, std::string) { cancelled += status == 0; });
    ASSERT_TRUE(server.WaitForHeld(1));
    // CancelAll returns only after the cancelled completion has run, since the counter is read
    // straight after it.
    http.CancelAll();
    EXPECT_EQ(cancelled.load(), 1);
    EXPECT_EQ(http.InFlight(), 0u);
    // A new request sent after the cancel still completes with 200.
    EXPECT_EQ(Fetch(http, Get(server.Url("/echo"))).status, 200);
}

TEST_F(CurlHttpTest, WaitForAllCoversRequestsSentFromCompletions) {
    hostkit::CurlHttp http;
    std::atomic<int> chained{0};
    // Each completion sends a second request from the worker; WaitForAll must wait for those as
    // well, so all ten chained answers are counted.
    for (int i = 0; i < 10; ++i)
        http.SendRequest(Get(server.Url("/echo")), [&](int, std::string) {
            http.SendRequest(Get(server.Url("/echo")), [&](int status, std::string) { chained += status == 200; });
        });
    http.WaitForAll();
    EXPECT_EQ(chained.load(), 10);
    EXPECT_EQ(http.InFlight(), 0u);
}

TEST_F(CurlHttpTest, CallsEveryCompletionExactlyOnceWhateverTheOutcome) {
    hostkit::CurlHttp http;
    const std::string urls[] = {server.Url("/echo"), server.Url("/missing"), server.Url("/redirect-ftp"),
                                "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", server.Url("/truncated")};
    constexpr int kRequests = 40;
    std::atomic<int> calls[kRequests] = {};
    // i % 2 picks a request or a download and i % 5 picks the URL; since 5 is odd, every URL is
    // tried both ways. Each download has its own target, f0 to f39.
    for (int i = 0; i < kRequests; ++i) {
        if (i % 2 == 0)
            http.SendRequest(Get(urls[i % 5]), [&, i](int, std::string) { ++calls[i]; });
        else
            http.SendDownload(Get(urls[i % 5]), (folder / "f").concat(std::to_string(i)).wstring(),
                              [&, i](int, std::wstring) { ++calls[i]; });
    }
    http.WaitForAll();
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
}

TEST_F(CurlHttpTest, AThrowingCompletionDoesNotStopTheWorker) {
    hostkit::CurlHttp http;
    // The thrown exception must not end the worker: the next request still completes with 200.
    http.SendRequest(Get(server.Url("/echo")), [](int, std::string) { throw std::runtime_error("boom"); });
    EXPECT_EQ(Fetch(http, Get(server.Url("/echo"))).status, 200);
}

}  // namespace
