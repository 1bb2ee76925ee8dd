/*
 * Keeps named plugin windows in insertion order, each with an open flag. Apply changes a flag and
 * calls the window's OnOpen or OnClose and then onChange only when the state really changes;
 * RenderOpen draws the open ones.
 */
#include "PluginWindows.h"

void PluginWindows::Add(const std::string& name, BakkesMod::Plugin::PluginWindow* window) {
    windows_.push_back(Entry{name, window, false});
}

bool PluginWindows::Apply(const MenuCommand& command) {
    // Only the first entry with the name is used, so a later duplicate name can never be opened.
    for (Entry& entry : windows_) {
        if (entry.name != command.window) continue;
        const bool open = command.verb == MenuCommand::Verb::Open    ? true
                          : command.verb == MenuCommand::Verb::Close ? false
                                                                     : !entry.open;
        // Opening an open window or closing a closed one still counts as found, but calls neither
        // the window nor onChange.
        if (open == entry.open) return true;
        entry.open = open;
        if (open)
            entry.window->OnOpen();
        else
            entry.window->OnClose();
        if (onChange) onChange(entry.name, open);
        return true;
    }
    return false;
}

bool PluginWindows::IsOpen(const std::string& name) const {
    for (const Entry& entry : windows_)
        if (entry.name == name) return entry.open;
    return false;
}

void PluginWindows::RenderOpen(const std::function<void(BakkesMod::Plugin::PluginWindow&)>& render) {
    for (Entry& entry : windows_)
        if (entry.open) render(*entry.window);
}
