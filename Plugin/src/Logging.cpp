#include "Logging.h"

std::shared_ptr<CVarManagerWrapper> globalCvarManager;

void WriteLogLine(std::string_view prefix, std::string_view message) {
    // Copy: the pointer is set once before any other thread exists, but a copy
    // keeps the wrapper alive across the call whatever happens to the global.
    std::shared_ptr<CVarManagerWrapper> console = globalCvarManager;
    if (!console) return;
    // Logging is called from the handlers of other failures: a line the host
    // cannot take is dropped rather than failing its caller.
    try {
        std::string line;
        line.reserve(prefix.size() + message.size());
        line.append(prefix).append(message);
        console->log(line);
    } catch (...) {
    }
}
