#include "platform/Protect.h"

#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dpapi.h>

// The per-user data protection of Windows (DPAPI): the system keeps the key
// with the user's account, so only the same user on the same machine can undo
// it. Never shows a prompt: the plugin runs inside a full-screen game.

namespace {

std::string CallError(const char* call) {
    return std::string(call) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

DATA_BLOB InputBlob(std::string_view bytes) {
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    return blob;
}

// The output of the two calls belongs to the system allocator.
class OutputBlob {
public:
    OutputBlob() : blob_{0, nullptr} {}
    ~OutputBlob() {
        if (blob_.pbData == nullptr) return;
        SecureZeroMemory(blob_.pbData, blob_.cbData);
        LocalFree(blob_.pbData);
    }
    OutputBlob(const OutputBlob&) = delete;
    OutputBlob& operator=(const OutputBlob&) = delete;
    DATA_BLOB* get() { return &blob_; }
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(blob_.pbData), blob_.cbData); }

private:
    DATA_BLOB blob_;
};

bool FitsInBlob(std::string_view bytes) { return bytes.size() <= MAXDWORD; }

}  // namespace

bool Protect(std::string_view clear, std::string& sealed, std::string& error) {
    if (!FitsInBlob(clear)) {
        error = "the value is too long to protect";
        return false;
    }
    DATA_BLOB in = InputBlob(clear);
    OutputBlob out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.get())) {
        error = CallError("CryptProtectData");
        return false;
    }
    sealed = out.Bytes();
    return true;
}

bool Unprotect(std::string_view sealed, std::string& clear, std::string& error) {
    if (!FitsInBlob(sealed)) {
        error = "the protected value is damaged";
        return false;
    }
    DATA_BLOB in = InputBlob(sealed);
    OutputBlob out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.get())) {
        error = CallError("CryptUnprotectData");
        return false;
    }
    clear = out.Bytes();
    return true;
}

// The system holds the key: there is no key file to point at.
void SetProtectKeyFile(const std::filesystem::path&) {}
