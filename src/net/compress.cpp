#include "net/compress.h"

#include <cstdint>

#include "net/packets.h"

namespace {

// Whether ENet's outgoing buffers hold something not worth compressing. The
// buffers are commands, each followed by its packet data when it carries one.
// A layout that does not look like that leaves the decision to the size.
bool carries_bulk(const ENetBuffer* buffers, size_t count) {
    size_t i = 0;
    while (i < count) {
        const ENetBuffer& b = buffers[i++];
        if (b.dataLength == 0) return false;
        uint8_t command = static_cast<const uint8_t*>(b.data)[0] & ENET_PROTOCOL_COMMAND_MASK;
        if (command >= ENET_PROTOCOL_COMMAND_COUNT || b.dataLength != enet_protocol_command_size(command))
            return false;
        switch (command) {
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            // Only packets larger than a datagram are fragmented: map chunks.
            return true;
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: {
            if (i == count) return false;
            const ENetBuffer& data = buffers[i++];
            if (data.dataLength > 0 && static_cast<const uint8_t*>(data.data)[0] == PACKET_MAP_CHUNK) return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

}  // namespace

size_t ENET_CALLBACK compress_datagram(void* context, const ENetBuffer* buffers, size_t count, size_t limit,
                                       enet_uint8* out, size_t out_limit) {
    if (limit >= COMPRESS_LARGE_DATAGRAM || carries_bulk(buffers, count)) return 0;
    return enet_range_coder_compress(context, buffers, count, limit, out, out_limit);
}

int compress_attach(ENetHost* host) {
    ENetCompressor compressor;
    compressor.context = enet_range_coder_create();
    if (!compressor.context) return -1;
    compressor.compress = compress_datagram;
    compressor.decompress = enet_range_coder_decompress;
    compressor.destroy = enet_range_coder_destroy;
    enet_host_compress(host, &compressor);
    return 0;
}
