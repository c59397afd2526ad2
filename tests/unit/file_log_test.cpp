/*
 * Tests the file helpers and the log writer through real files in temporary directories. The file
 * tests write known bytes and check what the loaders hand back, including the fatal path of a
 * missing file. The log tests swap standard error for a file while a body of log calls runs, then
 * compare that text and the log file's with the expected lines. Level, colour, file and clock of
 * the log are process-wide, so the fixture sets a known level and colour before each test and
 * detaches the file afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "files.h"

namespace {

// Each call makes a fresh directory, removed when the test binary exits.
std::string temp_dir() {
    // The vector is constructed before atexit is called, so the handler runs before the vector is
    // destroyed and can still read it.
    static std::vector<std::string> made;
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit([] {
            for (const std::string& d : made) std::filesystem::remove_all(d);
        });
    }
    // mkdtemp replaces the six X characters in place, which is why it gets the string's own
    // writable buffer.
    std::string pattern = testing::TempDir() + "cq_file_XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    // The fallback is the shared temporary directory. It is not added to the list, or the exit
    // handler would delete everything in it.
    if (!dir) return testing::TempDir();
    made.push_back(dir);
    return dir;
}

// Binary mode keeps "\r\n" and zero bytes as given. The stream closes on return, so the caller can
// read the file at once.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// ---------------------------------------------------------------- files

TEST(File, LoadAppendsAZeroByte) {
    std::string dir = temp_dir();
    std::string empty = dir + "/empty", text = dir + "/text";
    write_file(empty, "");
    // The length is passed because the text holds a zero byte; without it the string would end
    // after "b" and have 4 bytes instead of 6.
    write_file(text, std::string("a\r\nb\0c", 6));

    // Starts at a wrong value, so a load that leaves the size unset for an empty file is noticed.
    size_t size = 99;
    uint8_t* buffer = file_load(empty.c_str(), &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 0);
    free(buffer);

    buffer = file_load(text.c_str(), &size);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), std::string("a\r\nb\0c", 6));  // no newline translation
    EXPECT_EQ(buffer[6], 0);
    free(buffer);
}

// A directory can be opened on some platforms, so it is tested apart from a missing path; both
// must give null rather than end the process.
TEST(File, TryLoadRefusesMissingFilesAndDirectories) {
    std::string dir = temp_dir();
    EXPECT_EQ(file_try_load((dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(file_try_load(dir.c_str()), nullptr);
    EXPECT_EQ(directory_exists(dir.c_str()), 1);
    write_file(dir + "/plain", "x");
    EXPECT_EQ(directory_exists((dir + "/plain").c_str()), 0);
    EXPECT_EQ(directory_exists((dir + "/missing").c_str()), 0);
}

// EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the test
// binary; the pattern is matched against the child's standard error.
TEST(File, LoadOfAMissingFileIsFatal) {
    EXPECT_EXIT(file_load("/nonexistent/cq/file.bin"), testing::ExitedWithCode(1),
                "FATAL .*ERROR: failed to open '/nonexistent/cq/file.bin', exiting");
}

TEST(File, ReadLe32) {
    // Offset 1 is unaligned and reads 78 56 34 12, lowest byte first, giving 0x12345678. Offset 5
    // reads four FF bytes, which must come back as an unsigned value.
    const uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_le32(bytes, 1), 0x12345678u);
    EXPECT_EQ(read_le32(bytes, 5), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- log

// Captures what the log writer sends to standard error while `body` runs.
template <typename Body>
std::string capture_stderr(Body body) {
    // Text still buffered from earlier belongs to the real standard error, so it is flushed before
    // the descriptor is switched. The flush after the body does the same for the captured text.
    fflush(stderr);
    std::string path = temp_dir() + "/stderr";
    // A duplicate keeps the real standard error open while dup2 points its descriptor at the file;
    // it is put back and the duplicate closed afterwards.
    int saved = dup(STDERR_FILENO);
    FILE* sink = fopen(path.c_str(), "w");
    dup2(fileno(sink), STDERR_FILENO);
    body();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    fclose(sink);
    return file_contents(path);
}

struct LogFixture : testing::Test {
    void SetUp() override {
        log_set_level(LOG_INFO);
        log_set_colour(false);
    }
    // Runs even when an ASSERT ended the test early, so the log does not keep a file pointer into
    // the next test.
    void TearDown() override {
        log_set_file(nullptr);
        log_set_level(LOG_INFO);
    }
};

// regex_match must cover the whole text, so a debug or trace line that got past the INFO level
// would fail it. The console shows only the time, the file also the date.
TEST_F(LogFixture, ConsoleAndFileFormats) {
    std::string path = temp_dir() + "/day.log";
    FILE* file = fopen(path.c_str(), "a");
    ASSERT_NE(file, nullptr);
    log_set_file(file);
    std::string console = capture_stderr([] {
        log_write(LOG_INFO, "main.c", 720, "Game started!");
        log_write(LOG_ERROR, "net.c", 5, "code %d", 42);
        log_write(LOG_DEBUG, "main.c", 1, "dropped");
        log_write(LOG_TRACE, "main.c", 1, "dropped");
    });
    // The log lets go of the file before it is closed; a later line would otherwise be written to
    // a closed stream.
    log_set_file(nullptr);
    fclose(file);

    EXPECT_TRUE(std::regex_match(console, std::regex("\\d\\d:\\d\\d:\\d\\d INFO  main\\.c:720: Game started!\n"
                                                     "\\d\\d:\\d\\d:\\d\\d ERROR net\\.c:5: code 42\n")))
        << console;
    EXPECT_TRUE(std::regex_match(file_contents(path),
                                 std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d INFO  main\\.c:720: Game started!\n"
                                            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ERROR net\\.c:5: code 42\n")))
        << file_contents(path);
}

TEST_F(LogFixture, ColoursOnlyWhenEnabled) {
    log_set_colour(true);
    std::string console = capture_stderr([] {
        log_write(LOG_WARN, "a.c", 1, "w");
        log_write(LOG_DEBUG, "a.c", 2, "dropped");
    });
    EXPECT_TRUE(std::regex_match(console, std::regex("\x1b\\[37m\\d\\d:\\d\\d:\\d\\d \x1b\\[33mWARN  "
                                                     "\x1b\\[90ma\\.c:1: \x1b\\[0mw\n")))
        << console;
    // With the level lowered to TRACE the same kind of call that was dropped under LOG_INFO now
    // gets through.
    log_set_level(LOG_TRACE);
    console = capture_stderr([] { log_write(LOG_TRACE, "a.c", 3, "t"); });
    EXPECT_NE(console.find("\x1b[92mTRACE "), std::string::npos) << console;
}

TEST_F(LogFixture, AllocationFailureIsFatal) {
    EXPECT_EXIT(check_alloc_failed("font_find", 77), testing::ExitedWithCode(1),
                "FATAL .*Critical error: memory allocation failed \\(font_find:77\\)");
}

// Text from outside cannot drive the terminal or forge a line: control
// characters arrive escaped on the console and in the file; other bytes stay.
TEST_F(LogFixture, ControlCharactersAreEscaped) {
    std::string path = temp_dir() + "/escape.log";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    log_set_file(file);
    // The literal is split before "caf" because c, a and f are hex digits and would be read as
    // part of \x9b. The bytes c2 9b encode a control character in UTF-8, while c3 a9 is a letter
    // and stays.
    const char* chat = "hi\x1b[2J\x1b]0;owned\x07\nFORGED ERROR net.c:1: x\r\x7f\xc2\x9b" "caf\xc3\xa9";
    std::string console = capture_stderr([&] { log_write(LOG_INFO, "chat.c", 9, "chat: %s", chat); });
    log_set_file(nullptr);
    fclose(file);
    const std::string escaped =
        "chat: hi\\x1b[2J\\x1b]0;owned\\x07\\x0aFORGED ERROR net.c:1: x\\x0d\\x7f\\xc2\\x9b" "caf\xc3\xa9\n";
    // The single newline left is the log's own line end. Only the tail is compared, since the
    // front holds the current time.
    for (const std::string& out : {console, file_contents(path)}) {
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        ASSERT_GE(out.size(), escaped.size());
        EXPECT_EQ(out.substr(out.size() - escaped.size()), escaped) << out;
    }
}

// The test moves this time by hand, so the one-second windows do not depend on how fast it runs.
double fake_now = 0;
double fake_clock() { return fake_now; }

// Each call site writes at most ten lines a second; the rest are counted and
// reported once the second is over, by the next line of that site or by the
// frame's flush. Other sites are not held back.
TEST_F(LogFixture, RepeatedLinesAreLimitedPerCallSite) {
    log_set_clock(fake_clock);
    std::string path = temp_dir() + "/flood.log";
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    log_set_file(file);
    fake_now = 100;
    std::string console = capture_stderr([] {
        // Of 25 lines, 0 to 9 are written and 15 dropped; the line at 100.5 makes 16. At 101.2 the
        // report comes first, then the new line, which takes one of the ten places, so bursts 0 to
        // 8 pass and 3 are dropped.
        for (int i = 0; i < 25; i++) log_write(LOG_ERROR, "net.c", 7, "bad packet %d", i);
        log_write(LOG_INFO, "net.c", 8, "another site");
        fake_now = 100.5;
        log_write(LOG_ERROR, "net.c", 7, "still the same second");
        fake_now = 101.2;
        log_write(LOG_ERROR, "net.c", 7, "a new second");
        for (int i = 0; i < 12; i++) log_write(LOG_WARN, "net.c", 7, "burst %d", i);
        fake_now = 102.3;
        log_flush_suppressed();
        log_flush_suppressed();  // reported once
    });
    log_set_file(nullptr);
    fclose(file);
    log_set_clock(nullptr);

    auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        size_t at = 0;
        // Text after the last newline is not returned, so an unfinished line would show up as a
        // wrong count.
        for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        return lines;
    };
    for (const std::string& out : {console, file_contents(path)}) {
        std::vector<std::string> lines = lines_of(out);
        ASSERT_EQ(lines.size(), 10u + 1 + 1 + 1 + 9 + 1) << out;
        EXPECT_NE(lines[0].find("ERROR net.c:7: bad packet 0"), std::string::npos);
        EXPECT_NE(lines[9].find("net.c:7: bad packet 9"), std::string::npos);
        EXPECT_NE(lines[10].find("INFO  net.c:8: another site"), std::string::npos);
        EXPECT_NE(lines[11].find("ERROR net.c:7: \u2026 16 similar lines suppressed"), std::string::npos)
            << lines[11];
        EXPECT_NE(lines[12].find("net.c:7: a new second"), std::string::npos);
        // A site is its file and line, not its level: the WARN bursts share the allowance of the
        // ERROR line at net.c:7, and the report carries the level of the dropped lines.
        EXPECT_NE(lines[22].find("WARN  net.c:7: \u2026 3 similar lines suppressed"), std::string::npos)
            << lines[22];
    }
}

}  // namespace
