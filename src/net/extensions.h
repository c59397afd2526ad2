// Protocol extensions and the version reply: the handshake echo, the answer to
// a version query and the extension negotiation. They change no game state;
// they log what the server offers and reply with fixed content.
//
// Main thread only: the handlers run inside network_update.
#pragma once

#include <cstddef>
#include <cstdint>

// 31: echoes the payload unchanged as PacketHandshakeReply (32).
void read_PacketHandshakeRequest(const uint8_t* payload, size_t length);
// 33: answers with the 34-byte PacketVersionReply (34); the query's content is ignored.
void read_PacketVersionRequest(const uint8_t* payload, size_t length);
// 60: logs the server's extensions and answers with the client's four.
void read_PacketExtensionInfo(const uint8_t* payload, size_t length);
