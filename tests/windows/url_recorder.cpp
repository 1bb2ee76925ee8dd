// Stands in for the browser in the Windows test run: the shell's "open" verb
// for http and https starts it with the address, and it appends that address
// as one line to the file named by MELVORY_OPENED_PAGES.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* file = std::getenv("MELVORY_OPENED_PAGES");
    if (argc != 2 || file == nullptr || file[0] == '\0') return 2;
    std::FILE* out = std::fopen(file, "a");
    if (out == nullptr) return 1;
    std::fprintf(out, "%s\n", argv[1]);
    return std::fclose(out) == 0 ? 0 : 1;
}
