#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/file.h"
#include "app/log.h"

namespace {

// Each call makes a fresh directory, removed when the test binary exits.
std::string temp_dir() {
    static std::vector<std::string> made;
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit([] {
            for (const std::string& d : made) std::filesystem::remove_all(d);
        });
    }
    std::string pattern = testing::TempDir() + "cq_file_XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    if (!dir) return testing::TempDir();
    made.push_back(dir);
    return dir;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------- files

TEST(File, LoadAppendsAZeroByte) {
    std::string dir = temp_dir();
    std::string empty = dir + "/empty", text = dir + "/text";
    write_file(empty, "");
    write_file(text, std::string("a\r\nb\0c", 6));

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

TEST(File, TryLoadRefusesMissingFilesAndDirectories) {
    std::string dir = temp_dir();
    EXPECT_EQ(file_try_load((dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(file_try_load(dir.c_str()), nullptr);
    EXPECT_EQ(directory_exists(dir.c_str()), 1);
    write_file(dir + "/plain", "x");
    EXPECT_EQ(directory_exists((dir + "/plain").c_str()), 0);
    EXPECT_EQ(directory_exists((dir + "/missing").c_str()), 0);
}

TEST(File, LoadOfAMissingFileIsFatal) {
    EXPECT_EXIT(file_load("/nonexistent/cq/file.bin"), testing::ExitedWithCode(1),
                "FATAL .*ERROR: failed to open '/nonexistent/cq/file.bin', exiting");
}

TEST(File, ReadLe32) {
    const uint8_t bytes[] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_le32(bytes, 1), 0x12345678u);
    EXPECT_EQ(read_le32(bytes, 5), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- log

// Captures what the log writer sends to standard error while `body` runs.
template <typename Body>
std::string capture_stderr(Body body) {
    fflush(stderr);
    std::string path = temp_dir() + "/stderr";
    int saved = dup(STDERR_FILENO);
    FILE* sink = fopen(path.c_str(), "w");
    dup2(fileno(sink), STDERR_FILENO);
    body();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    fclose(sink);
    return read_file(path);
}

struct LogFixture : testing::Test {
    void SetUp() override {
        log_set_level(LOG_INFO);
        log_set_colour(false);
    }
    void TearDown() override {
        log_set_file(nullptr);
        log_set_level(LOG_INFO);
    }
};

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
    log_set_file(nullptr);
    fclose(file);

    EXPECT_TRUE(std::regex_match(console, std::regex("\\d\\d:\\d\\d:\\d\\d INFO  main\\.c:720: Game started!\n"
                                                     "\\d\\d:\\d\\d:\\d\\d ERROR net\\.c:5: code 42\n")))
        << console;
    EXPECT_TRUE(std::regex_match(read_file(path),
                                 std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d INFO  main\\.c:720: Game started!\n"
                                            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ERROR net\\.c:5: code 42\n")))
        << read_file(path);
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
    log_set_level(LOG_TRACE);
    console = capture_stderr([] { log_write(LOG_TRACE, "a.c", 3, "t"); });
    EXPECT_NE(console.find("\x1b[92mTRACE "), std::string::npos) << console;
}

TEST_F(LogFixture, AllocationFailureIsFatal) {
    EXPECT_EXIT(check_alloc_failed("font_find", 77), testing::ExitedWithCode(1),
                "FATAL .*Critical error: memory allocation failed \\(font_find:77\\)");
}

}  // namespace
