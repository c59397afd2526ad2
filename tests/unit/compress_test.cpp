// The datagram compressor: which datagrams skip the range coder, and that the
// rest come out exactly as ENet's own range coder makes them.
#include "net/compress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/packets.h"

namespace {

// ENet's outgoing buffers for one datagram: commands, each with its data.
struct Datagram {
    // Headers and payloads stay separate buffers, in the order they were added; the datagram's
    // bytes are these parts joined end to end.
    std::vector<std::vector<uint8_t>> parts;
    std::vector<ENetBuffer> buffers() const {
        std::vector<ENetBuffer> out;
        // Each buffer points into parts without copying, so the Datagram must outlive the list and
        // must not be changed while it is in use.
        for (const auto& p : parts) out.push_back(ENetBuffer{(void*)p.data(), p.size()});
        return out;
    }
    size_t size() const {
        size_t n = 0;
        for (const auto& p : parts) n += p.size();
        return n;
    }
    Datagram& command(uint8_t command) {
        // The header has the real size for its command but is zero apart from the first byte, so
        // its length fields do not describe the data that follows.
        std::vector<uint8_t> c(enet_protocol_command_size(command), 0);
        // The flag shares the byte with the command number, so code reading the command has to
        // mask it out.
        c[0] = command | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
        parts.push_back(c);
        return *this;
    }
    Datagram& data(uint8_t first, size_t length) {
        std::vector<uint8_t> d(length, 0);
        for (size_t i = 0; i < length; i++) d[i] = uint8_t(i % 5);  // compresses well
        // Overwrites the pattern's first byte, where a whole packet carries its type; length must
        // therefore be at least 1.
        d[0] = first;
        parts.push_back(d);
        return *this;
    }
};

size_t compress(void* coder, const Datagram& d, std::vector<uint8_t>* out, bool wrapped) {
    std::vector<ENetBuffer> b = d.buffers();
    // The vector's size is also the output limit passed below, and 4096 is well above the largest
    // case, two 600-byte payloads with their headers.
    out->assign(4096, 0);
    return wrapped ? compress_datagram(coder, b.data(), b.size(), d.size(), out->data(), out->size())
                   : enet_range_coder_compress(coder, b.data(), b.size(), d.size(), out->data(), out->size());
}

}  // namespace

TEST(Compress, BulkDatagramsSkipTheRangeCoderOthersAreUnchanged) {
    void* coder = enet_range_coder_create();
    ASSERT_NE(coder, nullptr);
    struct Case {
        const char* what;
        Datagram datagram;
        bool compressed;
    };
    // Content and size are tested apart: the compressed case carries 460 payload bytes, more than
    // any of the fragment or map chunk cases (at most 340), so those must be skipped for what they
    // hold. The last case has neither and reaches 1200, so only its size sets it apart.
    const Case cases[] = {
        {"small reliable packets and an acknowledgement",
         Datagram{}
             .command(ENET_PROTOCOL_COMMAND_ACKNOWLEDGE)
             .command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
             .data(PACKET_PLAYER_MOTION, 400)
             .command(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED)
             .data(PACKET_CHAT, 60),
         true},
        {"a fragment of a large packet",
         Datagram{}.command(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT).data(PACKET_PLAYER_MOTION, 300), false},
        {"an unreliable fragment behind a small packet",
         Datagram{}
             .command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
             .data(PACKET_CHAT, 40)
             .command(ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
             .data(7, 200),
         false},
        {"a map chunk small enough for one datagram",
         Datagram{}
             .command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
             .data(PACKET_CHAT, 40)
             .command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
             .data(PACKET_MAP_CHUNK, 300),
         false},
        {"a large datagram of small packets",
         Datagram{}
             .command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
             .data(PACKET_PLAYER_MOTION, 600)
             .command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
             .data(PACKET_PLAYER_MOTION, 600),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> ours, plain;
        size_t n = compress(coder, c.datagram, &ours, true);
        if (!c.compressed) {
            EXPECT_EQ(n, 0u);  // ENet then sends the datagram as it is
            continue;
        }
        size_t m = compress(coder, c.datagram, &plain, false);
        // Without this check, two coders that both gave up with 0 would count as equal.
        ASSERT_GT(n, 0u);
        ASSERT_EQ(n, m);
        EXPECT_EQ(std::memcmp(ours.data(), plain.data(), n), 0);
        // And it decodes back to the datagram's bytes.
        std::vector<uint8_t> back(c.datagram.size() + 16);
        // The size must match before the loop below, which compares exactly that many decoded
        // bytes.
        ASSERT_EQ(enet_range_coder_decompress(coder, ours.data(), n, back.data(), back.size()), c.datagram.size());
        size_t at = 0;
        // The decoded bytes are contiguous while the source is in parts, so at carries the offset
        // from one part to the next.
        for (const auto& p : c.datagram.parts) {
            EXPECT_EQ(std::memcmp(back.data() + at, p.data(), p.size()), 0);
            at += p.size();
        }
    }
    enet_range_coder_destroy(coder);
}
