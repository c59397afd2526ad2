/*
 * Turns the answers of the list, version and news services, and of the ping service, into the
 * state the browser screen reads. browser_requests_start opens the requests;
 * browser_requests_process polls them once a frame and hands completed bodies to the matching
 * reader. The rows in `serverlist` are derived: rebuild() makes them from `listed` and
 * `lan_servers`, so a lasting change belongs in those two. Ping answers change these sources on
 * the ping thread and mark them dirty, and the next serverlist_update rebuilds on the main thread.
 * serverlist_lock guards the sources, the flag and the rows alike.
 */
#include "ui/browser.h"

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/version.h"
#include "base/config.h"
#include "base/log.h"
#include "net/network.h"
#include "ui/base64.h"
#include "ui/flagcodes.h"
#include "ui/http.h"

// ---------------------------------------------------------------- state

std::mutex serverlist_lock;
std::vector<ServerEntry> serverlist;
int serverlist_count = 0;
int serverlist_players = 0;

bool update_available = false;
bool version_checked = false;
bool news_loaded = false;
std::vector<NewsItem> news_items;
int news_generation = 0;

namespace {

// The entries of the last server list, with the pings they got.
std::vector<ServerEntry> listed;

// LAN servers found this run; discovery happens once, so they are kept
// across list loads and refreshes. At most SERVERLIST_LAN_MAX: a new one
// beyond that replaces the one heard from least recently.
struct LanServer {
    ServerEntry entry;
    uint64_t heard;  // order of the last answer
};
std::vector<LanServer> lan_servers;
// A running number instead of a time: each LAN answer takes the next one, so no two servers tie
// and the smallest `heard` belongs to the server silent longest.
uint64_t lan_answers = 0;
int lan_dropped = 0;           // replaced since the last report
float lan_full_reported = -1;  // ping_now of that report

// serverlist needs building again from `listed` and `lan_servers`.
bool serverlist_dirty = false;

// Null while no such request is running. browser_requests_process frees a request and sets it back
// to null as soon as it is no longer pending.
HttpRequest* request_serverlist = nullptr;
HttpRequest* request_version = nullptr;
HttpRequest* request_news = nullptr;
float retry_delay = SERVERLIST_RETRY_FIRST;
float retry_at = -1.0f;  // when a failed list request is made again; negative: none


bool is_lan(const ServerEntry& e) { return e.lan || std::strcmp(e.country, "LAN") == 0; }

// Each key decides only where the two entries differ, otherwise the next one is asked. Entries
// equal in all of them compare false both ways, which std::stable_sort requires.
bool default_before(const ServerEntry& a, const ServerEntry& b) {
    bool lan_a = is_lan(a), lan_b = is_lan(b);
    if (lan_a != lan_b) return lan_a;
    if (a.players_current != b.players_current) return a.players_current > b.players_current;
    if (a.ping != b.ping) return a.ping < b.ping;
    return std::strcmp(a.name, b.name) < 0;
}

// Recounts after the list changed. Caller holds serverlist_lock.
void recount() {
    // The counts come from outside, so a few huge ones could overflow an int: the sum is made in
    // 64 bits and capped at INT32_MAX. Negative counts mean unknown and add nothing.
    int64_t players = 0;
    for (const ServerEntry& e : serverlist)
        if (e.players_current > 0) players += e.players_current;
    serverlist_players = int(std::min<int64_t>(players, INT32_MAX));
    serverlist_count = int(serverlist.size());
}

// The list's entry and the LAN answer of one server are one row: it keeps the
// list's name and country and is marked as on the LAN, with the counts, map
// and mode the server itself announced. The ping is the list's once
// measured.
void merge_lan(ServerEntry* row, const ServerEntry& lan) {
    row->lan = true;
    row->players_current = lan.players_current;
    row->players_max = lan.players_max;
    std::memcpy(row->map, lan.map, sizeof row->map);
    std::memcpy(row->game_mode, lan.game_mode, sizeof row->game_mode);
    if (row->ping < 0) row->ping = lan.ping;
}

// Caller holds serverlist_lock.
void rebuild() {
    // The rows start as a copy, so merge_lan changes the row and leaves `listed` as the service
    // gave it, apart from the pings. An order chosen with serverlist_sort_shared is lost here, as
    // the default sort follows.
    serverlist = listed;
    // Only the rows that came from the list are searched for a match. LAN rows appended behind
    // them need no search, because serverlist_ping_result keeps one entry per identifier. The
    // iterators are taken anew for each server since push_back may move the rows.
    size_t from_list = serverlist.size();
    for (const LanServer& l : lan_servers) {
        auto same = [&](const ServerEntry& e) { return std::strcmp(e.identifier, l.entry.identifier) == 0; };
        auto row = std::find_if(serverlist.begin(), serverlist.begin() + long(from_list), same);
        if (row != serverlist.begin() + long(from_list))
            merge_lan(&*row, l.entry);
        else
            serverlist.push_back(l.entry);
    }
    serverlist_sort_default(&serverlist);
    recount();
    serverlist_dirty = false;
}

// Makes the body safe to log on one line.
void printable(const char* body, size_t length, char* out, size_t size) {
    // `size` must be at least 1, or `size - 1` wraps around. The body needs no terminator, as the
    // length bounds the copy. Bytes from 0x80 up pass unchanged.
    size_t n = std::min(length, size - 1);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        out[i] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    out[n] = 0;
}

// Halves an RGBA picture (each pixel the mean of up to 2 x 2).
void halve(std::vector<uint8_t>* pixels, int* width, int* height) {
    int w = *width, h = *height;
    // A side of 1 stays 1 and is sampled once instead of twice, which keeps the reads inside the
    // picture. An odd side loses its last row or column: 5 x 1 becomes 2 x 1, made from columns 0
    // to 3.
    int w2 = std::max(1, w / 2), h2 = std::max(1, h / 2);
    int sx = w > 1 ? 2 : 1, sy = h > 1 ? 2 : 1;
    std::vector<uint8_t> out(size_t(w2) * size_t(h2) * 4);
    const uint8_t* in = pixels->data();
    for (int y = 0; y < h2; y++)
        for (int x = 0; x < w2; x++)
            for (int c = 0; c < 4; c++) {
                unsigned sum = 0;
                for (int dy = 0; dy < sy; dy++)
                    for (int dx = 0; dx < sx; dx++)
                        sum += in[(size_t(y * sy + dy) * size_t(w) + size_t(x * sx + dx)) * 4 + size_t(c)];
                out[(size_t(y) * size_t(w2) + size_t(x)) * 4 + size_t(c)] = uint8_t(sum / unsigned(sx * sy));
            }
    *pixels = std::move(out);
    *width = w2;
    *height = h2;
}

// `pixels_left`: what the news pictures may still decode; a picture beyond
// it is counted in `dropped`.
void decode_picture(const nlohmann::json& element, NewsItem* item, size_t* pixels_left, int* dropped) {
    auto it = element.find("image");
    if (it == element.end() || !it->is_string()) return;
    const std::string& text = it->get_ref<const std::string&>();
    std::vector<uint8_t> png;
    if (!base64_decode(text.data(), text.size(), &png) || png.empty()) {
        log_warn("News picture of \"%s\" is not Base64", item->caption);
        return;
    }
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    // Inspecting reads the size from the PNG header without decoding, so the limits are applied
    // before lodepng_decode32 allocates four bytes per pixel.
    unsigned error = lodepng_inspect(&w, &h, &state, png.data(), png.size());
    lodepng_state_cleanup(&state);
    if (error || w == 0 || h == 0 || w > unsigned(NEWS_PICTURE_MAX) || h > unsigned(NEWS_PICTURE_MAX)) {
        log_warn("News picture of \"%s\" is no PNG of at most %i x %i pixels", item->caption,
                 NEWS_PICTURE_MAX, NEWS_PICTURE_MAX);
        return;
    }
    // The budget counts full-size pixels, before any scaling down. A 2048 x 2048 picture takes
    // 4194304 of the 16777216, so four of them use it up. A picture over the remainder costs
    // nothing, and a smaller one after it may still fit.
    size_t count = size_t(w) * size_t(h);
    if (count > *pixels_left) {
        (*dropped)++;
        return;
    }
    *pixels_left -= count;
    // lodepng allocates this buffer and the caller must free it, on the error path too. The item
    // gets its own copy of the pixels.
    unsigned char* pixels = nullptr;
    error = lodepng_decode32(&pixels, &w, &h, png.data(), png.size());
    if (error || !pixels) {
        log_warn("News picture of \"%s\" could not be decoded: %s", item->caption, lodepng_error_text(error));
        free(pixels);
        return;
    }
    item->pixels.assign(pixels, pixels + size_t(w) * h * 4);
    item->width = int(w);
    item->height = int(h);
    free(pixels);
    if (item->width <= NEWS_PICTURE_KEEP && item->height <= NEWS_PICTURE_KEEP) return;
    // Both sides are halved together until the larger fits, so the result can be well under the
    // limit: 513 x 100 ends as 256 x 50, while 2048 x 1000 takes two rounds to 512 x 250.
    while (item->width > NEWS_PICTURE_KEEP || item->height > NEWS_PICTURE_KEEP)
        halve(&item->pixels, &item->width, &item->height);
    log_info("News picture of \"%s\" scaled down from %u x %u to %i x %i", item->caption, w, h, item->width,
             item->height);
}

}  // namespace

