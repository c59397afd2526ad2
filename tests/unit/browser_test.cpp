// The server browser's data: reading the server list and the news, orders,
// filter, flags, row colours, the version check and Base64.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "base64_encode.h"
#include "ui/base64.h"
#include "ui/browser.h"

namespace {

// The length is passed along with the pointer, so a body is read by its size and not up to a
// terminator. The tests below use this for cut-off and empty bodies.
std::vector<ServerEntry> read(const std::string& body) { return serverlist_read(body.data(), body.size()); }

// Fields not set here stay zero: map, mode and identifier are empty and `lan` is false. With a
// maximum of 32, the player counts used in the order test leave no server full.
ServerEntry entry(const char* name, int players, int ping, const char* country = "DE") {
    ServerEntry e{};
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.players_current = players;
    e.players_max = 32;
    e.ping = ping;
    std::snprintf(e.country, sizeof e.country, "%s", country);
    return e;
}

// The names are copied out as strings so that a whole order can be compared at once, and a failure
// prints both lists.
std::vector<std::string> names(const std::vector<ServerEntry>& list) {
    std::vector<std::string> out;
    for (const ServerEntry& e : list) out.push_back(e.name);
    return out;
}

// All bytes of the picture, alpha included, are 200. Averaging or picking pixels gives 200 again,
// so the tests can check a scaled picture without knowing how it was scaled.
std::string png_base64(unsigned w, unsigned h) {
    return base64_png(std::vector<uint8_t>(size_t(w) * h * 4, 200), w, h);
}

TEST(ServerListRead, FieldsAreCutTypedAndDefaulted) {
    // The body starts with a UTF-8 byte order mark, which must be skipped before the array. The
    // objects after it hold good values, overlong ones, wrong types and numbers no int can hold.
    std::string body = "\xEF\xBB\xBF[" 
        R"({"name":"Alpha","map":"hills","game_mode":"ctf","identifier":"tqn://1.2.3.4:32887",)"
        R"("country":"DE","players_current":7.9,"players_max":32},)"
        R"({"name":")" + std::string(40, 'n') + R"(","map":")" + std::string(30, 'm') +
        R"(","game_mode":"territory","identifier":")" + std::string(40, 'i') +
        R"(","country":"LANX","players_current":-1},)"
        R"({"name":5,"map":null,"game_mode":["ctf"],"players_current":"7","players_max":true,"country":{}},)"
        R"(17,"text",null,[1,2],)"
        R"({"players_current":1e30,"players_max":-1e30})"
        "]";
    std::vector<ServerEntry> list = read(body);
    // Eight entries: two readable objects, one with wrong types, four elements that are no objects
    // (17, "text", null, [1,2]) and one with huge numbers. Bad elements keep their place, which
    // the indexes below rely on.
    ASSERT_EQ(list.size(), 8u);

    EXPECT_STREQ(list[0].name, "Alpha");
    EXPECT_STREQ(list[0].map, "hills");
    EXPECT_STREQ(list[0].game_mode, "ctf");
    EXPECT_STREQ(list[0].identifier, "tqn://1.2.3.4:32887");
    EXPECT_STREQ(list[0].country, "DE");
    // Fractions are cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(list[0].players_current, 7);
    EXPECT_EQ(list[0].players_max, 32);

    // Overlong text is cut to what the field keeps: 40 characters of name to 31, 30 of map to 20,
    // "territory" to the 7 of "territo", and "LANX" to "LAN", which is then the same text as the
    // country of a LAN server.
    EXPECT_EQ(std::string(list[1].name), std::string(31, 'n'));
    EXPECT_EQ(std::string(list[1].map), std::string(20, 'm'));
    EXPECT_STREQ(list[1].game_mode, "territo");
    EXPECT_EQ(std::string(list[1].identifier), std::string(31, 'i'));
    EXPECT_STREQ(list[1].country, "LAN");
    // A negative count passes through the reader unchanged, while the missing maximum becomes 0.
    EXPECT_EQ(list[1].players_current, -1);
    EXPECT_EQ(list[1].players_max, 0);

    // Wrong types count as absent; non-objects are empty entries.
    for (size_t i = 2; i < 7; i++) {
        EXPECT_STREQ(list[i].name, "") << i;
        EXPECT_STREQ(list[i].map, "") << i;
        EXPECT_STREQ(list[i].game_mode, "") << i;
        EXPECT_STREQ(list[i].country, "") << i;
        EXPECT_EQ(list[i].players_current, 0) << i;
        EXPECT_EQ(list[i].players_max, 0) << i;
    }
    // Numbers beyond the int range stop at its ends. Converting 1e30 to an int directly would be
    // undefined behaviour in C++.
    EXPECT_EQ(list[7].players_current, INT32_MAX);
    EXPECT_EQ(list[7].players_max, INT32_MIN);
    // The list carries no ping, so entries start at -1, even those made from elements that are no
    // objects. Zero would look like a measured time.
    for (const ServerEntry& e : list) EXPECT_EQ(e.ping, -1);
}

