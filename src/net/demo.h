// Demos: a game recorded from the wire and played back through the same
// packet dispatch.
//
// A demo file ("demos/<seconds>.cqd") is a header and then every game packet
// the client received, each with its arrival time, all little-endian:
//
//   8 bytes  magic "CQDEMO\r\n"
//   u16      format version (1)
//   u8 + n   client version text
//   u8 + n   server address text
//   i64      start time, seconds since the epoch
//   records: u32 milliseconds since the start, u32 length (1..DEMO_PACKET_MAX),
//            the packet (id byte and payload)
//
// Times never go backwards. The map always travels inside the demo: a map the
// server did not send because the client had it cached, and the world of a
// recording started in the middle of a game, are written as the packets of a
// map transfer (and the state that goes with it), so a demo plays without
// any cache.
//
// Recording writes through a buffer on the main thread; a failed write, a
// file that would pass the demo_size_limit setting (MiB, 64 by default) and
// less than 256 MiB free on the disk stop the recording with a log line and
// a chat line, and the game goes on.
// Playback opens no connection (nothing is ever sent), dispatches the
// packets at their recorded times scaled by the speed (a bounded number a
// frame; while a map decodes the demo's time stands), skips a wait of more
// than a minute, shows them through the free spectator camera, and ends with
// a hook (back to the server list).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint16_t DEMO_FORMAT_VERSION = 1;
constexpr size_t DEMO_MAGIC_SIZE = 8;
// No game packet comes near this; a larger one is not recorded, and a record
// claiming more is corrupt.
constexpr uint32_t DEMO_PACKET_MAX = 1u << 20;
// A record's time and length before its packet.
constexpr size_t DEMO_RECORD_HEADER = 8;
// Flushed to the file at this fill level, and at least once a second.
constexpr size_t DEMO_BUFFER_SIZE = 65536;
// Playback dispatches at most this much a frame (records, bytes, and time
// spent dispatching); a file with more due at once plays late rather than
// freezing the window.
constexpr int DEMO_RECORDS_PER_FRAME = 16384;
constexpr size_t DEMO_BYTES_PER_FRAME = size_t(1) << 20;
constexpr double DEMO_FRAME_BUDGET_MS = 50.0;
// A wait for the next record longer than this is skipped, with a chat line.
constexpr double DEMO_QUIET_SKIP_MS = 60000.0;

struct DemoHeader {
    uint16_t version;
    char client[256];
    char address[256];
    int64_t start_time;
};

// ---------------------------------------------------------------- file format

// Appends the encoded header.
void demo_write_header(std::vector<uint8_t>& out, const char* client, const char* address,
                       int64_t start_time);
// Appends one record.
void demo_write_record(std::vector<uint8_t>& out, uint32_t time_ms, const uint8_t* packet,
                       size_t length);

// True when the file starts with the demo magic.
bool demo_file_is_demo(const char* path);

enum DemoReadResult { DEMO_READ_RECORD, DEMO_READ_END, DEMO_READ_BAD };

// Reads a demo from a stream, checking every length and time before use.
struct DemoReader {
    FILE* file = nullptr;
    DemoHeader header{};
    uint32_t last_time = 0;
    char error[128] = {};  // why the last call failed
};

// Reads and checks the header. False (with `error` set) for a foreign,
// truncated or unsupported file.
bool demo_reader_open(DemoReader* reader, FILE* file);
// Reads the next record into `packet`. DEMO_READ_END at a clean end of file,
// DEMO_READ_BAD (with `error` set) for a truncated record, a length out of
// range or a time that goes backwards.
DemoReadResult demo_reader_next(DemoReader* reader, uint32_t* time_ms, std::vector<uint8_t>* packet);

// ---------------------------------------------------------------- recording

// Start-up: listens to the packets the network receives.
void demo_init();

bool demo_recording();
// The file being written ("" when not recording).
const char* demo_record_path();
// Starts a recording of the current connection (nothing when not connected);
// a connection already under way is written as a snapshot of its world first.
bool demo_record_start();
// Starts a recording into `path` (demo_record_start picks the name).
bool demo_record_start_to(const char* path);
// Flushes and closes the recording.
void demo_record_stop();
// The record_demo key: starts or stops.
void demo_record_toggle();

// Called for every received packet before it is dispatched.
void demo_record_packet(const uint8_t* packet, size_t length);

// ---------------------------------------------------------------- playback

bool demo_playing();
// Opens a demo file and starts playing it. False (with a log line and a chat
// line) when the file cannot be read or is not a valid demo.
bool demo_play_start(const char* path);
// Ends playback (also called at the end of the file and on a bad record).
void demo_play_stop();
// Called when playback ends on its own; start-up sets it.
void demo_set_end_hook(void (*hook)());
// Why the last playback could not start or ended on a bad record ("" when it
// did not), until demo_error_clear or the next playback; the browser shows it.
const char* demo_error();
void demo_error_clear();

// Playback speed factor, 0.25 to 8, and pause.
float demo_play_speed();
bool demo_play_paused();
// The player's controls of playback: pause (or resume), faster, slower; the
// new state is shown as the centred message. False, doing nothing, when no
// demo plays. The window's input filter (app) maps Space, + and - and the
// wheel to them.
enum DemoControl { DEMO_PAUSE = 0, DEMO_FASTER = 1, DEMO_SLOWER = 2 };
bool demo_play_control(int control);

// Once per frame: flushes the recording (and stops it when the connection
// ended); dispatches the packets that are due in playback.
void demo_update();
