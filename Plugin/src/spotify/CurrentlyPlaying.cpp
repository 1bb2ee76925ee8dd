// The currently-playing poll: request, reply branches by status and the parse
// of the reply into the record.
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "BoundedJson.h"
#include "Clock.h"
#include "Logging.h"
#include "ReplyNumber.h"
#include "ServiceHosts.h"
#include "SpotifyAPI.h"
#include "TokenUsable.h"
#include "bakkesmod/wrappers/HttpWrapper.h"

void SpotifyAPI::FetchMediaDataInternal(bool allowRetry) { PollFor(allowRetry, CurrentLogin()); }

void SpotifyAPI::PollFor(bool allowRetry, std::uint64_t login, const std::string* access) {
    // Read before locking: dataMutex is the innermost lock, and a clock may take its own.
    const std::int64_t now = SteadyNowNs();
    const std::int64_t wallNow = SystemNowTicks();
    const bool exchanging = ExchangeStillWaited(now);
    PollSession sent;
    bool refresh = false;
    {
        std::shared_lock gate(loginGate_);
        bool usable;
        {
            std::scoped_lock lock(dataMutex);
            if (!LoginContinues(login, access)) return;
            sent = {accessToken, login};
            usable = TokenUsableAt(sent.access.empty(), tokenExpiry, wallNow);
            // The login's exchange brings the tokens: until it has answered,
            // neither a refresh nor "Auth Required".
            if (!usable && !exchanging) {
                refresh = !refreshToken.empty();
                if (!refresh) {
                    trackTitle = "Auth Required";
                    artists = "Missing refresh token";
                    ++trackChanges;
                    authenticated = false;
                }
            }
        }
        if (usable) {
            CurlRequest request;
            request.url = std::string(kApiBaseUrl) + kCurrentlyPlayingPath;
            request.headers["Authorization"] = "Bearer " + sent.access;
            std::weak_ptr<SpotifyAPI> weak = weak_from_this();
            HttpWrapper::SendCurlRequest(std::move(request),
                                         [weak, allowRetry, sent = std::move(sent)](int status, std::string body) {
                                             try {
                                                 if (auto self = weak.lock())
                                                     self->OnCurrentlyPlayingResponse(status, body, allowRetry, sent);
                                             } catch (...) {
                                                 // Nothing may escape into the host's HTTP thread.
                                             }
                                         });
            return;
        }
    }
    if (!refresh) return;
    LogInfo("SpotifyAPI: Access token expired or missing, refreshing...");
    // Admitted only for the token this poll found: a login that ended or
    // replaced it meanwhile has nothing to refresh here.
    RefreshFor(login, &sent.access, RetryPollCompletion());
}

SpotifyAPI::OnRefreshed SpotifyAPI::RetryPollCompletion() {
    return [weak = weak_from_this()](const PollSession& refreshed) {
        if (auto self = weak.lock()) self->PollFor(false, refreshed.login, &refreshed.access);
    };
}

std::uint64_t SpotifyAPI::CurrentLogin() {
    std::scoped_lock lock(dataMutex);
    return endedLogins_;
}

SpotifyAPI::PollSession SpotifyAPI::CurrentPollSession() {
    std::scoped_lock lock(dataMutex);
    return {accessToken, endedLogins_};
}

template <typename Access>
void SpotifyAPI::WhileHeld(const PollSession& sent, Access&& access) {
    std::scoped_lock lock(dataMutex);
    if (!StillHolds(sent)) throw PollAnswerDropped{};
    access();
}

void SpotifyAPI::SetNotPlaying(const PollSession& sent) {
    WhileHeld(sent, [this] {
        trackTitle = "Not Playing";
        artists = "Not Playing";
        albumCoverUrl.clear();
        progressMs = 0;
        durationMs = 0;
        ++trackChanges;
        isPlaying = false;
    });
}

void SpotifyAPI::SetStatusPair(const char* title, const char* artistsText, const PollSession& sent) {
    WhileHeld(sent, [&] {
        trackTitle = title;
        artists = artistsText;
        ++trackChanges;
        albumCoverUrl.clear();
    });
}

