// The handler table and the dispatch of received packets, without a connection.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "net/network.h"

namespace {

// The static's initialiser runs once per process, so every test can call this first and still work
// when run alone or in another order.
void init_once() {
    static bool done = [] {
        network_init();
        return true;
    }();
    (void)done;
}

}  // namespace

TEST(NetworkDispatch, HandlerTableHoldsExactlyTheReceivedPackets) {
    init_once();
    std::set<int> expected;
    for (int id = 0; id <= 28; id++) expected.insert(id);
    for (int id : {30, 31, 33, 60, 64}) expected.insert(id);
    // Ids 0 to 28 are 29 entries and the five listed make 34; this guards the expected set itself
    // before the table is compared with it.
    ASSERT_EQ(expected.size(), 34u);
    // Walking all 256 ids catches a handler too many as well as one missing.
    for (int id = 0; id < 256; id++)
        EXPECT_EQ(packet_handlers[id] != nullptr, expected.count(id) == 1) << "packet id " << id;
}

TEST(NetworkDispatch, PacketsWithoutHandlerAreLoggedAndDropped) {
    init_once();
    // The first byte is the id and is not counted in the logged length, so these five bytes are
    // reported as length 4.
    const uint8_t unknown[] = {34, 1, 2, 3, 4};
    const uint8_t alone[] = {255};
    testing::internal::CaptureStderr();
    network_dispatch(unknown, sizeof unknown);
    network_dispatch(alone, sizeof alone);
    // The pointer is valid but the length is 0, so not even the id may be read.
    network_dispatch(unknown, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR"), std::string::npos);
    EXPECT_NE(err.find("Invalid packet id 34, length: 4"), std::string::npos);
    EXPECT_NE(err.find("Invalid packet id 255, length: 0"), std::string::npos);
    EXPECT_NE(err.find("Empty packet dropped"), std::string::npos);
}

TEST(NetworkDispatch, NothingIsSentOrCountedWhileNotConnected) {
    init_once();
    // The checks below mean something only without a connection, so the test stops here otherwise.
    ASSERT_EQ(network_connected, 0);
    const uint8_t request[] = {33};  // a version query would be answered when connected
    network_dispatch(request, sizeof request);
    network_send(9, "abc", 3);
    EXPECT_EQ(network_traffic[0].sent, 0);
    EXPECT_EQ(network_update(), 1);
}
