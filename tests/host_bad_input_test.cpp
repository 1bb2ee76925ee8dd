#include <gtest/gtest.h>

#include <fstream>

#include "ChildProcess.h"
#include "TestHost.h"

namespace {

// melvory-host refuses what it cannot run with one line and a non-zero exit.
TEST(HostBadInputTest, ExplainsInOneLineAndFails) {
    TestHost host;  // only for its temporary folder
    const std::filesystem::path notAPlugin = host.Root() / "notes.txt";
    std::ofstream(notAPlugin) << "not a library\n";
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"unknown option", {"--wat", MELVORY_PLUGIN_PATH}, "melvory-host: unknown option: --wat (see --help)"},
        {"no plugin", {"--headless"}, "melvory-host: no plugin library given (see --help)"},
        {"missing file", {(host.Root() / "nothing.so").string()},
         "melvory-host: plugin not found: "},
        {"not a library", {notAPlugin.string()}, "melvory-host: not a plugin library: "},
        {"no exports", {MELVORY_SDK_PATH}, "melvory-host: not a plugin: "},
        {"wrong build", {MELVORY_WRONG_BUILD_PLUGIN}, "melvory-host: plugin built for host API 94, this host speaks 95"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--headless", "--frames", "1", "--data", (host.Root() / "data").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult r = RunChild(MELVORY_HOST_PATH, args, {{"SDL_VIDEODRIVER", "dummy"}}, host.Root() / "run");
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(HostBadInputTest, HelpListsTheOptions) {
    TestHost host;
    const ChildResult r = RunChild(MELVORY_HOST_PATH, {"--help"}, {}, host.Root() / "run");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--plugin", "--data", "--frames", "--seconds", "--fps", "--state", "--png",
                               "--settings", "--route", "--ca-file", "--fake-service", "--authenticate"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