TEST(ServerListRead, AnythingButAnArrayIsNoServers) {
    // An empty body, an object, a cut-off array, a bare number, a byte order mark with nothing
    // behind it and a cut-off literal all give an empty list, not a partial one.
    for (std::string body : {"", "{\"name\":\"x\"}", "[{\"name\":", "42", "\xEF\xBB\xBF", "nul"})
        EXPECT_TRUE(read(body).empty()) << body;
    std::string many = "[";
    // The loop and the closing element make SERVERLIST_MAX + 11 objects, so the reader has to stop
    // at the limit while the array is still valid JSON.
    for (int i = 0; i < SERVERLIST_MAX + 10; i++) many += "{},";
    many += "{}]";
    EXPECT_EQ(read(many).size(), size_t(SERVERLIST_MAX));
}

TEST(ServerListOrder, DefaultOrderAndHeaderSorts) {
    std::vector<ServerEntry> list = {
        entry("b-busy", 10, 80),  entry("a-busy", 10, 80), entry("quiet", 0, 20),
        entry("slow", 10, 300),   entry("lan", 0, 5, "LAN"), entry("unpinged", 10, -1),
    };
    // These indexes mean the order written above, so the fields must be set before the first sort
    // moves the entries.
    std::snprintf(list[0].map, sizeof list[0].map, "zeta");
    std::snprintf(list[2].map, sizeof list[2].map, "alpha");
    std::snprintf(list[3].game_mode, sizeof list[3].game_mode, "tc");
    std::snprintf(list[0].game_mode, sizeof list[0].game_mode, "ctf");

    serverlist_sort_default(&list);
    // "lan" leads although it is empty. Then more players come first, and among the four with 10
    // players the lower ping: -1, 80, 80, 300. The tie at 80 is settled by name, and "quiet" with
    // no players is last in spite of its ping of 20.
    EXPECT_EQ(names(list), (std::vector<std::string>{"lan", "unpinged", "a-busy", "b-busy", "slow", "quiet"}));

    serverlist_sort_by(&list, SORT_PING);
    // The header sort takes the ping as a plain number, so -1 stands before the LAN server's 5.
    // LAN servers get no preference here.
    EXPECT_EQ(names(list).front(), "unpinged");
    EXPECT_EQ(names(list).back(), "slow");
    for (size_t i = 1; i < list.size(); i++) EXPECT_LE(list[i - 1].ping, list[i].ping);

    serverlist_sort_by(&list, SORT_PLAYERS);
    for (size_t i = 1; i < list.size(); i++) EXPECT_GE(list[i - 1].players_current, list[i].players_current);

    serverlist_sort_by(&list, SORT_NAME);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a-busy", "b-busy", "lan", "quiet", "slow", "unpinged"}));

    serverlist_sort_by(&list, SORT_MAP);
    // Four of the six entries have no map. Empty text sorts first, which leaves the two named maps
    // at the end in alphabetical order; the modes below work the same way.
    EXPECT_STREQ(list[list.size() - 2].map, "alpha");
    EXPECT_STREQ(list.back().map, "zeta");

    serverlist_sort_by(&list, SORT_MODE);
    EXPECT_STREQ(list[list.size() - 2].game_mode, "ctf");
    EXPECT_STREQ(list.back().game_mode, "tc");
}

