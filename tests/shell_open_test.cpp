// Windows: the address goes to the browser through the shell's "open" verb
// (in the test run, the recorder that scripts/test-windows.sh registers).
#include <gtest/gtest.h>

#include "OpenedPages.h"
#include "TestHost.h"
#include "platform/OpenUrl.h"

namespace {

TEST(ShellOpenTest, AnAddressReachesTheBrowserAsOneArgument) {
    TestHost host;
    OpenedPages pages(host);
    struct {
        const char* name;
        const char* url;
        const char* received;
    } cases[] = {
        {"plain", "https://accounts.spotify.com/authorize?client_id=abc123&state=x",
         "https://accounts.spotify.com/authorize?client_id=abc123&state=x"},
        {"quote and space stay inside", "https://accounts.spotify.com/authorize?client_id=a\" --new-window b&s=1",
         "https://accounts.spotify.com/authorize?client_id=a%22%20--new-window%20b&s=1"},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenUrl(c.url);
        const std::vector<std::string> opened = pages.Wait(++count);
        ASSERT_EQ(opened.size(), count);
        EXPECT_EQ(opened.back(), c.received);
    }
}

}  // namespace