// ---------------------------------------------------------------- the list

ServerEntry serverlist_read_entry(const nlohmann::json& j) {
    ServerEntry e{};
    e.players_current = json_get_int(j, "players_current");
    e.players_max = json_get_int(j, "players_max");
    json_get_text(j, "name", e.name, 31);
    json_get_text(j, "map", e.map, 20);
    json_get_text(j, "game_mode", e.game_mode, 7);
    json_get_text(j, "identifier", e.identifier, 31);
    json_get_text(j, "country", e.country, 3);
    // Negative stands for not yet measured: merge_lan fills in the LAN ping only then, and both
    // the default and the ping order put such rows first.
    e.ping = -1;
    // One form for every address, so a server the LAN finds too is known by
    // it; the dotted form is also what is shown and logged.
    char canonical[64];
    // The canonical form replaces the identifier only if it fits with its terminator; otherwise
    // the text stays as received. Ping answers and LAN servers are matched to entries by comparing
    // this string exactly.
    if (network_canonical_address(e.identifier, canonical, sizeof canonical) &&
        std::strlen(canonical) < sizeof e.identifier)
        std::memcpy(e.identifier, canonical, std::strlen(canonical) + 1);
    return e;
}

std::vector<ServerEntry> serverlist_read(const char* body, size_t length) {
    std::vector<ServerEntry> entries;
    nlohmann::json j = json_parse(body, length);
    if (!j.is_array()) {
        log_warn("The server list is not a JSON array");
        return entries;
    }
    size_t n = std::min(j.size(), size_t(SERVERLIST_MAX));
    if (j.size() > n) log_warn("The server list has %zu servers; showing the first %zu", j.size(), n);
    entries.reserve(n);
    for (size_t i = 0; i < n; i++) entries.push_back(serverlist_read_entry(j[i]));
    return entries;
}