TEST(ServerListFilter, SubstringOfNameAddressMapOrMode) {
    ServerEntry e = entry("Sunny Hills", 1, 1);
    std::snprintf(e.identifier, sizeof e.identifier, "tqn://10.0.0.7:32887");
    std::snprintf(e.map, sizeof e.map, "canyon");
    std::snprintf(e.game_mode, sizeof e.game_mode, "tc");
    struct Case {
        const char* filter;
        bool passes;
    } cases[] = {
        {"", true},       {"Sunny", true}, {"10.0.0.7", true}, {"nyo", true}, {"tc", true},
        {"sunny", false},  // byte-wise, case counts
        {"DE", false},     // the country is not searched
        {"Hills canyon", false},
    };
    // "nyo" matches inside "canyon", so a match may start anywhere. "Hills canyon" fails because
    // the end of the name and the map are not searched as one joined text.
    for (const Case& c : cases) EXPECT_EQ(serverlist_filter_passes(e, c.filter), c.passes) << c.filter;
}

TEST(ServerListLook, FlagIconsAndRowColours) {
    // Known countries count up from icon 64, and 63 stands for an unknown one. Codes must match
    // exactly: lower-case "de" gets 63 as well.
    EXPECT_EQ(serverlist_flag_icon("AD"), 64);
    EXPECT_EQ(serverlist_flag_icon("AE"), 65);
    EXPECT_EQ(serverlist_flag_icon("LAN"), 64 + 126);
    EXPECT_EQ(serverlist_flag_icon("ZW"), 64 + 250);
    for (const char* unknown : {"", "XX", "de", "LA N", "ZZ"}) EXPECT_EQ(serverlist_flag_icon(unknown), 63) << unknown;

    struct Case {
        int players, max, ping;
        uint8_t text, r, g, b;
    } cases[] = {
        {5, 10, 50, 230, 0, 255, 0},      {5, 10, 110, 230, 255, 255, 0}, {5, 10, 199, 230, 255, 255, 0},
        {5, 10, 200, 230, 255, 0, 0},     {-1, 10, -1, 230, 0, 255, 0},   {0, 10, 50, 115, 0, 127, 0},
        {10, 10, 150, 115, 127, 127, 0},  {12, 10, 250, 115, 127, 0, 0},
    };
    // The ping is green below 110, yellow from 110 and red from 200. An empty or full server is
    // drawn at half brightness: 10 of 10 players at ping 150 gives text 115 instead of 230 and
    // yellow 127, 127, 0. 12 of 10 counts as full, but -1 players does not count as empty.
    for (const Case& c : cases) {
        ServerEntry e = entry("x", c.players, c.ping);
        e.players_max = c.max;
        RowColors rc = serverlist_row_colors(e);
        EXPECT_EQ(rc.text, c.text) << c.players << "/" << c.max;
        EXPECT_EQ(rc.ping_red, c.r) << c.ping;
        EXPECT_EQ(rc.ping_green, c.g) << c.ping;
        EXPECT_EQ(rc.ping_blue, c.b) << c.ping;
    }
}

TEST(VersionCheck, OnlyTheExactVersionIsCurrent) {
    // The text must equal the version built into the program, so this test has to change whenever
    // that version does.
    EXPECT_TRUE(version_is_current("v0.1.5", 6));
    for (std::string body : {std::string("v0.1.5\n"), std::string("v0.1.6"), std::string(""), std::string(" v0.1.5"),
                             std::string("v0.1.5\0", 7), std::string("v0.1.")})
        EXPECT_FALSE(version_is_current(body.data(), body.size())) << body;
}

