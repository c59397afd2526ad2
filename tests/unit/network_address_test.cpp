/*
 * Pins down how an address text becomes a host and a port, and which text belongs to each numeric
 * reason code. The address tests pass a caller-owned buffer and port to one parsing call and
 * compare what it leaves there. No connection is opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/network.h"

TEST(NetworkAddress, ParsesDottedAndNumericHosts) {
    struct Case {
        const char* address;
        int ok;
        const char* host;
        int port;
    };
    // A host without a dot is a decimal number whose lowest byte comes first: 16777343 is
    // 0x0100007F, so it reads 127.0.0.1. A missing port becomes 32887.
    const Case cases[] = {
        {"tqn://16777343:32887", 1, "127.0.0.1", 32887},
        {"tqn://16777343", 1, "127.0.0.1", 32887},
        {"tqn://10.0.0.2:1234", 1, "10.0.0.2", 1234},
        {"tqn://10.0.0.2", 1, "10.0.0.2", 32887},
        {"tqn://localhost", 1, "0.0.0.0", 32887},  // no dot: read as the number 0
        {"tqn://localhost:5000", 1, "0.0.0.0", 5000},
        {"tqn://4294967295", 1, "255.255.255.255", 32887},
        {"tqn://3232235777xyz", 1, "1.1.168.192", 32887},  // digits up to the first other character
        {"join tqn://192.168.1.9:40000", 1, "192.168.1.9", 40000},  // text before the scheme ignored
        {"-tqn://127.0.0.1:9", 1, "127.0.0.1", 9},
        {"tqn://", 1, "0.0.0.0", 32887},
        {"127.0.0.1:32887", 0, "", 0},
        {"tqn:/127.0.0.1", 0, "", 0},
        {"", 0, "", 0},
    };
    for (const Case& c : cases) {
        char host[64] = "";
        int port = 0;
        EXPECT_EQ(network_parse_address(c.address, host, sizeof host, &port), c.ok) << c.address;
        // For a refused address only the return value is fixed, not host or port.
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

TEST(NetworkAddress, LongHostIsCutToTheBuffer) {
    // The dot in ".example" makes this a text host rather than a number. Cutting it to 15
    // characters plus the NUL must not disturb the port behind it.
    std::string address = "tqn://" + std::string(100, 'a') + ".example:1";
    char host[16];
    int port = 0;
    ASSERT_EQ(network_parse_address(address.c_str(), host, sizeof host, &port), 1);
    EXPECT_EQ(std::string(host), std::string(15, 'a'));
    EXPECT_EQ(port, 1);
}

// Codes in the gaps, such as 6 and 19, share the fallback text with 0.
TEST(NetworkAddress, ReasonTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {{0, "Unknown"},          {1, "Banned"},      {2, "Connection limit"},
                          {3, "Wrong protocol"},   {4, "Server full"}, {5, "Server shutdown"},
                          {6, "Unknown"},          {10, "Kicked"},     {19, "Unknown"},
                          {20, "Invalid name"},    {21, "Unknown"},    {0xFFFFFFFF, "Unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(network_reason_text(c.code), c.text) << c.code;
}
