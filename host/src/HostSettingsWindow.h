#pragma once
// The host's settings window (F2): a "Plugins" tab listing the loaded plugin
// and drawing its settings tab beside the list.
#include <string>

#include "bakkesmod/plugin/PluginSettingsWindow.h"

class SettingsTyping;

// Draws the window while `open`, on the display at every size the host takes;
// the plugin's RenderSettings runs inside it.
// `typing`, when set, drives the plugin's widgets. Returns true when the
// plugin's tab was drawn this frame.
bool DrawHostSettingsWindow(bool* open, BakkesMod::Plugin::PluginSettingsWindow* plugin,
                            const std::string& pluginName, SettingsTyping* typing);
