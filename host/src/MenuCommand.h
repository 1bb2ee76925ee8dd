#pragma once
#include <optional>
#include <string>
#include <string_view>

// The host's window commands: "openmenu NAME", "closemenu NAME", "togglemenu NAME".
struct MenuCommand {
    enum class Verb { Open, Close, Toggle };
    Verb verb;
    std::string window;
};

// Empty for any other command. Words are separated by spaces; the window
// name is the rest of the line after one or more spaces.
std::optional<MenuCommand> ParseMenuCommand(std::string_view command);
