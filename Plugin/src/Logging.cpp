#include "Logging.h"

SharedConsole globalCvarManager;

std::shared_ptr<CVarManagerWrapper> SharedConsole::load() const {
    std::scoped_lock lock(mutex_);
    return console_;
}

SharedConsole& SharedConsole::operator=(std::shared_ptr<CVarManagerWrapper> console) {
    {
        std::scoped_lock lock(mutex_);
        console_.swap(console);
    }
    // The previous console is released here, outside the lock.
    return *this;
}

void WriteLogLine(std::string_view prefix, std::string_view message) {
    // The copy keeps the wrapper alive across the call whatever happens to the global.
    const std::shared_ptr<CVarManagerWrapper> console = globalCvarManager.load();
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
