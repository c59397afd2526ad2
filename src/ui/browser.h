// The server browser's data and its three service requests, apart from the
// drawing: the list of servers (read from the server-list service's JSON and
// completed by LAN discovery and ping answers), its orders and filter, the
// country flags, the row colours, the version check and the news items.
//
// `serverlist` is shared with the ping thread, which reports through
// serverlist_ping_result; every access to it, its count and the player total
// happens under `serverlist_lock`. Everything else runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/json.h"
#include "net/ping.h"

constexpr int SERVERLIST_MAX = 4096;  // entries read from one list
constexpr int SERVERLIST_LAN_MAX = 256;  // LAN servers kept
constexpr int NEWS_MAX = 31;          // news pictures are UI icons 32 to 62
constexpr int NEWS_PICTURE_MAX = 2048;  // width and height of a news picture
// Pixels of all news pictures together, as decoded: a picture that would take
// the news past it is dropped (with a log line).
constexpr size_t NEWS_PIXELS_MAX = size_t(16) << 20;
// A decoded picture larger than this on a side is halved until it fits: the
// news panel shows it a few hundred pixels high.
constexpr int NEWS_PICTURE_KEEP = 512;
constexpr float SERVERLIST_RETRY_FIRST = 3.0f;  // seconds before the first retry
constexpr float SERVERLIST_RETRY_MAX = 60.0f;

// ---------------------------------------------------------------- the list

extern std::mutex serverlist_lock;
extern std::vector<ServerEntry> serverlist;  // the list's servers and the LAN ones, one row per server
extern int serverlist_count;
extern int serverlist_players;  // players on the listed servers (unknown counts 0)

enum ServerSort {
    SORT_PLAYERS = 0,  // players_current, most first
    SORT_NAME = 1,
    SORT_MAP = 2,
    SORT_MODE = 3,
    SORT_PING = 4,  // fastest first, unknown (-1) before all
};

// One element of the server-list array; anything but an object gives an empty
// entry. The ping is -1, the identifier in the one form of
// network_canonical_address (dotted).
ServerEntry serverlist_read_entry(const nlohmann::json& element);

// The entries of a server-list body: empty unless it is a JSON array (a
// leading byte-order mark is skipped); at most SERVERLIST_MAX are read.
std::vector<ServerEntry> serverlist_read(const char* body, size_t length);

// LAN servers first, then most players, then lowest ping (unknown first),
// then name.
void serverlist_sort_default(std::vector<ServerEntry>* entries);
void serverlist_sort_by(std::vector<ServerEntry>* entries, int key);

// Whether `filter` occurs in the entry's name, identifier, map or game mode;
// an empty filter passes everything.
bool serverlist_filter_passes(const ServerEntry& entry, const char* filter);

// The UI icon of a country code's flag: 64 + its place in the sorted code
// table, or 63 (the unknown flag) for a code not in it.
int serverlist_flag_icon(const char* country);

struct RowColors {
    uint8_t text;  // grey level of players, name, map and mode
    uint8_t ping_red, ping_green, ping_blue;
};

// Servers with players that are not full (or with an unknown count) are drawn
// bright, the rest dim; the ping is green below 110 ms, yellow to 199 ms, red
// from 200 ms.
RowColors serverlist_row_colors(const ServerEntry& entry);

// The ping service's callback (ping thread): a LAN server is added (or
// updated, when it answered before; beyond SERVERLIST_LAN_MAX the one heard
// from least recently makes room), a ping answer sets the ping of the list's
// entry with that identifier, rounded up to whole milliseconds. The rows are
// made again by serverlist_update, once a frame however many answers came.
void serverlist_ping_result(const ServerEntry* entry, float seconds, const char* identifier);

// Main thread, once a frame (browser_requests_process calls it): when answers
// came, the rows are made again from the list and the LAN servers, a server
// in both being one row, and put in the default order.
void serverlist_update();

// Empties the list down to the LAN servers found so far.
void serverlist_reset();

// A completed server-list response: the list becomes its entries plus the LAN
// servers, every entry with a server address is pinged, and the list is put
// in the default order.
void serverlist_load(const char* body, size_t length);

// Sorts the shared list by a table header.
void serverlist_sort_shared(int key);

// ---------------------------------------------------------------- version and news

// True when the version body is exactly APP_VERSION, nothing before or after.
bool version_is_current(const char* body, size_t length);

struct NewsItem {
    char caption[65];  // at most 64 characters
    char url[129];     // at most 128 characters
    float tilesize;    // picture width over height
    int color;         // caption colour 0x00BBGGRR
    std::vector<uint8_t> pixels;  // the decoded picture, RGBA rows top first; empty when none
    int width, height;
};

// The items of a news body (a JSON array; non-objects give empty items), at
// most NEWS_MAX, with their pictures decoded from Base64 PNG. A picture that
// does not decode, is larger than NEWS_PICTURE_MAX on a side or would take the
// pictures before it past NEWS_PIXELS_MAX stays empty; one larger than
// NEWS_PICTURE_KEEP on a side is scaled down. The browser frees the pixels
// once they are uploaded.
std::vector<NewsItem> news_read(const char* body, size_t length);

// ---------------------------------------------------------------- requests

extern bool update_available;  // the new-version popup is open
extern bool version_checked;   // a version answer came this run
extern bool news_loaded;
extern std::vector<NewsItem> news_items;
extern int news_generation;  // counts news loads, so the screen knows to make new pictures

// The full URL of a service path under a configured base URL, or "" when the
// base is empty.
void browser_service_url(const char* base, const char* path, char* out, size_t size);

// Starts the server-list request, the version request until one answered,
// and the news request unless the news has been loaded; a request whose
// service is not configured is not made. A list request that cannot be made
// fails like one that got no answer.
void browser_requests_start(float now);

// Whether the server-list request is running (Refresh waits for it).
bool browser_list_request_running();

// When a failed list request is made again (browser time), or negative when
// none failed.
float browser_list_retry_at();

// Once per frame: completes the requests that have finished. A failed list
// request is retried after a delay that doubles from SERVERLIST_RETRY_FIRST
// to SERVERLIST_RETRY_MAX; a completed one resets the delay.
void browser_requests_process(float now);
