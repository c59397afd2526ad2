// The server address of the client's command-line argument.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"

namespace {

TEST(CommandLine, AddressIsTheArgumentAfterOneCharacterOrTheLinkItself) {
    struct Case {
        const char* arg;
        const char* address;
    };
    const Case cases[] = {
        {"-tqn://127.0.0.1:32887", "tqn://127.0.0.1:32887"},
        {"xtqn://127.0.0.1:32887", "tqn://127.0.0.1:32887"},  // any first character
        {"tqn://127.0.0.1:32887", "tqn://127.0.0.1:32887"},   // a link from the desktop
        {"tqn://127.0.0.1:32887/", "tqn://127.0.0.1:32887/"},
        {"-", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(app_address_argument(c.arg)), c.address) << c.arg;
}

}  // namespace