void serverlist_sort_default(std::vector<ServerEntry>* entries) {
    std::stable_sort(entries->begin(), entries->end(), default_before);
}

// Stable sorting keeps the earlier order among equal rows: by name and then by map gives the maps
// in order with the names sorted inside each. Text is compared by byte value, so "Z" comes before
// "a". An unknown key leaves the order alone.
void serverlist_sort_by(std::vector<ServerEntry>* entries, int key) {
    auto by = [&](auto less) { std::stable_sort(entries->begin(), entries->end(), less); };
    switch (key) {
    case SORT_PLAYERS:
        by([](const ServerEntry& a, const ServerEntry& b) { return a.players_current > b.players_current; });
        break;
    case SORT_NAME:
        by([](const ServerEntry& a, const ServerEntry& b) { return std::strcmp(a.name, b.name) < 0; });
        break;
    case SORT_MAP:
        by([](const ServerEntry& a, const ServerEntry& b) { return std::strcmp(a.map, b.map) < 0; });
        break;
    case SORT_MODE:
        by([](const ServerEntry& a, const ServerEntry& b) { return std::strcmp(a.game_mode, b.game_mode) < 0; });
        break;
    case SORT_PING:
        by([](const ServerEntry& a, const ServerEntry& b) { return a.ping < b.ping; });
        break;
    default: break;
    }
}

