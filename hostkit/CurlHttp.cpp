/*
 * Runs HTTP requests and downloads on libcurl's multi interface from one worker thread. Submit
 * queues a Transfer under mutex_ and wakes the worker. Run moves queued transfers into active_
 * through Start, drives curl, and hands each finished one to Finish, which calls its completion,
 * frees it and lowers inFlight_. mutex_ guards the queue, counters, flags, routes and CA file,
 * while active_ and the curl handles are touched only on the worker.
 */
#include "CurlHttp.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace hostkit {

namespace {

// curl_global_init runs once per process however many backends are built; a failure throws out of
// the constructor, and a later construction tries again.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    });
}

CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Returns the bytes actually written; after a short write curl sees fewer than size*count and ends
// the transfer with an error, which Finish reports as status 0.
std::size_t AppendToFile(char* data, std::size_t size, std::size_t count, void* target) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(target)) * size;
}

// A file beside the target, so that the final rename stays on one file system.
std::FILE* OpenTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary) {
    // Appended, not "." + name: g++ 12 warns (-Wrestrict) on that insert at -O3.
    std::string name = ".";
    // mkstemp replaces the trailing XXXXXX with a unique suffix, e.g. target /d/a.png gives a
    // hidden /d/.a.png.part-k3Pq9z.
    name.append(target.filename().string()).append(".part-XXXXXX");
    std::string pattern = (target.parent_path() / name).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    temporary = pattern;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return file;
}

}  // namespace

struct CurlHttp::Transfer {
    // Frees what Finish did not: an open file or temporary file left by an early failure, the
    // header and route lists, then the easy handle, which is no longer in the multi handle by
    // then.
    ~Transfer() {
        if (file != nullptr) std::fclose(file);
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        if (easy != nullptr) curl_easy_cleanup(easy);
    }

    // The request stays alive here because CURLOPT_POSTFIELDS points into its body without copying
    // it.
    CurlRequest request;
    pluginsdk::TextCompletion text;
    pluginsdk::FileCompletion done;
    bool download = false;
    std::wstring path;
    std::filesystem::path target;
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    std::string body;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    std::vector<std::string> routes;
    std::string caFile;
    CURLcode result = CURLE_OK;
};

CurlHttp::CurlHttp() : CurlHttp(Options{}) {}

CurlHttp::CurlHttp(Options options) : options_(options) {
    GlobalInit();
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("curl_multi_init failed");
    worker_ = std::thread([this] { Run(); });
}

// stopping_ is set under the lock and the worker is woken from its poll; Run then finishes every
// transfer with status 0 and sets stopped_. The multi handle is cleaned only after join.
CurlHttp::~CurlHttp() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(Multi(multi_));
    worker_.join();
    curl_multi_cleanup(Multi(multi_));
}

void CurlHttp::RouteHost(const std::string& host, const std::string& address, int port) {
    std::scoped_lock lock(mutex_);
    connectTo_.push_back(host + "::" + address + ":" + std::to_string(port));
}

void CurlHttp::SetCaFile(const std::filesystem::path& caFile) {
    std::scoped_lock lock(mutex_);
    caFile_ = caFile.string();
}

void CurlHttp::SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->text = std::move(callback);
    Submit(std::move(transfer));
}

void CurlHttp::SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->download = true;
    transfer->target = std::filesystem::path(path);
    transfer->path = std::move(path);
    transfer->done = std::move(callback);
    Submit(std::move(transfer));
}

void CurlHttp::Submit(std::unique_ptr<Transfer> transfer) {
    {
        std::unique_lock lock(mutex_);
        // Run sets stopped_ under this lock only when queued_ is empty, so a transfer is either
        // seen by the worker or answered here, never lost.
        if (stopped_) {
            // Sent while the backend goes away: answered at once, still exactly once.
            lock.unlock();
            if (transfer->download && transfer->done) transfer->done(0, transfer->path);
            if (!transfer->download && transfer->text) transfer->text(0, {});
            return;
        }
        transfer->routes = connectTo_;
        transfer->caFile = caFile_;
        // inFlight_ rises before the worker can see the transfer, so WaitForAll and InFlight count
        // it from the moment SendRequest returns.
        ++inFlight_;
        queued_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(Multi(multi_));
}

void CurlHttp::WaitForAll() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return inFlight_ == 0; });
}

void CurlHttp::CancelAll() {
    std::unique_lock lock(mutex_);
    cancel_ = true;
    curl_multi_wakeup(Multi(multi_));
    // Blocks until Run has finished everything it held and cleared cancel_; transfers sent after
    // that run normally.
    idle_.wait(lock, [this] { return !cancel_; });
}

std::size_t CurlHttp::InFlight() {
    std::scoped_lock lock(mutex_);
    return inFlight_;
}

