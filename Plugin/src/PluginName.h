#pragma once
// The plugin's name: the window name of its console commands and menus.
inline constexpr const char* kPluginName = "Melvory";