// The match is case-sensitive, and a null filter passes everything as an empty one does.
bool serverlist_filter_passes(const ServerEntry& e, const char* filter) {
    if (!filter || !*filter) return true;
    return std::strstr(e.name, filter) || std::strstr(e.identifier, filter) || std::strstr(e.map, filter) ||
           std::strstr(e.game_mode, filter);
}

int serverlist_flag_icon(const char* country) {
    // The binary search relies on flag_codes being sorted in strcmp order; a code added out of
    // place could make lookups miss. The index is also the icon number's offset, so the third code
    // gives 66.
    auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    const char* const* end = flag_codes + FLAG_CODE_COUNT;
    const char* const* at = std::lower_bound(flag_codes, end, country, less);
    // The end test has to come first, because `at` may point past the last code, where there is
    // nothing to compare.
    if (at == end || std::strcmp(*at, country) != 0) return 63;
    return 64 + int(at - flag_codes);
}

RowColors serverlist_row_colors(const ServerEntry& e) {
    // 8 of 32 players or an unknown count gives text level 230; 0 of 32 and 32 of 32 both give
    // 115.
    bool open = e.players_current < 0 || (e.players_current > 0 && e.players_current < e.players_max);
    uint8_t level = open ? 255 : 127;
    RowColors c{uint8_t(open ? 230 : 115), 0, 0, 0};
    // An unmeasured ping of -1 also lands here and is shown green. Exactly 110 is already yellow
    // (red and green together) and exactly 200 is red.
    if (e.ping < 110) {
        c.ping_green = level;
    } else if (e.ping < 200) {
        c.ping_red = c.ping_green = level;
    } else {
        c.ping_red = level;
    }
    return c;
}

// A non-null `entry` is a LAN answer; otherwise a non-null `identifier` is a ping answer. Both
// change the sources under the lock and leave `serverlist` itself to the next rebuild.
void serverlist_ping_result(const ServerEntry* entry, float seconds, const char* identifier) {
    std::lock_guard lock(serverlist_lock);
    if (entry) {
        ServerEntry e = *entry;
        e.lan = true;
        auto same = [&](const LanServer& l) { return std::strcmp(l.entry.identifier, e.identifier) == 0; };
        auto known = std::find_if(lan_servers.begin(), lan_servers.end(), same);
        // A server that answered before is overwritten in place and moves to the recent end of the
        // `heard` order, without being logged again.
        if (known != lan_servers.end()) {
            known->entry = e;
            known->heard = ++lan_answers;
        } else {
            if (lan_servers.size() >= size_t(SERVERLIST_LAN_MAX)) {
                auto oldest = std::min_element(lan_servers.begin(), lan_servers.end(),
                                               [](const LanServer& a, const LanServer& b) { return a.heard < b.heard; });
                *oldest = LanServer{e, ++lan_answers};
                lan_dropped++;
                float now = ping_now();
                // On a crowded LAN every answer could replace a server, so the warning comes at
                // most once in 10 seconds and `lan_dropped` adds up the replacements in between.
                if (lan_full_reported < 0 || now - lan_full_reported >= 10.0f) {
                    log_warn("More than %i LAN servers answer; %i silent longest were dropped from the list",
                             SERVERLIST_LAN_MAX, lan_dropped);
                    lan_full_reported = now;
                    lan_dropped = 0;
                }
            } else {
                lan_servers.push_back(LanServer{e, ++lan_answers});
                // The name was announced by another machine, so control characters are replaced
                // before it goes into the log.
                char name[sizeof e.name];
                printable(e.name, std::strlen(e.name), name, sizeof name);
                log_info("Found LAN server \"%s\" at %s", name, e.identifier);
            }
        }
        serverlist_dirty = true;
    } else if (identifier) {
        // 0.0231 s is 23.1 ms and becomes 24. The range is limited before the cast, since
        // converting a double too large for int32_t is undefined; a negative time becomes 0, as -1
        // would read as unmeasured.
        double ms = std::ceil(double(seconds) * 1000.0);
        int32_t ping = ms < 0 ? 0 : ms > 1e9 ? 1000000000 : int32_t(ms);
        // The loop goes on after a match, so a server listed twice gets its ping in both entries.
        for (ServerEntry& e : listed)
            if (std::strcmp(e.identifier, identifier) == 0) {
                e.ping = ping;
                serverlist_dirty = true;
            }
    }
}

