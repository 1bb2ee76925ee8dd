/*
 * Splits one console line into a verb and a window name, and returns a MenuCommand only for the
 * three menu verbs with a non-empty name.
 */
#include "MenuCommand.h"

std::optional<MenuCommand> ParseMenuCommand(std::string_view command) {
    // The verb ends at the first space, so a line that starts with a space has an empty verb and
    // yields empty, while "openmenu  Foo Bar " yields window "Foo Bar"; verbs match
    // case-sensitively.
    const std::size_t space = command.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view verb = command.substr(0, space);
    std::string_view name = command.substr(space);
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    if (verb == "openmenu") return MenuCommand{MenuCommand::Verb::Open, std::string(name)};
    if (verb == "closemenu") return MenuCommand{MenuCommand::Verb::Close, std::string(name)};
    if (verb == "togglemenu") return MenuCommand{MenuCommand::Verb::Toggle, std::string(name)};
    return std::nullopt;
}
