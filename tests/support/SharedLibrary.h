#pragma once
// A plugin library opened with the operating system's own loader, as a host
// opens it (dlopen on Linux, LoadLibraryW on Windows).
#include <filesystem>
#include <string>
#include <vector>

class SharedLibrary {
public:
    // Throws std::runtime_error with the loader's reason when it cannot load.
    explicit SharedLibrary(const std::filesystem::path& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported function or data item; null when the library
    // does not export that name.
    void* Symbol(const char* name) const;
    // Every name the library exports, as the linker wrote it (not demangled).
    std::vector<std::string> ExportedNames() const;

private:
    std::filesystem::path path_;
    void* handle_;
};
