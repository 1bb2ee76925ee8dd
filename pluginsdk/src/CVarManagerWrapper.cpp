/*
 * Console wrapper methods that forward each call to the installed host services, which throw when
 * none are installed.
 */
#include "bakkesmod/wrappers/CVarManagerWrapper.h"

#include "Services.h"

void CVarManagerWrapper::log(const std::string& text) { pluginsdk::Services().Log(text); }

void CVarManagerWrapper::executeCommand(const std::string& command, bool log) {
    pluginsdk::Services().ExecuteCommand(command, log);
}
