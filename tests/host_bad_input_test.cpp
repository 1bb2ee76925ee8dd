/*
 * Runs melvory-host as a child process on faulty arguments, files and folders, and checks how it
 * ends: the exit code, whether a signal killed it, and its standard error and output lines. Each
 * test builds its files under the temporary folder of a TestHost and starts the host headless with
 * the dummy SDL video driver. Bad command-line input must end the run with exit code 2 and one
 * line on standard error. A data font that holds no font must not stop the run. The CA file check
 * is also called directly, and --help must name each option.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Certificates.h"
#include "ChildProcess.h"
#include "FileBytes.h"
#include "FontFile.h"
#include "OptionFiles.h"
#include "TestHost.h"

namespace {

// Builds the whole expected line, newline included, so the prefix check matches the full message;
// cases whose message continues with a path use a bare prefix instead.
std::string Line(const std::string& text) { return "melvory-host: " + text + "\n"; }

// melvory-host refuses what it cannot run with one line and a non-zero exit:
// never with a failed assertion of the libraries it hands the files to.
TEST(HostBadInputTest, ExplainsInOneLineAndFails) {
    TestHost host;  // only for its temporary folder
    const std::filesystem::path notAPlugin = host.Root() / "notes.txt";
    std::ofstream(notAPlugin) << "not a library\n";
    const std::filesystem::path empty = host.Root() / "empty.ttf";
    // Creates a zero-byte file; the temporary stream closes at the end of the statement.
    std::ofstream{empty};
    const std::filesystem::path folder = host.Root() / "folder.so";
    // A directory with a library's file name, so the host must tell a folder from a file by more
    // than its name.
    std::filesystem::create_directories(folder);
    // Never created, for the "does not exist" and "not found" cases.
    const std::string missing = (host.Root() / "nothing.so").string();
    const std::string plugin = MELVORY_PLUGIN_PATH;
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string expected;  // a prefix of the one line on standard error
    } cases[] = {
        {"unknown option", {"--wat", plugin}, Line("unknown option: --wat (see --help)")},
        {"no plugin", {"--headless"}, Line("no plugin library given (see --help)")},
        {"missing file", {missing}, "melvory-host: plugin not found: "},
        {"folder as the plugin", {folder.string()}, Line(folder.string() + " is a directory, not a plugin library")},
        {"not a library", {notAPlugin.string()}, "melvory-host: not a plugin library: "},
        {"no exports", {MELVORY_SDK_PATH}, "melvory-host: not a plugin: "},
        {"wrong build", {MELVORY_WRONG_BUILD_PLUGIN}, "melvory-host: plugin built for host API 94, this host speaks 95"},
        {"merge font missing", {"--merge-font", missing, plugin}, Line("--merge-font " + missing + ": does not exist")},
        {"merge font empty", {"--merge-font", empty.string(), plugin},
         Line("--merge-font " + empty.string() + ": holds no font")},
        {"merge font of text", {"--merge-font", notAPlugin.string(), plugin},
         Line("--merge-font " + notAPlugin.string() + ": holds no font")},
        {"merge font a folder", {"--merge-font", folder.string(), plugin},
         Line("--merge-font " + folder.string() + ": is a directory")},
        {"CA file missing", {"--ca-file", missing, plugin}, Line("--ca-file " + missing + ": does not exist")},
        {"CA file of text", {"--ca-file", notAPlugin.string(), plugin},
         Line("--ca-file " + notAPlugin.string() + ": holds no certificate")},
        {"CA file a folder", {"--ca-file", folder.string(), plugin},
         Line("--ca-file " + folder.string() + ": is a directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared arguments come first and the case's arguments are appended, so the plugin path,
        // when a case has one, is the last argument.
        std::vector<std::string> args = {"--headless", "--frames", "1", "--data", (host.Root() / "data").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult r = RunChild(MELVORY_HOST_PATH, args, {{"SDL_VIDEODRIVER", "dummy"}}, host.Root() / "run");
        // Zero means the host exited on its own and was not killed, as an abort from a failed
        // assertion would kill it.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 2);
        // rfind with position 0 is a starts-with test: it returns 0 only when the expected text
        // begins standard error.
        EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
        // One newline in all, so the message is exactly one line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A font.ttf in the data folder that holds no font fails the plugin's font
// calls with the SDK's failure status: the plugin logs its own lines and the
// run goes on.
TEST(HostBadInputTest, BadFontFileFailsThePluginsFontsAndTheRunGoesOn) {
    TestHost host;
    std::string truncated;
    hostkit::ReadFileBytes(hostkit::FallbackFontFile(), truncated);
    // Keeps the first 4096 bytes of a real font, so the file starts like a font but the rest is
    // missing.
    truncated.resize(4096);
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"text", "not a font\n"}, {"truncated", truncated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own data folder, named after it, so one case's font.ttf cannot affect
        // another.
        const std::filesystem::path data = host.Root() / c.name;
        std::filesystem::create_directories(data);
        std::ofstream(data / "font.ttf", std::ios::binary) << c.bytes;
        const ChildResult r = RunChild(MELVORY_HOST_PATH, {"--headless", "--frames", "3", "--data", data.string(),
                                                           MELVORY_PLUGIN_PATH},
                                       {{"SDL_VIDEODRIVER", "dummy"}}, host.Root() / "run");
        EXPECT_EQ(r.signal, 0) << r.err;
        // A font file that holds no font still lets the run exit with 0.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> lines = r.OutLines();
        // Each font failure is logged once, and all three frames still run.
        for (const char* line : {"[Melvory/Error]: Failed to load FontLarge", "[Melvory/Error]: Failed to load FontRegular",
                                 "host: 3 frames"})
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << r.out;
        // The host reports the bad font file once, naming its full path.
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "host: font " + (data / "font.ttf").string() + " holds no font: FontLarge not loaded"),
                  1)
            << r.out;
    }
}

TEST(HostBadInputTest, PngSaysWhereItWrote) {
    TestHost host;
    const std::filesystem::path png = host.Root() / "last.png";
    const ChildResult r = RunChild(MELVORY_HOST_PATH, {"--headless", "--frames", "2", "--data", (host.Root() / "data").string(),
                                                       "--png", png.string(), MELVORY_PLUGIN_PATH},
                                   {{"SDL_VIDEODRIVER", "dummy"}}, host.Root() / "run");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = r.OutLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "host: wrote " + png.string()), 1) << r.out;
    // The message alone is not enough; the picture file must also exist.
    EXPECT_TRUE(std::filesystem::is_regular_file(png));
}

// What curl is given with --ca-file: PEM certificates, read as OpenSSL reads a CA file.
TEST(CaFileTest, TakesCertificatesOnly) {
    TestHost host;
    const fakeservice::CertificateFiles pem = fakeservice::MakeCertificates(host.Root() / "pem", {"localhost"});
    std::string ca;
    hostkit::ReadFileBytes(pem.caFile, ca);
    const std::filesystem::path damaged = host.Root() / "damaged.pem";
    // Half of the CA file loses the end of its PEM block, so it holds no complete certificate.
    std::ofstream(damaged) << ca.substr(0, ca.size() / 2);
    // An empty string means the file is accepted.
    EXPECT_EQ(CaFileProblem(pem.caFile), "");
    EXPECT_EQ(CaFileProblem(pem.certFile), "");
    // A key file without a certificate is refused, like the damaged file.
    EXPECT_EQ(CaFileProblem(pem.keyFile), "holds no certificate") << "a private key alone";
    EXPECT_EQ(CaFileProblem(damaged), "holds no certificate");
}

TEST(HostBadInputTest, HelpListsTheOptions) {
    TestHost host;
    const ChildResult r = RunChild(MELVORY_HOST_PATH, {"--help"}, {}, host.Root() / "run");
    EXPECT_EQ(r.exitCode, 0);
    // Only checks that each option name appears somewhere in standard output.
    for (const char* option : {"--plugin", "--data", "--frames", "--seconds", "--fps", "--state", "--png",
                               "--settings", "--route", "--ca-file", "--fake-service", "--authenticate"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
