// The album-cover cache: follows the record's cover URL, keeps one file per URL
// under <data>/Melvory/cache, downloads a missing file through the host and
// loads it as a host image. Downloads finish on a host thread and hand their
// file over to the next drawn frame.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "Clock.h"
#include "Logging.h"
#include "Melvory.h"
#include "PathText.h"
#include "bakkesmod/wrappers/HttpWrapper.h"
#include "overlay/CoverFileName.h"
#include "spotify/SpotifyAPI.h"

namespace {
// With the network down a failed URL would otherwise be requested (and logged)
// on every drawn frame.
constexpr std::int64_t kCoverRetryDelayNs = 5'000'000'000;
}  // namespace

void Melvory::UpdateAlbumCoverTexture() {
    if (!spotify || !overlaySettings.compactShowAlbumCover) {
        ReleaseAlbumCover();
        return;
    }

    // The callback stores the pending file before it raises the flag, so a
    // flag taken here always finds it.
    if (coverReady.exchange(false)) {
        std::wstring path;
        std::string url;
        {
            std::scoped_lock lock(coverMutex);
            path = std::move(pendingCoverPath);
            url = std::move(pendingCoverUrl);
            pendingCoverPath.clear();
            pendingCoverUrl.clear();
        }
        // A download for a URL no longer followed stays in the cache for later.
        if (!path.empty() && url == displayedCoverUrl) ShowCoverFile(path);
    }

    // Copied only when it differs from the one followed: a steady frame allocates nothing.
    bool changed;
    std::string url;
    {
        std::scoped_lock lock(spotify->dataMutex);
        changed = spotify->albumCoverUrl != displayedCoverUrl;
        if (changed) url = spotify->albumCoverUrl;
    }

    if (changed) {
        displayedCoverUrl = std::move(url);
        albumCover.reset();
        if (!displayedCoverUrl.empty()) coverReady = false;
    }
    if (displayedCoverUrl.empty()) {
        albumCover.reset();
        return;
    }
    if (!changed && (albumCover || coverDownloading)) return;

    if (CoverRetryWaiting(displayedCoverUrl)) return;
    // One attempt at a time: a new URL waits for an earlier download to end.
    if (coverDownloading.exchange(true)) return;
    StartCoverAttempt(displayedCoverUrl);
}

void Melvory::OnAlbumCoverDownloaded(int status, const std::wstring& path, const std::string& url) {
    if (status == 200) {
        {
            std::scoped_lock lock(coverMutex);
            pendingCoverUrl = url;
            pendingCoverPath = path;
            if (failedCoverUrl == url) failedCoverUrl.clear();
        }
        coverReady = true;
    } else {
        LogWarning("Failed to download album cover. HTTP {}", status);
        const std::int64_t retryAt = SteadyNowNs() + kCoverRetryDelayNs;
        std::scoped_lock lock(coverMutex);
        failedCoverUrl = url;
        coverRetryNotBeforeNs = retryAt;
    }
    // Last, so that a frame that sees no download running also sees the outcome.
    coverDownloading = false;
}

void Melvory::ReleaseAlbumCover() {
    albumCover.reset();
    displayedCoverUrl.clear();
    coverDownloading = false;
    coverReady = false;
}

void Melvory::ShowCoverFile(const std::filesystem::path& file) {
    albumCover = std::make_unique<ImageWrapper>(file, false, true);
    albumCover->LoadForImGui([](bool) {});
}

bool Melvory::CoverRetryWaiting(const std::string& url) {
    const std::int64_t now = SteadyNowNs();
    std::scoped_lock lock(coverMutex);
    return url == failedCoverUrl && now < coverRetryNotBeforeNs;
}

// Runs with coverDownloading claimed. A file-system failure keeps the claim, so
// nothing is tried again until the cover is switched off or the plugin unloads.
void Melvory::StartCoverAttempt(const std::string& url) {
    if (!gameWrapper) {
        coverDownloading = false;
        return;
    }
    const std::filesystem::path folder = gameWrapper->GetDataFolder() / "Melvory" / "cache";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error || !std::filesystem::is_directory(folder, error)) {
            LogError("Failed to create the album cover cache folder {}", PathText(folder));
            return;
        }
    }
    const std::filesystem::path file = folder / CoverFileName(url);
    const bool cached = std::filesystem::exists(file, error);
    if (error) {
        LogError("Failed to look up the album cover cache in {}", PathText(folder));
        return;
    }
    if (cached) {
        ShowCoverFile(file);
        coverDownloading = false;
        return;
    }

    CurlRequest request;
    request.url = url;
    std::weak_ptr<Melvory> weak = weak_from_this();
    HttpWrapper::SendCurlRequest(std::move(request), file.wstring(), [weak, url](int status, std::wstring path) {
        try {
            if (auto self = weak.lock()) self->OnAlbumCoverDownloaded(status, path, url);
        } catch (...) {
            // A lost hand-over only costs a new attempt.
        }
    });
}
