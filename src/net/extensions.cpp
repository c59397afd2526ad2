/*
 * Answers three server queries from the packet dispatch: the handshake payload goes back byte for
 * byte, the version query gets a ready-made reply, and an extension offer is logged before the
 * client's own list is sent.
 */
#include "net/extensions.h"

#include "base/log.h"
#include "net/network.h"
#include "net/packets.h"

void read_PacketHandshakeRequest(const uint8_t* payload, size_t length) {
    network_send(PACKET_HANDSHAKE_REPLY, payload, length);
}

void read_PacketVersionRequest(const uint8_t*, size_t) {
    network_send_packet(packet_version_reply_client());
}

void read_PacketExtensionInfo(const uint8_t* payload, size_t length) {
    PacketExtensionInfo offer;
    // Returning here also skips the reply at the end, so a truncated offer gets no answer at all.
    if (!packet_read(payload, length, &offer)) return;  // fewer pairs than announced
    if (offer.count > 0) {
        log_info("Server supports the following extensions:");
        for (int i = 0; i < offer.count; i++) {
            const ExtensionEntry& e = offer.entries[i];
            if (e.id >= EXTENSION_PACKETLESS_FIRST)
                log_info("Extension 0x%02X of version %i (which is packetless)", e.id, e.version);
            else
                log_info("Extension 0x%02X of version %i", e.id, e.version);
        }
    } else {
        log_info("Server does not support extensions");
    }
    network_send_packet(packet_extension_info_client());
}
