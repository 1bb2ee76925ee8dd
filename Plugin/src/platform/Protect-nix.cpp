#include "platform/Protect.h"
#include "platform/PosixFile.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

// There is no per-user data protection service here, so the same promise is
// kept with authenticated encryption (XSalsa20-Poly1305) under a random key
// that lives in a file only this user can read: ~/.local/share/melvory/protect.key
// (or under $XDG_DATA_HOME). Sealed form: nonce, then the box with its tag.

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kTagSize = crypto_secretbox_MACBYTES;

// Guards the override and the first-use creation of the key file.
std::mutex keyFileMutex;
fs::path keyFileOverride;

struct Key {
    unsigned char bytes[kKeySize];
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

bool KeyFilePath(fs::path& path, std::string& error) {
    if (!keyFileOverride.empty()) {
        path = keyFileOverride;
        return true;
    }
    // XDG base directories must be absolute: a relative value is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            error = "no home folder for the key file";
            return false;
        }
        base = fs::path(home) / ".local" / "share";
    }
    path = base / "melvory" / "protect.key";
    return true;
}

// Missing folders are made private to this user.
bool MakeFolders(const fs::path& folder, std::string& error) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        error = "key folder is not a folder";
        return false;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder && !MakeFolders(folder.parent_path(), error))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the key folder: " + ErrnoText(errno);
        return false;
    }
    return true;
}

bool ReadKey(int fd, Key& key, std::string& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot inspect the key file: " + ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the key file is not a regular file";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = "the key file belongs to another user";
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "the key file is open to other users (it must be mode 0600)";
        return false;
    }
    if (info.st_size != static_cast<off_t>(kKeySize)) {
        error = "the key file has the wrong size";
        return false;
    }
    std::size_t done = 0;
    while (done < kKeySize) {
        ssize_t n = ::read(fd, key.bytes + done, kKeySize - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot read the key file";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a fresh key beside the final name and links it into place, so a
// reader never sees half a key and a key made by someone else first wins.
bool CreateKeyFile(const fs::path& path, std::string& error) {
    if (!MakeFolders(path.parent_path(), error)) return false;
    fs::path temp = path;
    temp += ".new-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        error = "cannot create the key file: " + ErrnoText(errno);
        return false;
    }
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    // The umask can only narrow 0600; set it exactly so the owner can read it.
    bool written = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), key.bytes, sizeof key.bytes) &&
                   ::fsync(fd.get()) == 0;
    written = fd.Close() && written;
    if (!written) {
        error = "cannot write the key file";
        ::unlink(temp.c_str());
        return false;
    }
    bool linked = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    int linkError = errno;
    ::unlink(temp.c_str());
    if (!linked) {
        error = "cannot create the key file: " + ErrnoText(linkError);
        return false;
    }
    return true;
}

// Never waits on what sits at the path (a FIFO would block the load for ever):
// ReadKey then refuses anything but a regular file.
int OpenKeyFile(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
}

bool LoadKey(bool createIfMissing, Key& key, std::string& error) {
    if (sodium_init() < 0) {
        error = "the crypto library failed to start";
        return false;
    }
    std::scoped_lock lock(keyFileMutex);
    fs::path path;
    if (!KeyFilePath(path, error)) return false;
    int raw = OpenKeyFile(path);
    if (raw < 0 && errno == ENOENT) {
        if (!createIfMissing) {
            error = "there is no key file for this user";
            return false;
        }
        if (!CreateKeyFile(path, error)) return false;
        raw = OpenKeyFile(path);
    }
    if (raw < 0) {
        error = "cannot open the key file: " + ErrnoText(errno);
        return false;
    }
    FileDescriptor fd(raw);
    return ReadKey(fd.get(), key, error);
}

}  // namespace

bool Protect(std::string_view clear, std::string& sealed, std::string& error) {
    Key key;
    if (!LoadKey(true, key, error)) return false;
    std::string out(kNonceSize + kTagSize + clear.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, kNonceSize);
    if (crypto_secretbox_easy(nonce + kNonceSize, reinterpret_cast<const unsigned char*>(clear.data()),
                              clear.size(), nonce, key.bytes) != 0) {
        error = "encryption failed";
        return false;
    }
    sealed = std::move(out);
    return true;
}

bool Unprotect(std::string_view sealed, std::string& clear, std::string& error) {
    if (sealed.size() < kNonceSize + kTagSize) {
        error = "the protected value is damaged";
        return false;
    }
    Key key;
    if (!LoadKey(false, key, error)) return false;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string out(sealed.size() - kNonceSize - kTagSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()), nonce + kNonceSize,
                                   sealed.size() - kNonceSize, nonce, key.bytes) != 0) {
        sodium_memzero(out.data(), out.size());
        error = "the protected value does not open with this user's key";
        return false;
    }
    clear = std::move(out);
    return true;
}

void SetProtectKeyFile(const std::filesystem::path& path) {
    std::scoped_lock lock(keyFileMutex);
    keyFileOverride = path;
}
