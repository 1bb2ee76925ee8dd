/*
 * Loads a library with LoadLibraryW and finds exports with GetProcAddress. The list of exported
 * names is read straight from the PE headers of the mapped image, since the module handle is its
 * base address.
 */
#include "SharedLibrary.h"

#include <stdexcept>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

SharedLibrary::SharedLibrary(const std::filesystem::path& path)
    : path_(std::filesystem::absolute(path)), handle_(LoadLibraryW(path_.wstring().c_str())) {
    if (handle_ == nullptr)
        throw std::runtime_error("LoadLibraryW failed (Windows error " + std::to_string(GetLastError()) + ")");
}

SharedLibrary::~SharedLibrary() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// The export directory of the loaded image: its name table holds every export
// that has a name.
std::vector<std::string> SharedLibrary::ExportedNames() const {
    const auto* base = static_cast<const unsigned char*>(handle_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // e_lfanew is the NT headers' offset from the image base.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    // A library without an export directory yields an empty list.
    if (directory.Size == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* nameTable = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // Only the name table is read, so exports that have an ordinal but no name are not listed;
    // each entry is an RVA of a NUL-terminated name.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameTable[i]));
    return names;
}
