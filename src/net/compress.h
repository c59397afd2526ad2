// Datagram compression for ENet hosts: ENet's range coder, except for
// datagrams that cannot shrink. Map chunks are pieces of a zlib stream, so
// trying to compress them only burns CPU (most of a server's time during a
// mass join). For such datagrams, and any large one, the compressor reports
// no gain and ENet sends the datagram as it is, without the compressed flag;
// every ENet peer reads those unchanged, so the wire protocol stays the same.
// Called from the thread that services the host, like any ENet callback.
#pragma once

#include <enet/enet.h>

#include <cstddef>

// Datagrams with at least this many bytes after the ENet header are sent as
// they are.
constexpr size_t COMPRESS_LARGE_DATAGRAM = 1024;

// Installs the compressor on the host (decompression is ENet's range coder).
// Returns 0, or -1 when the range coder could not be created.
int compress_attach(ENetHost* host);

// The compress callback: 0 (send uncompressed) for datagrams carrying a
// fragment, a map chunk or at least COMPRESS_LARGE_DATAGRAM bytes, else the
// range coder's result.
size_t ENET_CALLBACK compress_datagram(void* context, const ENetBuffer* buffers, size_t count, size_t limit,
                                       enet_uint8* out, size_t out_limit);