void serverlist_update() {
    std::lock_guard lock(serverlist_lock);
    if (serverlist_dirty) rebuild();
}

// Rebuilds at once instead of waiting for the next frame. Ping answers still under way for the
// removed entries match nothing in `listed` and are ignored.
void serverlist_reset() {
    std::lock_guard lock(serverlist_lock);
    listed.clear();
    rebuild();
}

void serverlist_load(const char* body, size_t length) {
    // Parsing happens before the lock is taken, so a long body does not hold up the ping thread.
    std::vector<ServerEntry> entries = serverlist_read(body, length);
    std::lock_guard lock(serverlist_lock);
    ping_clear();
    ping_set_callback(serverlist_ping_result);
    listed = std::move(entries);
    log_info("Server list: %zu servers", listed.size());
    // The lock is held throughout, so an answer arriving during this loop waits in
    // serverlist_ping_result until the new list is complete.
    for (const ServerEntry& e : listed) ping_server(e.identifier);
    rebuild();
}

void serverlist_sort_shared(int key) {
    std::lock_guard lock(serverlist_lock);
    serverlist_sort_by(&serverlist, key);
}

// ---------------------------------------------------------------- version and news

bool version_is_current(const char* body, size_t length) {
    // The lengths are compared first, so memcmp does not read past a shorter body. A trailing
    // newline already makes the version count as different.
    size_t n = std::strlen(APP_VERSION);
    return body && length == n && std::memcmp(body, APP_VERSION, n) == 0;
}

std::vector<NewsItem> news_read(const char* body, size_t length) {
    std::vector<NewsItem> items;
    nlohmann::json j = json_parse(body, length);
    if (!j.is_array()) {
        log_warn("The news are not a JSON array");
        return items;
    }
    size_t n = std::min(j.size(), size_t(NEWS_MAX));
    // One budget shared by all items in order, so earlier pictures are served first.
    size_t pixels_left = NEWS_PIXELS_MAX;
    int dropped = 0;
    for (size_t i = 0; i < n; i++) {
        const nlohmann::json& element = j[i];
        NewsItem item{};
        json_get_text(element, "caption", item.caption, 64);
        json_get_text(element, "url", item.url, 128);
        item.tilesize = json_get_float(element, "tilesize");
        // Infinite, NaN and negative ratios become 0 and large ones 16, so the screen gets a
        // finite value from 0 to 16.
        if (!std::isfinite(item.tilesize) || item.tilesize < 0) item.tilesize = 0;
        if (item.tilesize > 16) item.tilesize = 16;
        // Drops the top byte: 0xFF102030 becomes 0x102030.
        item.color = json_get_int(element, "color") & 0xFFFFFF;
        if (element.is_object()) decode_picture(element, &item, &pixels_left, &dropped);
        // An item is kept even when its picture failed, so its index stays its place in the news
        // array.
        items.push_back(std::move(item));
    }
    if (dropped > 0)
        log_warn("%d news pictures dropped: the news pictures may have %zu pixels in all", dropped, NEWS_PIXELS_MAX);
    return items;
}

// ---------------------------------------------------------------- requests