TEST(NewsRead, ItemsWithPicturesAndTheirFailures) {
    std::string body = "[" 
        R"({"caption":"Hello","url":"tqn://1.2.3.4","tilesize":1.5,"color":16711680,"image":")" + png_base64(3, 2) + R"("},)"
        R"({"caption":")" + std::string(70, 'c') + R"(","url":")" + std::string(200, 'u') + R"(","image":"not base64!"},)"
        R"({"caption":"huge","image":")" + png_base64(NEWS_PICTURE_MAX + 1, 1) + R"("},)"
        R"({"caption":"junk","image":")" + base64_encode({1, 2, 3, 4, 5}) + R"("},)"
        R"("a string",)"
        R"({"tilesize":"wide","color":"red","caption":3})"
        "]";
    std::vector<NewsItem> items = news_read(body.data(), body.size());
    // The string element still takes a place as an empty item, so index 4 is that string and index
    // 5 the object with wrong types.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_STREQ(items[0].caption, "Hello");
    EXPECT_STREQ(items[0].url, "tqn://1.2.3.4");
    EXPECT_FLOAT_EQ(items[0].tilesize, 1.5f);
    EXPECT_EQ(items[0].color, 0xFF0000);
    EXPECT_EQ(items[0].width, 3);
    EXPECT_EQ(items[0].height, 2);
    // Four bytes per pixel: 3 x 2 x 4 = 24. The size is asserted first because the next check
    // reads the first byte.
    ASSERT_EQ(items[0].pixels.size(), 3u * 2 * 4);
    EXPECT_EQ(items[0].pixels[0], 200);

    EXPECT_EQ(std::string(items[1].caption), std::string(64, 'c'));
    EXPECT_EQ(std::string(items[1].url), std::string(128, 'u'));
    // A picture that cannot be used costs only the picture, not its item: bad Base64, one pixel
    // too wide, and valid Base64 that holds no PNG all leave `pixels` empty.
    for (size_t i = 1; i < items.size(); i++) EXPECT_TRUE(items[i].pixels.empty()) << i;
    EXPECT_STREQ(items[4].caption, "");
    EXPECT_EQ(items[5].tilesize, 0.0f);
    EXPECT_EQ(items[5].color, 0);
    EXPECT_STREQ(items[5].caption, "");

    std::string many = "[";
    for (int i = 0; i < NEWS_MAX + 5; i++) many += "{},";
    many += "{}]";
    EXPECT_EQ(news_read(many.data(), many.size()).size(), size_t(NEWS_MAX));
    EXPECT_TRUE(news_read("{}", 2).empty());
}

