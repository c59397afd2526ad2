#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "net/network.h"

TEST(NetworkAddress, ParsesDottedAndNumericHosts) {
    struct Case {
        const char* address;
        int ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"tqn://16777343:32887", 1, "127.0.0.1", 32887},
        {"tqn://16777343", 1, "127.0.0.1", 32887},
        {"tqn://10.0.0.2:1234", 1, "10.0.0.2", 1234},
        {"tqn://10.0.0.2", 1, "10.0.0.2", 32887},
        {"tqn://localhost", 1, "0.0.0.0", 32887},  // no dot: read as the number 0
        {"tqn://localhost:5000", 1, "0.0.0.0", 5000},
        {"tqn://4294967295", 1, "255.255.255.255", 32887},  // parses; never connected to (below)
        {"tqn://4294967296", 0, "", 0},                       // above 32 bits: no wrap to 0.0.0.0
        {"tqn://8589934591:32887", 0, "", 0},                 // would wrap to the broadcast address
        {"tqn://1.2.3.4:65536", 0, "", 0},                    // would wrap to port 0
        {"tqn://1.2.3.4:0", 0, "", 0},
        {"tqn://1.2.3.4:-5", 0, "", 0},
        {"tqn://1.2.3.4:65535", 1, "1.2.3.4", 65535},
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
        // Refused rows carry only fillers for host and port, so nothing past the return value is
        // compared for them.
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

// The 16-byte buffer keeps 15 characters and the terminator. The port must still be read from the
// full string, not from the shortened host.
TEST(NetworkAddress, LongHostIsCutToTheBuffer) {
    std::string address = "tqn://" + std::string(100, 'a') + ".example:1";
    char host[16];
    int port = 0;
    // Must be an ASSERT: host starts uninitialised, so going on after a failed parse would read
    // garbage.
    ASSERT_EQ(network_parse_address(address.c_str(), host, sizeof host, &port), 1);
    EXPECT_EQ(std::string(host), std::string(15, 'a'));
    EXPECT_EQ(port, 1);
}

TEST(NetworkAddress, ReasonTexts) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // Codes next to the known ones (6, 19, 21) and the largest 32-bit value check that gaps fall
    // back to the default text.
    const Case cases[] = {{0, "Unknown"},          {1, "Banned"},      {2, "Connection limit"},
                          {3, "Wrong protocol"},   {4, "Server full"}, {5, "Server shutdown"},
                          {6, "Unknown"},          {10, "Kicked"},     {19, "Unknown"},
                          {20, "Invalid name"},    {21, "Unknown"},    {0xFFFFFFFF, "Unknown"}};
    for (const Case& c : cases) EXPECT_STREQ(network_reason_text(c.code), c.text) << c.code;
}

// What a connection or a ping may be sent to: one machine, never the
// broadcast, multicast or "this network" addresses, whatever form they take.
TEST(NetworkAddress, ResolveRefusesWhatIsNoSingleMachine) {
    struct Case {
        std::string address;
        int result;
        const char* host;  // dotted, for ADDRESS_OK
        int port;
    };
    const Case cases[] = {
        {"tqn://16777343:32887", ADDRESS_OK, "127.0.0.1", 32887},
        {"tqn://10.0.0.2", ADDRESS_OK, "10.0.0.2", 32887},
        {"tqn://223.255.255.254:9", ADDRESS_OK, "223.255.255.254", 9},
        {"tqn://4294967295", ADDRESS_INVALID, nullptr, 0},
        {"tqn://255.255.255.255:32887", ADDRESS_INVALID, nullptr, 0},
        {"tqn://" + std::string(100, '9'), ADDRESS_INVALID, nullptr, 0},
        {"tqn://0.0.0.0", ADDRESS_INVALID, nullptr, 0},
        {"tqn://localhost", ADDRESS_INVALID, nullptr, 0},  // the number 0
        {"tqn://224.0.0.1", ADDRESS_INVALID, nullptr, 0},
        {"tqn://239.255.255.250:1900", ADDRESS_INVALID, nullptr, 0},
        {"tqn://240.0.0.1", ADDRESS_INVALID, nullptr, 0},
        {"tqn://1.2.3.4:99999", ADDRESS_INVALID, nullptr, 0},
        {"tqn://server.example:7", ADDRESS_NAME, nullptr, 0},
        {"127.0.0.1:32887", ADDRESS_NONE, nullptr, 0},
    };
    for (const Case& c : cases) {
        uint32_t host = 0;
        uint16_t port = 0;
        EXPECT_EQ(network_resolve_address(c.address.c_str(), false, &host, &port), c.result) << c.address;
        // Also keeps the nullptr hosts of the other rows away from EXPECT_STREQ.
        if (c.result != ADDRESS_OK) continue;
        char dotted[32];
        uint32_t h = ntohl(host);
        std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", h >> 24, h >> 16 & 255, h >> 8 & 255, h & 255);
        EXPECT_STREQ(dotted, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
    }
}

// The numeric form of LAN discovery and the dotted form of a server list
// name one server alike.
TEST(NetworkAddress, CanonicalFormIsDottedWithItsPort) {
    const char* const cases[][2] = {
        {"tqn://16777343:32887", "tqn://127.0.0.1:32887"},
        {"tqn://127.0.0.1", "tqn://127.0.0.1:32887"},
        {"join tqn://10.0.0.2:1234", "tqn://10.0.0.2:1234"},
        {"tqn://server.example:7", "tqn://server.example:7"},
    };
    for (const auto& c : cases) {
        char out[64] = "";
        ASSERT_EQ(network_canonical_address(c[0], out, sizeof out), 1) << c[0];
        EXPECT_STREQ(out, c[1]) << c[0];
    }
    // A refused address must leave the caller's buffer as it was, which the preset text makes
    // visible.
    char untouched[64] = "kept";
    EXPECT_EQ(network_canonical_address("tqn://4294967296", untouched, sizeof untouched), 0);
    EXPECT_STREQ(untouched, "kept");
}
