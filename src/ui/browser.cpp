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
#include "ui/base64.h"
#include "ui/flagcodes.h"
#include "ui/http.h"

// ---------------------------------------------------------------- state

std::mutex serverlist_lock;
std::vector<ServerEntry> serverlist;
int serverlist_count = 0;
int serverlist_players = 0;

bool update_available = false;
bool news_loaded = false;
std::vector<NewsItem> news_items;
int news_generation = 0;

namespace {

// LAN servers found this run; discovery happens once, so they are kept
// across list loads and refreshes. Guarded by serverlist_lock.
std::vector<ServerEntry> lan_servers;

HttpRequest* request_serverlist = nullptr;
HttpRequest* request_version = nullptr;
HttpRequest* request_news = nullptr;
float retry_delay = SERVERLIST_RETRY_FIRST;
float retry_at = -1.0f;  // when a failed list request is made again; negative: none


bool default_before(const ServerEntry& a, const ServerEntry& b) {
    bool lan_a = std::strcmp(a.country, "LAN") == 0, lan_b = std::strcmp(b.country, "LAN") == 0;
    if (lan_a != lan_b) return lan_a;
    if (a.players_current != b.players_current) return a.players_current > b.players_current;
    if (a.ping != b.ping) return a.ping < b.ping;
    return std::strcmp(a.name, b.name) < 0;
}

// Recounts after the list changed. Caller holds serverlist_lock.
void recount() {
    int64_t players = 0;
    for (const ServerEntry& e : serverlist)
        if (e.players_current > 0) players += e.players_current;
    serverlist_players = int(std::min<int64_t>(players, INT32_MAX));
    serverlist_count = int(serverlist.size());
}

// Makes the body safe to log on one line.
void printable(const char* body, size_t length, char* out, size_t size) {
    size_t n = std::min(length, size - 1);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(body[i]);
        out[i] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    out[n] = 0;
}

void decode_picture(const nlohmann::json& element, NewsItem* item) {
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
    unsigned error = lodepng_inspect(&w, &h, &state, png.data(), png.size());
    lodepng_state_cleanup(&state);
    if (error || w == 0 || h == 0 || w > unsigned(NEWS_PICTURE_MAX) || h > unsigned(NEWS_PICTURE_MAX)) {
        log_warn("News picture of \"%s\" is no PNG of at most %i x %i pixels", item->caption,
                 NEWS_PICTURE_MAX, NEWS_PICTURE_MAX);
        return;
    }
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
    e.ping = -1;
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

bool serverlist_filter_passes(const ServerEntry& e, const char* filter) {
    if (!filter || !*filter) return true;
    return std::strstr(e.name, filter) || std::strstr(e.identifier, filter) || std::strstr(e.map, filter) ||
           std::strstr(e.game_mode, filter);
}

int serverlist_flag_icon(const char* country) {
    auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
    const char* const* end = flag_codes + FLAG_CODE_COUNT;
    const char* const* at = std::lower_bound(flag_codes, end, country, less);
    if (at == end || std::strcmp(*at, country) != 0) return 63;
    return 64 + int(at - flag_codes);
}

RowColors serverlist_row_colors(const ServerEntry& e) {
    bool open = e.players_current < 0 || (e.players_current > 0 && e.players_current < e.players_max);
    uint8_t level = open ? 255 : 127;
    RowColors c{uint8_t(open ? 230 : 115), 0, 0, 0};
    if (e.ping < 110) {
        c.ping_green = level;
    } else if (e.ping < 200) {
        c.ping_red = c.ping_green = level;
    } else {
        c.ping_red = level;
    }
    return c;
}

void serverlist_ping_result(const ServerEntry* entry, float seconds, const char* identifier) {
    std::lock_guard lock(serverlist_lock);
    if (entry) {
        auto same = [&](const ServerEntry& e) { return std::strcmp(e.identifier, entry->identifier) == 0; };
        auto known = std::find_if(lan_servers.begin(), lan_servers.end(), same);
        if (known != lan_servers.end()) {
            *known = *entry;
        } else {
            lan_servers.push_back(*entry);
            char name[sizeof entry->name];
            printable(entry->name, std::strlen(entry->name), name, sizeof name);
            log_info("Found LAN server \"%s\" at %s", name, entry->identifier);
        }
        auto listed = std::find_if(serverlist.begin(), serverlist.end(), same);
        if (listed != serverlist.end()) *listed = *entry;
        else serverlist.push_back(*entry);
    } else if (identifier) {
        double ms = std::ceil(double(seconds) * 1000.0);
        int32_t ping = ms < 0 ? 0 : ms > 1e9 ? 1000000000 : int32_t(ms);
        for (ServerEntry& e : serverlist)
            if (std::strcmp(e.identifier, identifier) == 0) e.ping = ping;
    }
    serverlist_sort_default(&serverlist);
    recount();
}

void serverlist_reset() {
    std::lock_guard lock(serverlist_lock);
    serverlist = lan_servers;
    serverlist_count = 0;
    serverlist_players = 0;
    recount();
}

void serverlist_load(const char* body, size_t length) {
    std::vector<ServerEntry> entries = serverlist_read(body, length);
    std::lock_guard lock(serverlist_lock);
    ping_clear();
    ping_set_callback(serverlist_ping_result);
    serverlist = std::move(entries);
    log_info("Server list: %zu servers", serverlist.size());
    for (const ServerEntry& e : serverlist) ping_server(e.identifier);
    serverlist.insert(serverlist.end(), lan_servers.begin(), lan_servers.end());
    serverlist_sort_default(&serverlist);
    recount();
}

void serverlist_sort_shared(int key) {
    std::lock_guard lock(serverlist_lock);
    serverlist_sort_by(&serverlist, key);
}

// ---------------------------------------------------------------- version and news

bool version_is_current(const char* body, size_t length) {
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
    for (size_t i = 0; i < n; i++) {
        const nlohmann::json& element = j[i];
        NewsItem item{};
        json_get_text(element, "caption", item.caption, 64);
        json_get_text(element, "url", item.url, 128);
        item.tilesize = json_get_float(element, "tilesize");
        if (!std::isfinite(item.tilesize) || item.tilesize < 0) item.tilesize = 0;
        if (item.tilesize > 16) item.tilesize = 16;
        item.color = json_get_int(element, "color") & 0xFFFFFF;
        if (element.is_object()) decode_picture(element, &item);
        items.push_back(std::move(item));
    }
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
    return url[0] ? http_get(url) : nullptr;
}

void browser_requests_start(float) {
    http_free(request_serverlist);
    http_free(request_version);
    request_serverlist = start(services.serverlist, "/serverlist.json");
    request_version = start(services.project, "/cq/version/");
    retry_at = -1.0f;
    if (!news_loaded && !request_news) request_news = start(services.project, "/cq/news/");
}

bool browser_list_request_running() { return request_serverlist != nullptr; }

void browser_requests_process(float now) {
    if (request_news) {
        int state = http_process(request_news);
        if (state == HTTP_COMPLETED) {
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
            printable(request_version->body.data(), request_version->body_length, text, sizeof text);
            log_info("newest game version: %s", text);
            log_info("current game version: %s", APP_VERSION);
            update_available = !version_is_current(request_version->body.data(), request_version->body_length);
        }
        if (state != HTTP_PENDING) {
            http_free(request_version);
            request_version = nullptr;
        }
    }

    if (request_serverlist) {
        int state = http_process(request_serverlist);
        if (state == HTTP_COMPLETED) {
            serverlist_load(request_serverlist->body.data(), request_serverlist->body_length);
            retry_delay = SERVERLIST_RETRY_FIRST;
        } else if (state == HTTP_FAILED) {
            log_warn("Server list request failed; trying again in %.0f s", double(retry_delay));
            retry_at = now + retry_delay;
            retry_delay = std::min(retry_delay * 2.0f, SERVERLIST_RETRY_MAX);
        }
        if (state != HTTP_PENDING) {
            http_free(request_serverlist);
            request_serverlist = nullptr;
        }
    } else if (retry_at >= 0.0f && now >= retry_at) {
        retry_at = -1.0f;
        request_serverlist = start(services.serverlist, "/serverlist.json");
    }
}