TEST(NewsRead, PicturesAreScaledDownAndBoundedInAll) {
    // Four pictures of the largest size fill the budget, the fifth and the
    // small one after them are dropped.
    std::string largest = png_base64(NEWS_PICTURE_MAX, NEWS_PICTURE_MAX);
    std::string body = "[";
    for (int i = 0; i < 5; i++) body += R"({"caption":"big","image":")" + largest + R"("},)";
    body += R"({"caption":"small","image":")" + png_base64(4, 4) + R"("}])";
    std::vector<NewsItem> items = news_read(body.data(), body.size());
    ASSERT_EQ(items.size(), 6u);
    size_t pixels = 0;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(items[size_t(i)].width, NEWS_PICTURE_KEEP) << i;
        EXPECT_EQ(items[size_t(i)].height, NEWS_PICTURE_KEEP) << i;
        ASSERT_EQ(items[size_t(i)].pixels.size(), size_t(NEWS_PICTURE_KEEP) * NEWS_PICTURE_KEEP * 4) << i;
        // Sizes are in bytes, so dividing by 4 gives the pixels that count against the budget.
        pixels += items[size_t(i)].pixels.size() / 4;
    }
    EXPECT_TRUE(items[4].pixels.empty());
    // Even 4 x 4 = 16 pixels no longer fit, so the budget covers all items together and not each
    // picture alone.
    EXPECT_TRUE(items[5].pixels.empty());
    EXPECT_LE(pixels, NEWS_PIXELS_MAX);
    // A picture of one colour keeps it when scaled.
    EXPECT_EQ(items[0].pixels[0], 200);
    // Size minus 4 is the first byte of the last pixel, so scaling must have filled the buffer to
    // its end.
    EXPECT_EQ(items[0].pixels[size_t(NEWS_PICTURE_KEEP) * NEWS_PICTURE_KEEP * 4 - 4], 200);

    // Halved while a side is too long, the short side down to one pixel.
    body = R"([{"caption":"wide","image":")" + png_base64(600, 3) + R"("}])";
    items = news_read(body.data(), body.size());
    ASSERT_EQ(items.size(), 1u);
    // One halving is enough here: 600 becomes 300, and 3 becomes 1 as the half pixel is dropped.
    EXPECT_EQ(items[0].width, 300);
    EXPECT_EQ(items[0].height, 1);
    EXPECT_EQ(items[0].pixels.size(), 300u * 4);
}

TEST(Base64, DecodesPaddedTextAndRejectsTheRest) {
    struct Case {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"", true, ""},           {"TQ==", true, "M"},       {"TWE=", true, "Ma"},   {"TWFu", true, "Man"},
        {"TWFu\nTWE=", true, "ManMa"}, {"TWE", true, "Ma"}, {"TQ", true, "M"},
        {"T", false, ""},         {"TQ=", false, ""},       {"TQ===", false, ""},   {"====", false, ""},
        {"TW=u", false, ""},      {"TWFu!", false, ""},     {"TWFu=TWFu", false, ""}, {"TQ-_", false, ""},
    };
    for (const Case& c : cases) {
        // The vector starts with a stale byte, so success must replace the old contents and
        // failure must clear them. Missing padding is accepted ("TWE" gives "Ma"), but partial
        // padding ("TQ=") is not, nor a lone "T", whose 6 bits make no byte.
        std::vector<uint8_t> out = {9};
        EXPECT_EQ(base64_decode(c.text, std::strlen(c.text), &out), c.ok) << c.text;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
    std::vector<uint8_t> all(256), back;
    for (int i = 0; i < 256; i++) all[size_t(i)] = uint8_t(i);
    std::string text = base64_encode(all);
    ASSERT_TRUE(base64_decode(text.data(), text.size(), &back));
    EXPECT_EQ(back, all);
}

TEST(ServiceUrl, PathsUnderTheConfiguredBase) {
    char url[512];
    browser_service_url("http://127.0.0.1:8080", "/serverlist.json", url, sizeof url);
    EXPECT_STREQ(url, "http://127.0.0.1:8080/serverlist.json");
    // A base that ends in a slash must not give a double slash in front of the path.
    browser_service_url("http://lists.lan/", "/cq/news/", url, sizeof url);
    EXPECT_STREQ(url, "http://lists.lan/cq/news/");
    // Without a base there is no URL, not a bare path. The buffer still holds the previous URL, so
    // this also shows that it is overwritten.
    browser_service_url("", "/cq/version/", url, sizeof url);
    EXPECT_STREQ(url, "");
}

}  // namespace

