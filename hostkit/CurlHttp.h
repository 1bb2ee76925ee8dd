#pragma once
// HttpBackend on libcurl: one worker thread drives every transfer (curl multi)
// and calls each completion exactly once on that thread.
//
// - A request with a body goes as POST, one without as GET, unless
//   CurlRequest::verb names a method.
// - Only http and https are spoken, redirects included (at most 5 followed).
// - No HTTP answer (refused, timed out, cut off, TLS failure, cancelled, a
//   header holding a line break): status 0 and an empty body.
// - A download is written to a temporary file beside the target and renamed
//   over it only on status 200; nothing else is ever left at the target path.
// - Routes send a host name to another address and port (curl's connect-to)
//   and a CA file can replace the trusted roots, so the real https addresses
//   of a service reach a local fake with its own certificate.
//
// Completions must not call WaitForAll or CancelAll or destroy the backend
// (they run on the worker that these wait for). form_data and progress_function are not used.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpBackend.h"

namespace hostkit {

class CurlHttp final : public HttpBackend {
public:
    struct Options {
        long connectTimeoutMs = 10'000;
        long totalTimeoutMs = 30'000;
    };

    CurlHttp();
    explicit CurlHttp(Options options);
    // Cancels what is still in flight (completing it with status 0) and joins the worker.
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    // Connections to `host` (any port) go to `address`:`port` instead; TLS
    // still checks the certificate against `host`. Applies to later requests.
    void RouteHost(const std::string& host, const std::string& address, int port);
    // Trusts the certificates in `caFile` instead of the system roots.
    void SetCaFile(const std::filesystem::path& caFile);

    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override;
    void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) override;
    // Waits until every request sent so far has completed (bounded by the timeouts).
    void WaitForAll() override;
    // Aborts every request in flight; each completes with status 0.
    void CancelAll();

    // Requests sent whose completion has not returned yet.
    std::size_t InFlight();

private:
    struct Transfer;

    void Submit(std::unique_ptr<Transfer> transfer);
    void Run();
    void Start(std::unique_ptr<Transfer> transfer);
    void Finish(Transfer* transfer, bool answered);

    Options options_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::string> connectTo_;
    std::string caFile_;
    std::deque<std::unique_ptr<Transfer>> queued_;
    std::size_t inFlight_ = 0;
    bool cancel_ = false;
    bool stopping_ = false;
    bool stopped_ = false;  // the worker has ended
    void* multi_ = nullptr;  // CURLM*, kept out of the header
    std::vector<std::unique_ptr<Transfer>> active_;  // worker thread only
    std::thread worker_;
};

}  // namespace hostkit
