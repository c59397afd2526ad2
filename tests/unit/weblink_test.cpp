// Opening web links: the URL reaches the handler as one untouched argument,
// and only http and https links are opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/weblink.h"

namespace {

// A private directory holding a shell script that stands in for the link handler. The constructor
// writes the script, wait_output() reads what it recorded, and the destructor deletes the files
// first because rmdir() only removes an empty directory.
struct FakeHandler {
    std::string dir, program, out;
    FakeHandler() {
        char tmpl[] = "/tmp/cq-weblink-XXXXXX";
        dir = mkdtemp(tmpl);
        program = dir + "/open";
        out = dir + "/args";
        // Writes its argument count, then each argument on a line of its own.
        std::ofstream s(program);
        // The script fills a .part file and then renames it, so wait_output() can't open a
        // half-written result.
        s << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " << out
          << ".part\nmv " << out << ".part " << out << "\n";
        s.close();
        chmod(program.c_str(), 0755);
    }
    ~FakeHandler() {
        std::remove(out.c_str());
        std::remove(program.c_str());
        // Exists only if a shell ran the touch command hidden in the test URL.
        std::remove((dir + "/pwned").c_str());
        rmdir(dir.c_str());
    }
    std::string wait_output() {
        // Polls for up to 500 * 10 ms, about 5 seconds. A timeout gives "", which can't be
        // mistaken for a result, since the script prints at least the argument count.
        for (int i = 0; i < 500; i++) {
            std::ifstream s(out);
            if (s) {
                std::stringstream all;
                all << s.rdbuf();
                return all.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
};

TEST(WebLink, UrlIsOneArgumentThatNoShellReads) {
    FakeHandler h;
    // ${IFS} puts a separator into the command without a literal space, because links with spaces
    // are refused.
    const std::string url = "http://127.0.0.1/a?b=1&c=$(touch${IFS}" + h.dir + "/pwned);`touch${IFS}" + h.dir +
                            "/pwned`|'\"*";
    ASSERT_TRUE(weblink_spawn(h.program.c_str(), url.c_str()));
    EXPECT_EQ(h.wait_output(), "1\n" + url + "\n");
    EXPECT_NE(access((h.dir + "/pwned").c_str(), F_OK), 0);
    weblink_reap();
}

TEST(WebLink, OnlyHttpLinksAreOpened) {
    const char* refused[] = {
        "", "file:///etc/passwd", "-h", "--help http://x/", "javascript:alert(1)", "ftp://x/",
        "HTTP//x", "http://x/a b", "http://x/\n", "tqn://127.0.0.1:32887",
    };
    FakeHandler h;
    for (const char* url : refused) {
        EXPECT_FALSE(weblink_allowed(url)) << url;
        EXPECT_FALSE(weblink_spawn(h.program.c_str(), url)) << url;
    }
    EXPECT_FALSE(weblink_allowed(nullptr));
    EXPECT_TRUE(weblink_allowed("https://example.invalid/news?id=3"));
    EXPECT_FALSE(weblink_spawn((h.dir + "/missing").c_str(), "http://127.0.0.1/"));
    EXPECT_NE(access(h.out.c_str(), F_OK), 0);
}

}  // namespace

namespace {

// A link that cannot be opened says why, once: no handler program, a
// handler that fails, a link that is not opened at all.
TEST(WebLink, FailureIsToldOnce) {
    char why[256];
    // Empties out failures left by earlier tests in the same process, so that the next one read
    // belongs to this test.
    while (weblink_take_failure(why, sizeof why)) {
    }
    EXPECT_FALSE(weblink_spawn("/nonexistent/handler", "http://127.0.0.1/a"));
    ASSERT_TRUE(weblink_take_failure(why, sizeof why));
    // rfind(text, 0) == 0 tests for a prefix: whatever follows the program name is left open.
    EXPECT_EQ(std::string(why).rfind("Could not open http://127.0.0.1/a: could not start /nonexistent/handler", 0),
              0u)
        << why;
    EXPECT_FALSE(weblink_take_failure(why, sizeof why));

    // This program does start, so the spawn succeeds. Its exit status is known only after it ends,
    // hence the loop of weblink_reap() calls.
    ASSERT_TRUE(weblink_spawn("false", "http://127.0.0.1/b"));
    bool told = false;
    for (int i = 0; i < 500 && !told; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        weblink_reap();
        told = weblink_take_failure(why, sizeof why);
    }
    ASSERT_TRUE(told);
    EXPECT_STREQ(why, "Could not open http://127.0.0.1/b: the link handler failed (exit status 1)");

    EXPECT_FALSE(weblink_spawn("false", "file:///etc/passwd"));
    ASSERT_TRUE(weblink_take_failure(why, sizeof why));
    EXPECT_STREQ(why, "Could not open file:///etc/passwd: only http:// and https:// links are opened");
}

}  // namespace
