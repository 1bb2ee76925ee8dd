#pragma once
// A host whose HTTP send or console command fails by throwing, as a host's
// own failure would reach the plugin; everything else goes to the TestHost.
#include <atomic>
#include <stdexcept>

#include "HostInFront.h"

class FailingHost final : public HostInFront {
public:
    using HostInFront::HostInFront;

    std::atomic<bool> failSends{false};
    std::atomic<bool> failCommands{false};

    void ExecuteCommand(const std::string& command, bool log) override {
        if (failCommands) throw std::runtime_error("console gone");
        HostInFront::ExecuteCommand(command, log);
    }
    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override {
        if (failSends) throw std::runtime_error("no network stack");
        HostInFront::SendRequest(std::move(request), std::move(callback));
    }
    void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) override {
        if (failSends) throw std::runtime_error("no network stack");
        HostInFront::SendDownload(std::move(request), std::move(path), std::move(callback));
    }
};