void SpotifyAPI::OnCurrentlyPlayingResponse(int status, const std::string& body, bool allowRetry,
                                            const PollSession& sent) {
    try {
        HandleCurrentlyPlaying(status, body, allowRetry, sent);
    } catch (const PollAnswerDropped&) {
        // "Disconnect Spotify", a new login or the unload came while the
        // request was out: the record and the file stay as they left them.
        LogInfo("SpotifyAPI: The poll was sent with tokens the plugin no longer holds; its answer is dropped.");
    }
}

void SpotifyAPI::HandleCurrentlyPlaying(int status, const std::string& body, bool allowRetry,
                                        const PollSession& sent) {
    if (status == 204) {
        SetNotPlaying(sent);
        return;
    }
    if (status == 401 || status == 403) {
        bool haveRefreshToken;
        WhileHeld(sent, [&] { haveRefreshToken = !refreshToken.empty(); });
        if (allowRetry && haveRefreshToken) {
            if (status == 401)
                LogWarning("SpotifyAPI: Received 401, refreshing token and retrying once...");
            else
                LogWarning("SpotifyAPI: Received 403, refreshing token and retrying once...");
            // The poll's own session: an end of it since the check above
            // admits no refresh, and so no repeated poll.
            RefreshFor(sent.login, &sent.access, RetryPollCompletion());
        } else {
            SetStatusPair("Bad OAuth request", status == 401 ? "Code: 401" : "Code: 403", sent);
        }
        return;
    }
    if (status == 429) {
        SetStatusPair("Rate Limited", "Code: 429", sent);
        return;
    }
    auto failed = [&](const char* what) {
        WhileHeld(sent, [] {});
        LogInfo("Code: {}", status);
        LogError("{}", what);
        std::scoped_lock lock(dataMutex);
        if (StillHolds(sent)) albumCoverUrl.clear();
    };
    try {
        // A reply nested past the bound is refused here, before it is built.
        nlohmann::json document = ParseBoundedJson(body);
        // Ads and podcast episodes come as 200 without an item: nothing the
        // card can show, so the same as nothing playing.
        if (status == 200 && document.is_object() && (!document.contains("item") || document["item"].is_null())) {
            SetNotPlaying(sent);
            return;
        }
        ParseCurrentlyPlaying(document, sent);
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (const PollAnswerDropped&) {
        throw;
    } catch (...) {
        failed("unknown exception");
    }
}

// Each field is stored as soon as it has been read: a failure part-way keeps
// what came before it.
void SpotifyAPI::ParseCurrentlyPlaying(nlohmann::json& document, const PollSession& sent) {
    auto store = [this, &sent](auto&& write) {
        WhileHeld(sent, [&] {
            write();
            ++trackChanges;
        });
    };
    const bool playing = document["is_playing"].get<bool>();
    store([&] { isPlaying = playing; });
    const std::int32_t progress = ReadInt32(document["progress_ms"]);
    store([&] { progressMs = progress; });
    const std::int32_t stamp = ReadInt32(document["timestamp"]);
    store([&] { timestamp = stamp; });

    // Read in place: the document is ours alone, and a copy would cost as much as the parse.
    nlohmann::json& item = document["item"];
    const bool itemExplicit = item["explicit"].get<bool>();
    store([&] { isExplicit = itemExplicit; });
    const bool local = item["is_local"].get<bool>();
    store([&] { isLocal = local; });
    const std::int32_t duration = ReadInt32(item["duration_ms"]);
    store([&] { durationMs = duration; });
    std::string name = item["name"].get<std::string>();
    store([&] { trackTitle = std::move(name); });
    store([&] { artists.clear(); });

    // Indexing anything but an array (a non-empty object, a string, a number)
    // raises the library's type error.
    nlohmann::json& artistList = item["artists"];
    const std::size_t count = artistList.size();
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        joined += artistList[i]["name"].get<std::string>();
        if (i + 1 < count) joined += ", ";
    }
    store([&] { artists = std::move(joined); });

    store([&] { albumCoverUrl.clear(); });
    if (!item.contains("album")) return;
    nlohmann::json& album = item["album"];
    if (!album.is_object() || !album.contains("images") || !album["images"].is_array()) return;
    for (nlohmann::json& image : album["images"]) {
        if (!image.is_object() || !image.contains("url")) continue;
        std::string url = image["url"].get<std::string>();
        store([&] { albumCoverUrl = std::move(url); });
        return;
    }
}
