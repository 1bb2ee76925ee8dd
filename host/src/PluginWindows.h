#pragma once
// The plugin windows the host knows by name, and which of them are open. The
// host opens and closes them through OnOpen/OnClose and draws the open ones.
#include <functional>
#include <string>
#include <vector>

#include "MenuCommand.h"
#include "bakkesmod/plugin/PluginWindow.h"

class PluginWindows {
public:
    void Add(const std::string& name, BakkesMod::Plugin::PluginWindow* window);
    void Clear() { windows_.clear(); }

    // False when no window has that name.
    bool Apply(const MenuCommand& command);
    bool IsOpen(const std::string& name) const;
    // Render on every open window, in the order they were added.
    void RenderOpen(const std::function<void(BakkesMod::Plugin::PluginWindow&)>& render);

    // Called with the window name and its new state whenever one opens or closes.
    std::function<void(const std::string&, bool)> onChange;

private:
    struct Entry {
        std::string name;
        BakkesMod::Plugin::PluginWindow* window;
        bool open = false;
    };
    std::vector<Entry> windows_;
};