void CurlHttp::Run() {
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        bool cancel = false;
        bool stopping = false;
        {
            std::scoped_lock lock(mutex_);
            // The whole queue is taken in one swap, so the lock is held only briefly while curl
            // work happens outside it.
            incoming.swap(queued_);
            cancel = cancel_;
            stopping = stopping_;
        }
        if (cancel || stopping) {
            // Finish erases each transfer from active_, so this loop ends; each leaves the multi
            // handle before its easy handle is freed.
            while (!active_.empty()) {
                Transfer* transfer = active_.back().get();
                curl_multi_remove_handle(Multi(multi_), transfer->easy);
                Finish(transfer, false);
            }
            for (auto& transfer : incoming) {
                Transfer* raw = transfer.get();
                // Moved into active_ first, because Finish looks its transfer up there and takes
                // ownership from it.
                active_.push_back(std::move(transfer));
                Finish(raw, false);
            }
            std::scoped_lock lock(mutex_);
            cancel_ = false;
            idle_.notify_all();
            // Completions may have sent more while stopping: those end here too.
            if (stopping && queued_.empty()) {
                stopped_ = true;
                return;
            }
            continue;
        }
        for (auto& transfer : incoming) Start(std::move(transfer));

        int running = 0;
        curl_multi_perform(Multi(multi_), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            // CURLOPT_PRIVATE, set in Start, leads from the easy handle back to its Transfer.
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            transfer->result = message->data.result;
            curl_multi_remove_handle(Multi(multi_), transfer->easy);
            // Only CURLE_OK counts as answered; a timeout or TLS failure reports status 0.
            Finish(transfer, transfer->result == CURLE_OK);
        }
        // Sleeps until socket activity, a curl_multi_wakeup, or at most 1000 ms.
        curl_multi_poll(Multi(multi_), nullptr, 0, 1000, nullptr);
    }
}

void CurlHttp::Start(std::unique_ptr<Transfer> owned) {
    Transfer* transfer = owned.get();
    // Owned by active_ before any early return, since every path ends in Finish, which expects to
    // find it there.
    active_.push_back(std::move(owned));
    CurlRequest& request = transfer->request;

    transfer->easy = curl_easy_init();
    if (transfer->easy == nullptr) return Finish(transfer, false);
    if (transfer->download) {
        transfer->file = OpenTemporaryBeside(transfer->target, transfer->temporary);
        if (transfer->file == nullptr) return Finish(transfer, false);
    }
    CURL* easy = transfer->easy;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Melvory-host/1");

    for (const auto& [name, value] : request.headers)
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            return Finish(transfer, false);  // would smuggle lines into the request head

    const std::string& verb = request.verb;
    const bool hasBody = !request.body.empty();
    // E.g. empty verb and empty body gives GET; empty verb with a body gives POST; "PUT" goes as
    // POST with PUT as the custom method, and "DELETE" without a body does too, with a zero-length
    // body.
    if (verb == "GET" || (verb.empty() && !hasBody)) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        if (!verb.empty() && verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        transfer->headers = curl_slist_append(transfer->headers, line.c_str());
    }
    // No 100-continue round trip for the small forms the plugin posts.
    transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    for (const std::string& route : transfer->routes)
        transfer->connectTo = curl_slist_append(transfer->connectTo, route.c_str());
    if (transfer->connectTo != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connectTo);
    if (!transfer->caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, transfer->caFile.c_str());

    if (transfer->download) {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer->file);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, AppendToString);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->body);
    }

    // If adding fails, the transfer never runs and completes at once with status 0.
    if (curl_multi_add_handle(Multi(multi_), easy) != CURLM_OK) Finish(transfer, false);
}

void CurlHttp::Finish(Transfer* transfer, bool answered) {
    // Ownership moves out of active_ here, so the transfer is freed at the end of this call.
    auto found = std::find_if(active_.begin(), active_.end(), [&](const auto& t) { return t.get() == transfer; });
    std::unique_ptr<Transfer> owned = std::move(*found);
    active_.erase(found);

    int status = 0;
    if (answered) {
        long code = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
        status = static_cast<int>(code);
    }
    try {
        if (transfer->download) {
            // Closed before renaming so buffered bytes reach the file; a failed close counts as no
            // file.
            const bool closed = transfer->file != nullptr && std::fclose(transfer->file) == 0;
            transfer->file = nullptr;
            std::error_code error;
            // Only 200 replaces the target; e.g. a 404 keeps status 404 for the caller, while its
            // partial file is deleted below and the target stays as it was.
            if (status == 200) {
                if (closed) std::filesystem::rename(transfer->temporary, transfer->target, error);
                if (!closed || error) status = 0;  // 200 promises a written file
            }
            // The caller may look at the folder at once: nothing of ours is left in it.
            if (status != 200 && !transfer->temporary.empty()) std::filesystem::remove(transfer->temporary, error);
            transfer->temporary.clear();
            if (transfer->done) transfer->done(status, transfer->path);
        } else {
            if (status == 0) transfer->body.clear();
            if (transfer->text) transfer->text(status, std::move(transfer->body));
        }
    } catch (...) {
        // A completion's failure must not end the worker.
    }
    // Release the completion (and what it holds) before anyone sees the count drop.
    owned.reset();
    std::scoped_lock lock(mutex_);
    --inFlight_;
    idle_.notify_all();
}

}  // namespace hostkit