namespace {

ServerEntry lan_answer(const char* name, const char* identifier, int players) {
    ServerEntry e = entry(name, players, 40, "LAN");
    std::snprintf(e.identifier, sizeof e.identifier, "%s", identifier);
    e.lan = true;
    return e;
}

// The caller must hold `serverlist_lock` for the search and for as long as it uses the pointer,
// which points into the shared list.
const ServerEntry* row(const char* name) {
    for (const ServerEntry& e : serverlist)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

}  // namespace

// A server on the LAN that the list service knows too is one row: found by
// its address and port whatever form each gives, shown dotted, marked as on
// the LAN and first with the LAN servers, with the list's name and country.
TEST(ServerListLan, ListedAndLanFormsOfOneServerAreOneRow) {
    std::string list = R"([{"name":"Listed Hills","identifier":"tqn://16777343:32900","country":"DE",)"
                       R"("players_current":1,"players_max":8},)"
                       R"({"name":"Far Away","identifier":"tqn://10.9.8.7:32887","players_current":9}])";
    serverlist_load(list.data(), list.size());
    ServerEntry lan = lan_answer("hills (lan name)", "tqn://127.0.0.1:32900", 3);
    std::snprintf(lan.map, sizeof lan.map, "hillside");
    serverlist_ping_result(&lan, 0.04f, nullptr);
    serverlist_update();

    std::lock_guard lock(serverlist_lock);
    // The two sides give different names, so a row under the LAN name would mean that the answer
    // was added instead of merged.
    EXPECT_EQ(row("hills (lan name)"), nullptr);
    const ServerEntry* hills = row("Listed Hills");
    ASSERT_NE(hills, nullptr);
    EXPECT_STREQ(hills->identifier, "tqn://127.0.0.1:32900");
    EXPECT_TRUE(hills->lan);
    EXPECT_STREQ(hills->country, "DE");
    EXPECT_EQ(hills->players_current, 3);  // what the server itself says
    EXPECT_STREQ(hills->map, "hillside");
    EXPECT_EQ(&serverlist.front(), hills);  // LAN servers first, before the busier one
    ASSERT_NE(row("Far Away"), nullptr);
    EXPECT_FALSE(row("Far Away")->lan);
    EXPECT_EQ(serverlist_count, int(serverlist.size()));
}

// A flood of answers from made-up sources: at most SERVERLIST_LAN_MAX rows,
// the longest silent dropped first (a server heard again and again stays),
// counts no larger than a server can hold.
TEST(ServerListLan, AFloodOfAnswersKeepsTheListBounded) {
    // An empty list leaves no listed servers, so the row count at the end is that of the LAN
    // answers alone.
    serverlist_load("[]", 2);
    ServerEntry real = lan_answer("Real Party", "tqn://127.0.0.1:32887", 4);
    for (int i = 0; i < 20000; i++) {
        static const char answer[] = R"({"name":"fake","players_current":2147483647,"players_max":-7})";
        ServerEntry fake = ping_read_announcement(reinterpret_cast<const uint8_t*>(answer), sizeof answer - 1,
                                                  htonl(0x7F000000u | uint32_t(i)), uint16_t(1000 + i % 50), 10);
        serverlist_ping_result(&fake, 0.01f, nullptr);
        // The real server is last heard at i = 19900, after that round's fake, so only 99 fakes
        // are newer than it at the end.
        if (i % 100 == 0) serverlist_ping_result(&real, 0.01f, nullptr);
        // Up to 5000 answers arrive between two updates, far more than a frame would normally see,
        // and the newest of them must survive.
        if (i % 5000 == 0) serverlist_update();  // frames now and then
    }
    serverlist_update();

    std::lock_guard lock(serverlist_lock);
    EXPECT_EQ(serverlist.size(), size_t(SERVERLIST_LAN_MAX));
    EXPECT_NE(row("Real Party"), nullptr);
    bool newest = false;
    for (const ServerEntry& e : serverlist) {
        EXPECT_LE(e.players_current, 256) << e.identifier;
        EXPECT_GE(e.players_max, 0) << e.identifier;
        newest = newest || std::strcmp(e.identifier, "tqn://127.0.78.31:1049") == 0;  // the last answer, 19999
    }
    EXPECT_TRUE(newest);
    // The total is bounded only because the counts are cut before they are added; two raw counts
    // of 2147483647 would already overflow an int.
    EXPECT_LE(serverlist_players, 256 * SERVERLIST_LAN_MAX);
}
