/*
 * Tests two host pieces: ParseMenuCommand, which turns console text such as "openmenu Name" into a
 * verb and a window name, and PluginWindows, which holds named plugin windows and applies those
 * parsed commands. The parse table shows the verb is matched case-sensitively, spaces around the
 * name are trimmed while inner ones stay, and a missing or blank name gives no command. The second
 * test drives one window through a repeated open, a toggle, a close and a command for an unknown
 * name. It checks that OnOpen, OnClose and the onChange callback fire only when the open state
 * really changes, and that RenderOpen draws only open windows.
 */
#include <gtest/gtest.h>

#include "MenuCommand.h"
#include "PluginWindows.h"

namespace {

TEST(MenuCommandTest, ReadsTheThreeWindowCommands) {
    struct {
        const char* name;
        const char* command;
        bool parsed;
        MenuCommand::Verb verb;
        const char* window;
    } cases[] = {
        {"open", "openmenu Melvory", true, MenuCommand::Verb::Open, "Melvory"},
        {"close", "closemenu Melvory", true, MenuCommand::Verb::Close, "Melvory"},
        {"toggle", "togglemenu Melvory", true, MenuCommand::Verb::Toggle, "Melvory"},
        {"extra spaces", "openmenu   Melvory  ", true, MenuCommand::Verb::Open, "Melvory"},
        {"name with a space", "openmenu My Window", true, MenuCommand::Verb::Open, "My Window"},
        {"no name", "openmenu", false, MenuCommand::Verb::Open, ""},
        {"blank name", "closemenu   ", false, MenuCommand::Verb::Open, ""},
        {"other command", "plugin load x", false, MenuCommand::Verb::Open, ""},
        {"verb is case-sensitive", "OpenMenu Melvory", false, MenuCommand::Verb::Open, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows expected to fail still carry a verb and a window, but the continue below means they
        // are never compared.
        const auto parsed = ParseMenuCommand(c.command);
        ASSERT_EQ(parsed.has_value(), c.parsed);
        if (!parsed) continue;
        EXPECT_EQ(parsed->verb, c.verb);
        EXPECT_EQ(parsed->window, c.window);
    }
}

// Counts the calls the host makes through the window interface; the other overrides only return
// fixed values.
class CountingWindow : public BakkesMod::Plugin::PluginWindow {
public:
    void Render() override { ++renders; }
    std::string GetMenuName() override { return "Melvory"; }
    std::string GetMenuTitle() override { return "Melvory"; }
    void SetImGuiContext(std::uintptr_t) override {}
    bool FirstHostQuery() override { return false; }
    bool SecondHostQuery() override { return false; }
    void OnOpen() override { ++opens; }
    void OnClose() override { ++closes; }
    int renders = 0, opens = 0, closes = 0;
};

TEST(PluginWindowsTest, OpensAndClosesThroughTheInterfaceOnlyOnChange) {
    CountingWindow window;
    PluginWindows windows;
    windows.Add("Melvory", &window);
    std::vector<std::string> changes;
    windows.onChange = [&](const std::string& name, bool open) { changes.push_back(name + (open ? "+" : "-")); };

    EXPECT_TRUE(windows.Apply(*ParseMenuCommand("openmenu Melvory")));
    // A second open of an already open window still returns true, yet the counts at the end show
    // OnOpen ran just once.
    EXPECT_TRUE(windows.Apply(*ParseMenuCommand("openmenu Melvory")));
    EXPECT_TRUE(windows.IsOpen("Melvory"));
    windows.RenderOpen([](BakkesMod::Plugin::PluginWindow& w) { w.Render(); });
    // The toggle closes the open window, so the close after it finds nothing to change: true
    // again, but no second OnClose.
    EXPECT_TRUE(windows.Apply(*ParseMenuCommand("togglemenu Melvory")));
    EXPECT_TRUE(windows.Apply(*ParseMenuCommand("closemenu Melvory")));
    windows.RenderOpen([](BakkesMod::Plugin::PluginWindow& w) { w.Render(); });
    // A name never added is reported as false.
    EXPECT_FALSE(windows.Apply(*ParseMenuCommand("openmenu Other")));

    EXPECT_EQ(window.opens, 1);
    EXPECT_EQ(window.closes, 1);
    // Only the RenderOpen between the open and the toggle draws; the later one finds no open
    // window.
    EXPECT_EQ(window.renders, 1);
    EXPECT_EQ(changes, (std::vector<std::string>{"Melvory+", "Melvory-"}));
}

}  // namespace