void browser_service_url(const char* base, const char* path, char* out, size_t size) {
    if (!base || !*base) {
        out[0] = 0;
        return;
    }
    size_t n = std::strlen(base);
    // "http://host/" and "http://host" name the same service.
    while (n > 0 && base[n - 1] == '/') n--;
    std::snprintf(out, size, "%.*s%s", int(n), base, path);
}

static HttpRequest* start(const char* base, const char* path) {
    char url[512];
    browser_service_url(base, path, url, sizeof url);
    // Null therefore means either that the service is not configured or that the request could not
    // be made; start_list tells the two apart.
    return url[0] ? http_get(url) : nullptr;
}

static void list_failed(float now) {
    log_warn("Server list request failed; trying again in %.0f s", double(retry_delay));
    // The current delay is used first and doubled afterwards: failures in a row wait 3, 6, 12, 24,
    // 48 and then 60 seconds each.
    retry_at = now + retry_delay;
    retry_delay = std::min(retry_delay * 2.0f, SERVERLIST_RETRY_MAX);
}

// A configured list service whose request cannot even be made (the name
// does not resolve, the connection is refused at once) has failed too.
static void start_list(float now) {
    // Cleared before the attempt, because list_failed may set a new time straight away. An
    // unconfigured service leaves it negative and is not retried.
    retry_at = -1.0f;
    request_serverlist = start(services.serverlist, "/serverlist.json");
    if (!request_serverlist && services.serverlist[0]) list_failed(now);
}

void browser_requests_start(float now) {
    // List and version requests still running are abandoned and begun again, whereas a running
    // news request is left to finish. The retry delay keeps its value, so restarting by hand does
    // not shorten the waits.
    http_free(request_serverlist);
    http_free(request_version);
    request_serverlist = nullptr;
    request_version = nullptr;
    start_list(now);
    // The newest version is asked for until one answer came: the popup
    // opens once a run.
    if (!version_checked) request_version = start(services.project, "/cq/version/");
    if (!news_loaded && !request_news) request_news = start(services.project, "/cq/news/");
}

bool browser_list_request_running() { return request_serverlist != nullptr; }

float browser_list_retry_at() { return retry_at; }

void browser_requests_process(float now) {
    if (request_news) {
        int state = http_process(request_news);
        if (state == HTTP_COMPLETED) {
            // The body belongs to the request, so it is read before http_free below. After a
            // failure `news_loaded` stays false and the next browser_requests_start asks again.
            news_items = news_read(request_news->body.data(), request_news->body_length);
            news_loaded = true;
            news_generation++;
        }
        if (state != HTTP_PENDING) {
            http_free(request_news);
            request_news = nullptr;
        }
    }

    if (request_version) {
        int state = http_process(request_version);
        if (state == HTTP_COMPLETED) {
            char text[64];
            // The logged text is cut to 63 characters; the comparison below uses the whole body.
            printable(request_version->body.data(), request_version->body_length, text, sizeof text);
            log_info("newest game version: %s", text);
            log_info("current game version: %s", APP_VERSION);
            update_available = !version_is_current(request_version->body.data(), request_version->body_length);
            version_checked = true;
        }
        if (state != HTTP_PENDING) {
            http_free(request_version);
            request_version = nullptr;
        }
    }

    if (request_serverlist) {
        int state = http_process(request_serverlist);
        if (state == HTTP_COMPLETED) {
            // Any completed answer resets the delay, even a body that is not a JSON array, which
            // leaves just the LAN servers in the list.
            serverlist_load(request_serverlist->body.data(), request_serverlist->body_length);
            retry_delay = SERVERLIST_RETRY_FIRST;
        } else if (state == HTTP_FAILED) {
            list_failed(now);
        }
        if (state != HTTP_PENDING) {
            http_free(request_serverlist);
            request_serverlist = nullptr;
        }
    } else if (retry_at >= 0.0f && now >= retry_at) {
        // Reached only with no list request running. start_list clears `retry_at`, so one failure
        // leads to one retry.
        start_list(now);
    }
    // Comes last and runs whatever the requests did, so ping and LAN answers reach the rows even
    // in frames without a response.
    serverlist_update();
}
