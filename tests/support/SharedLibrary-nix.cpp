/*
 * Loads a library with dlopen and looks up its symbols with dlsym; the list of exported names
 * comes from running nm on the library's file rather than from the loaded image.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

SharedLibrary::SharedLibrary(const std::filesystem::path& path)
    : path_(std::filesystem::absolute(path)), handle_(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("dlopen failed: " + std::string(reason != nullptr ? reason : "unknown"));
    }
}

SharedLibrary::~SharedLibrary() { dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

// The dynamic symbol table, as binutils' nm lists it: "address type name".
std::vector<std::string> SharedLibrary::ExportedNames() const {
    const std::string command = "nm -D --defined-only '" + path_.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run nm");
    std::vector<std::string> names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A line that does not split into three fields is skipped.
        if (fields >> address >> type >> name) names.push_back(name);
    }
    return names;
}
