/*
 * Loads an INI file into the live settings, service addresses and key bindings, and writes them
 * back. config_reload registers the default bindings, then passes the file through config_parse,
 * parse_line and config_entry, which records each entry and applies it at once. config_save goes
 * the other way: it formats the live values into config_entries and prints that list, so entries
 * the program does not know survive a save. The lists are created by the first config_reload,
 * which therefore has to run before anything else that touches them. All of this state is global
 * and has no lock.
 */
#include "base/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file.h"
#include "base/log.h"

// The live values: the parser writes here and config_save reads from here.
Settings settings;
// The registry's value pointers lead into this copy, so a change made through them leaves
// `settings` as it is.
Settings settings_tmp;
List config_keys;
// Holds the file's entries in file order, including unknown ones; config_save updates and prints
// this list.
List config_entries;
List config_settings;
Services services;

namespace {

// Creation happens once per run; later reloads only clear the lists.
bool lists_created = false;

// The field of `services` that an entry names, or null.
char* service_field(const char* section, const char* key) {
    // The result is a writable field: config_entry stores through it and config_save reads through
    // it.
    if (strcmp(section, "services") != 0) return nullptr;
    if (strcmp(key, "serverlist") == 0) return services.serverlist;
    if (strcmp(key, "project") == 0) return services.project;
    if (strcmp(key, "website") == 0) return services.website;
    return nullptr;
}

// Copies at most max_length characters of src (null reads as empty) into dst,
// which holds max_length + 1 bytes.
void copy_cut(char* dst, const char* src, size_t max_length) {
    // strnlen reads no further than max_length, so a long source is cut, not overrun. With a null
    // source n is 0 and the memcpy is skipped.
    size_t n = src ? strnlen(src, max_length) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// The limit is taken from the array type, so it follows when a field is resized: a 50-byte field
// keeps 49 characters and the zero.
template <size_t N>
void copy_field(char (&dst)[N], const char* src) {
    copy_cut(dst, src, N - 1);
}

// Decimal conversion as the config file expects: leading blanks, an optional
// sign, digits up to the first non-digit; no digits gives 0. Out-of-range
// values saturate.
int parse_int(const char* text, int base) {
    errno = 0;
    // Settings are read in base 10. Key bindings pass base 0, which also takes prefixed numbers:
    // 0x57 gives 87 and 010 gives 8. The clamps below matter where long is wider than int, since
    // strtol itself saturates only at the limits of long.
    long v = strtol(text, nullptr, base);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// strtof also accepts "nan" and "inf", so a caller that needs a bounded number has to check the
// result.
float parse_float(const char* text) { return strtof(text, nullptr); }

// ---------------------------------------------------------------- bindings

struct DefaultBinding {
    // An action may have several rows: ACTION_CHAT_TEAM_YES is bound to both 89 and 90.
    int action;
    // Null marks a binding that cannot be configured. It is registered with an empty name, which
    // config_entry never matches and config_save skips.
    const char* name;
    const char* display;
    const char* category;
    int key;
    int toggle;
};

// Registration order; config_reload sorts the list afterwards.
const DefaultBinding default_bindings[] = {
    {ACTION_MOVE_FORWARD, "move_forward", "Forward", "Movement", 87, 0},
    {ACTION_MOVE_BACKWARD, "move_backward", "Backward", "Movement", 83, 0},
    {ACTION_MOVE_LEFT, "move_left", "Left", "Movement", 65, 0},
    {ACTION_MOVE_RIGHT, "move_right", "Right", "Movement", 68, 0},
    {ACTION_JUMP, "jump", "Jump", "Movement", 32, 0},
    {ACTION_SPRINT, "sprint", "Sprint", "Movement", 340, 0},
    {ACTION_UI_SHIFT, nullptr, nullptr, nullptr, 340, 0},
    {ACTION_CUBE_COLOR_UP, "cube_color_up", "Color up", "Block", 265, 0},
    {ACTION_CUBE_COLOR_DOWN, "cube_color_down", "Color down", "Block", 264, 0},
    {ACTION_CUBE_COLOR_LEFT, "cube_color_left", "Color left", "Block", 263, 0},
    {ACTION_CUBE_COLOR_RIGHT, "cube_color_right", "Color right", "Block", 262, 0},
    {ACTION_CHAT_ERASE, nullptr, nullptr, nullptr, 259, 0},
    {ACTION_TOOL_SPADE, "tool_spade", "Select spade", "Tools & Weapons", 49, 0},
    {ACTION_TOOL_BLOCK, "tool_block", "Select block", "Tools & Weapons", 50, 0},
    {ACTION_TOOL_GUN, "tool_gun", "Select gun", "Tools & Weapons", 51, 0},
    {ACTION_TOOL_GRENADE, "tool_grenade", "Select grenade", "Tools & Weapons", 52, 0},
    {ACTION_VIEW_SCORE, "view_score", "Score", "Information", 258, 0},
    {ACTION_QUIT_GAME, "quit_game", "Quit", "Game", 256, 0},
    {ACTION_VIEW_MAP, "view_map", "Map", "Information", 77, 1},
    {ACTION_CROUCH, "crouch", "Crouch", "Movement", 341, 0},
    {ACTION_SNEAK, "sneak", "Sneak", "Movement", 86, 0},
    {ACTION_CHAT_SEND, nullptr, nullptr, nullptr, 257, 0},
    {ACTION_CAMERA_MODE_0, nullptr, nullptr, nullptr, 290, 0},
    {ACTION_CAMERA_MODE_1, nullptr, nullptr, nullptr, 291, 0},
    {ACTION_CAMERA_MODE_2, nullptr, nullptr, nullptr, 292, 0},
    {ACTION_CAMERA_MODE_3, nullptr, nullptr, nullptr, 293, 0},
    {ACTION_CHAT_TEAM_YES, nullptr, nullptr, nullptr, 89, 0},
    {ACTION_CHAT_TEAM_YES, nullptr, nullptr, nullptr, 90, 0},
    {ACTION_ANSWER_NO, nullptr, nullptr, nullptr, 78, 0},
    {ACTION_VOLUME_UP, "volume_up", "Volume up", "Game", 334, 0},
    {ACTION_VOLUME_DOWN, "volume_down", "Volume down", "Game", 333, 0},
    {ACTION_PASTE, nullptr, nullptr, nullptr, 86, 0},
    {ACTION_RELOAD, "reload", "Reload", "Tools & Weapons", 82, 0},
    {ACTION_CHAT_GLOBAL, "chat_global", "Chat", "Game", 84, 0},
    {ACTION_FULLSCREEN, "fullscreen", "Fullscreen", "Game", 300, 0},
    {ACTION_SCREENSHOT, "screenshot", "Screenshot", "Game", 294, 0},
    {ACTION_CHANGE_TEAM, "change_team", "Team select", "Game", 44, 0},
    {ACTION_CHANGE_WEAPON, "change_weapon", "Gun select", "Tools & Weapons", 46, 0},
    {ACTION_CUBE_COLOR_SAMPLE, "cube_color_sample", "Pick color", "Block", 69, 0},
    {ACTION_CHAT_COMMAND, "chat_command", "Command", "Game", 47, 0},
    {ACTION_HIDE_HUD, "hide_hud", "Hide HUD", "Game", 295, 1},
    {ACTION_LAST_TOOL, "last_tool", "Last tool", "Tools & Weapons", 81, 0},
    {ACTION_NETWORK_STATS, "network_stats", "Network stats", "Information", 301, 1},
    {ACTION_SAVE_MAP, "save_map", "Save map", "Game", 298, 0},
    {ACTION_RECORD_DEMO, "record_demo", "Record demo", "Game", 296, 0},
    {ACTION_SELECT_1, nullptr, nullptr, nullptr, 49, 0},
    {ACTION_SELECT_2, nullptr, nullptr, nullptr, 50, 0},
    {ACTION_SELECT_3, nullptr, nullptr, nullptr, 51, 0},
};

// Orders the bindings by category, then by displayed name. The unnamed ones have both texts empty,
// so they come first, and the stable sort keeps them in registration order. The list's storage is
// sorted in place as one array, so pointers to its elements refer to other bindings afterwards.
void sort_bindings() {
    KeyBinding* first = list_at<KeyBinding>(&config_keys, 0);
    if (!first) return;
    std::stable_sort(first, first + list_size(&config_keys), [](const KeyBinding& a, const KeyBinding& b) {
        int c = strcmp(a.category, b.category);
        if (c != 0) return c < 0;
        return strcmp(a.display, b.display) < 0;
    });
}

// ---------------------------------------------------------------- registry

void format_resolution(char* buffer, size_t size, int value, int /*index*/) {
    // Width and height share this formatter. 800 occurs only among the offered widths and 600 only
    // among the heights, so each offered list gets one "default" label.
    if (value == 800 || value == 600)
        snprintf(buffer, size, "default: %ipx", value);
    else
        snprintf(buffer, size, "%ipx", value);
}

// The first choice is recognised by its position, not its value, so the list of defaults has to
// start with the "off" entry.
void format_antialiasing(char* buffer, size_t size, int value, int index) {
    if (index == 0)
        snprintf(buffer, size, "No MSAA");
    else
        snprintf(buffer, size, "%ix MSAA", value);
}

// The values 0 and 1 act as a switch and larger ones are a limit: 144 reads "max 144 fps".
void format_frame_cap(char* buffer, size_t size, int value, int /*index*/) {
    if (value == 0)
        snprintf(buffer, size, "disabled");
    else if (value == 1)
        snprintf(buffer, size, "enabled");
    else
        snprintf(buffer, size, "max %i fps", value);
}

// Appends one row to the registry. `value` must outlive the list, because the row keeps the
// pointer. The range is only recorded here; nothing in this function enforces it.
void add_setting(void* value, int type, int min, int max, const char* name, const char* help,
                 std::initializer_list<int> defaults = {}, SettingFormatter formatter = nullptr) {
    SettingEntry e{};
    e.value = value;
    e.type = type;
    e.min = min;
    e.max = max;
    copy_field(e.name, name);
    copy_field(e.help, help);
    for (int d : defaults) {
        // The row has room for eight suggested values and further ones are dropped. The longest
        // lists in build_registry have seven.
        if (e.defaults_count == 8) break;
        e.defaults[e.defaults_count++] = d;
    }
    e.formatter = formatter;
    list_add(&config_settings, &e);
}

// Fills config_settings in the order of these calls. The rows point into the global settings_tmp,
// so they stay valid for as long as the list does.
void build_registry() {
    Settings* t = &settings_tmp;
    add_setting(t->name, SETTING_TEXT, 0, 15, "Name", "Ingame player name");
    add_setting(&t->mouse_sensitivity, SETTING_FLOAT, 0, INT_MAX, "Mouse sensitivity", "");
    // The same range that apply_client enforces when the value comes from the file.
    add_setting(&t->camera_fov, SETTING_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees");
    add_setting(&t->vol, SETTING_INT, 0, 10, "Volume", "");
    add_setting(&t->xres, SETTING_INT, 0, INT_MAX, "Game width", "Default: 800",
                {640, 800, 854, 1024, 1280, 1920, 3840}, format_resolution);
    add_setting(&t->yres, SETTING_INT, 0, INT_MAX, "Game height", "Default: 600",
                {480, 600, 720, 768, 1024, 1080, 2160}, format_resolution);
    add_setting(&t->vsync, SETTING_INT, 0, INT_MAX, "V-Sync", "Limits your game's fps", {0, 1, 60, 120, 144, 240},
                format_frame_cap);
    add_setting(&t->fullscreen, SETTING_INT, 0, 1, "Fullscreen", "");
    add_setting(&t->multisamples, SETTING_INT, 0, 16, "Multisamples", "Smooth out block edges", {0, 2, 4, 8, 16},
                format_antialiasing);
    add_setting(&t->chat_shadow, SETTING_INT, 0, 1, "Chat shadow", "Dark chat background");
    add_setting(&t->voxlap_models, SETTING_INT, 0, 1, "Voxlap models", "Render models like in voxlap");
    add_setting(&t->hold_down_sights, SETTING_INT, 0, 1, "Hold down sights", "Only aim while pressing RMB");
    add_setting(&t->greedy_meshing, SETTING_INT, 0, 1, "Greedy meshing", "Join similar mesh faces");
    add_setting(&t->force_displaylist, SETTING_INT, 0, 1, "Force Displaylist", "Enable this on buggy drivers");
    add_setting(&t->smooth_fog, SETTING_INT, 0, 1, "Smooth fog", "Enable this on buggy drivers");
    add_setting(&t->ambient_occlusion, SETTING_INT, 0, 1, "Ambient occlusion", "(won't work with greedy mesh)");
    add_setting(&t->show_fps, SETTING_INT, 0, 1, "Show fps", "Show current fps and ping ingame");
    add_setting(&t->inverty, SETTING_INT, 0, 1, "Invert y", "Invert vertical mouse movement");
    add_setting(&t->show_news, SETTING_INT, 0, 1, "Show news", "Show news on server list");
    add_setting(&t->record_demos, SETTING_INT, 0, 1, "Record demos", "Record every game from its start");
}

// ---------------------------------------------------------------- client keys

enum ClientKind { CLIENT_INT, CLIENT_FLOAT, CLIENT_NAME, CLIENT_WINDOWED, CLIENT_VOL, CLIENT_FOV };

// Ties a key of the [client] section to a field of Settings, for loading and saving alike. The
// kind has to agree with the field's type: the offset is cast to an int or float pointer with no
// check.
struct ClientKey {
    const char* key;
    ClientKind kind;
    size_t offset;  // field of Settings
};

// offsetof needs Settings to stay a plain standard-layout struct; config_default_settings also
// relies on this plainness when it clears the struct with memset.
#define FIELD(f) offsetof(Settings, f)

// In the order config_save writes them.
const ClientKey client_keys[] = {
    {"name", CLIENT_NAME, FIELD(name)},
    {"xres", CLIENT_INT, FIELD(xres)},
    {"yres", CLIENT_INT, FIELD(yres)},
    {"windowed", CLIENT_WINDOWED, FIELD(fullscreen)},
    {"multisamples", CLIENT_INT, FIELD(multisamples)},
    {"greedy_meshing", CLIENT_INT, FIELD(greedy_meshing)},
    {"vsync", CLIENT_INT, FIELD(vsync)},
    {"mouse_sensitivity", CLIENT_FLOAT, FIELD(mouse_sensitivity)},
    {"show_news", CLIENT_INT, FIELD(show_news)},
    {"vol", CLIENT_VOL, FIELD(vol)},
    {"show_fps", CLIENT_INT, FIELD(show_fps)},
    {"voxlap_models", CLIENT_INT, FIELD(voxlap_models)},
    {"force_displaylist", CLIENT_INT, FIELD(force_displaylist)},
    {"inverty", CLIENT_INT, FIELD(inverty)},
    {"smooth_fog", CLIENT_INT, FIELD(smooth_fog)},
    {"ambient_occlusion", CLIENT_INT, FIELD(ambient_occlusion)},
    {"camera_fov", CLIENT_FOV, FIELD(camera_fov)},
    {"hold_down_sights", CLIENT_INT, FIELD(hold_down_sights)},
    {"chat_shadow", CLIENT_INT, FIELD(chat_shadow)},
    {"record_demos", CLIENT_INT, FIELD(record_demos)},
    {"demo_size_limit", CLIENT_INT, FIELD(demo_size_limit)},
};

#undef FIELD

// The offset counts bytes, hence the step through char* before the cast to the field's type.
int* int_field(Settings* s, size_t offset) { return reinterpret_cast<int*>(reinterpret_cast<char*>(s) + offset); }
float* float_field(Settings* s, size_t offset) {
    return reinterpret_cast<float*>(reinterpret_cast<char*>(s) + offset);
}

// Converts one value and stores it in `settings`. An unknown key changes nothing here, but
// config_entry has already recorded it, so it is still written back.
void apply_client(const char* key, const char* value) {
    for (const ClientKey& k : client_keys) {
        if (strcmp(k.key, key) != 0) continue;
        switch (k.kind) {
        case CLIENT_INT:
            *int_field(&settings, k.offset) = parse_int(value, 10);
            break;
        case CLIENT_FLOAT:
            *float_field(&settings, k.offset) = parse_float(value);
            break;
        case CLIENT_NAME:
            copy_field(settings.name, value);
            break;
        case CLIENT_WINDOWED:
            // The file stores the opposite of the field: windowed = 0 gives fullscreen 1, and any
            // other number gives 0.
            settings.fullscreen = parse_int(value, 10) == 0 ? 1 : 0;
            break;
        case CLIENT_VOL: {
            int v = parse_int(value, 10);
            // Clamps to 0..10: 12 becomes 10 and -3 becomes 0.
            settings.vol = v > 9 ? 10 : v < 1 ? 0 : v;
            break;
        }
        case CLIENT_FOV: {
            float fov = parse_float(value);
            // NaN needs its own test, because every comparison with it is false and it would pass
            // through min and max unchanged. Otherwise 120 becomes 100, and text without a number
            // reads as 0 and becomes 70.
            settings.camera_fov = std::isnan(fov) ? 70.0f : std::max(std::min(fov, 100.0f), 70.0f);
            break;
        }
        }
        return;
    }
}

// The inverse of apply_client: it turns the live field back into the text that apply_client reads.
// A sensitivity of 5 is written as 5.000000.
void format_client(const ClientKey& k, char* buffer, size_t size) {
    switch (k.kind) {
    case CLIENT_NAME:
        snprintf(buffer, size, "%s", settings.name);
        break;
    case CLIENT_FLOAT:
    case CLIENT_FOV:
        snprintf(buffer, size, "%0.6f", static_cast<double>(*float_field(&settings, k.offset)));
        break;
    case CLIENT_WINDOWED:
        // Inverted again, so that a saved value loads back to the same fullscreen state.
        snprintf(buffer, size, "%i", settings.fullscreen == 0 ? 1 : 0);
        break;
    case CLIENT_INT:
    case CLIENT_VOL:
        snprintf(buffer, size, "%i", *int_field(&settings, k.offset));
        break;
    }
}

// The first entry with this key in any section gets the value; without one a
// new entry is appended in `section`.
void update_entry(const char* section, const char* key, const char* value) {
    for (int i = 0; i < list_size(&config_entries); i++) {
        IniEntry* e = list_at<IniEntry>(&config_entries, i);
        if (strcmp(e->key, key) == 0) {
            copy_field(e->value, value);
            return;
        }
    }
    // A new entry goes to the end of the list, whatever section the entries before it belong to.
    IniEntry e{};
    copy_field(e.section, section);
    copy_field(e.key, key);
    copy_field(e.value, value);
    list_add(&config_entries, &e);
}

// ---------------------------------------------------------------- parsing

constexpr size_t max_line = 199;
// Limits section names and the remembered key; their buffers hold one byte more for the zero.
constexpr size_t max_name = 49;

// The cast is needed because isspace is undefined for negative values, which bytes above 127 give
// where char is signed.
bool is_blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// First character of s that is in `chars` (when given) or starts an inline
// comment (a ';' right after white space); the terminating zero if neither.
char* find_chars_or_comment(char* s, const char* chars) {
    bool was_blank = false;
    // The end of the string is tested first, since strchr would also match the terminating zero.
    // In "a;b ;c" the first semicolon is ordinary text and the search stops at the second.
    while (*s && !(chars && strchr(chars, *s)) && !(was_blank && *s == ';')) {
        was_blank = is_blank(*s);
        s++;
    }
    return s;
}

// Also removes the '\r' left at the end of a line when the file uses "\r\n", as files written by
// config_save do.
void rstrip(char* s) {
    size_t n = strlen(s);
    while (n > 0 && is_blank(s[n - 1])) s[--n] = 0;
}

char* lskip(char* s) {
    while (*s && is_blank(*s)) s++;
    return s;
}

// Parses one line in place, writing zeros into it to cut out its parts. `section` and
// `previous_key` carry the state from line to line and must each hold max_name + 1 bytes. Blank
// lines and comment lines leave both as they are.
void parse_line(char* line, char* section, char* previous_key) {
    rstrip(line);
    char* start = lskip(line);
    if (*start == 0 || *start == ';' || *start == '#') return;

    // An indented line after a key continues that key: its text is delivered as a further entry
    // under the same key, even if it looks like a header or an assignment.
    if (*previous_key && start > line) {
        config_entry(section, previous_key, start);
        return;
    }
    if (*start == '[') {
        char* end = find_chars_or_comment(start + 1, "]");
        // A header without its closing bracket is ignored and the current section stays in force.
        if (*end != ']') return;
        *end = 0;
        // The remembered key is dropped along with the old section, so an indented line right
        // after a header is parsed normally instead of as a continuation.
        copy_cut(section, start + 1, max_name);
        *previous_key = 0;
        return;
    }
    // The first '=' or ':' separates key and value, so later ones remain part of the value. A line
    // with neither is skipped.
    char* end = find_chars_or_comment(start, "=:");
    if (*end != '=' && *end != ':') return;
    *end = 0;
    // With the separator zeroed, `start` is the key alone plus any padding: "vol   = 7" gives
    // "vol" and "7".
    rstrip(start);
    char* value = lskip(end + 1);
    char* comment = find_chars_or_comment(value, nullptr);
    *comment = 0;
    rstrip(value);
    // A copy is kept because the line buffer is reused for the next line.
    copy_cut(previous_key, start, max_name);
    config_entry(section, start, value);
}

}  // namespace

void config_default_settings(Settings* s) {
    // Fields not set below, including any added later, start at zero.
    memset(s, 0, sizeof *s);
    copy_field(s->name, "DEV_CLIENT");
    s->ambient_occlusion = 0;
    // There is no client key for this field, so the file neither sets nor stores it.
    s->render_distance = 128.0f;
    s->xres = 800;
    s->yres = 600;
    s->multisamples = 0;
    s->fullscreen = 0;
    s->greedy_meshing = 0;
    s->vsync = 0;
    // One pixel turns the view mouse_sensitivity / 5 x 0.002 radians: 5 is
    // the factor that formula is built around.
    s->mouse_sensitivity = 5.0f;
    s->show_news = 1;
    s->vol = 10;
    s->show_fps = 0;
    s->voxlap_models = 0;
    s->force_displaylist = 0;
    s->inverty = 0;
    s->smooth_fog = 0;
    s->camera_fov = 70.0f;
    s->hold_down_sights = 0;
    s->chat_shadow = 0;
    s->record_demos = 0;
    // Can be set in the file but has no row in the registry.
    s->demo_size_limit = 64;
}

void config_register_key(int action, int key, const char* name, int toggle, const char* display,
                         const char* category) {
    KeyBinding b{};
    b.action = action;
    b.key = key;
    // `def` keeps the default key, while `key` may be replaced later by an override from the file.
    b.def = key;
    b.toggle = toggle;
    copy_field(b.name, name);
    copy_field(b.display, display);
    copy_field(b.category, category);
    list_add(&config_keys, &b);
}

// Records one parsed entry and applies it straight away. Bindings must already be registered,
// since an override looks for its binding by name in config_keys.
void config_entry(const char* section, const char* key, const char* value) {
    // One size is used for all three service fields, so they must be declared with the same
    // length.
    if (char* url = service_field(section, key)) snprintf(url, sizeof services.serverlist, "%s", value);
    IniEntry e{};
    copy_field(e.section, section);
    copy_field(e.key, key);
    copy_field(e.value, value);
    // Recorded whether or not the key is known, which is what lets config_save write it back.
    list_add(&config_entries, &e);

    if (strcmp(section, "client") == 0) {
        apply_client(key, value);
    } else if (strcmp(section, "controls") == 0 && *key) {
        // Bindings without a name are not configurable, so an empty key binds nothing.
        for (int i = 0; i < list_size(&config_keys); i++) {
            KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
            // Names are matched exactly, and the search ends at the first binding that has this
            // name.
            if (strcmp(b->name, key) != 0) continue;
            log_debug("found override for %s, from %i to %i", b->name, b->key, parse_int(value, 10));
            b->key = parse_int(value, 0);
            break;
        }
    }
}

void config_parse(const char* text) {
    // The tests run left to right and stop at the first mismatch, so a text shorter than three
    // bytes is not read past its zero.
    if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        text += 3;

    // Both live across the whole text, so entries before the first header belong to the section
    // "".
    char section[max_name + 1] = "";
    char previous_key[max_name + 1] = "";
    char line[max_line + 1];
    const char* p = text;
    while (*p) {
        // A line longer than max_line continues as the next line.
        size_t n = 0;
        while (p[n] && p[n] != '\n' && n < max_line) n++;
        // A line of 250 characters is handed on as pieces of 199 and 51.
        memcpy(line, p, n);
        line[n] = 0;
        p += n;
        // Each pass moves forward: if no character was copied, p is at a newline and this step
        // skips it. A line of exactly 199 characters has its newline consumed here too, so no
        // empty piece follows.
        if (*p == '\n') p++;
        parse_line(line, section, previous_key);
    }
}

namespace {
std::string config_file = "config.ini";
}  // namespace

void config_set_path(const char* path) { config_file = path ? path : "config.ini"; }

// The pointer is valid only until the next config_set_path.
const char* config_path() { return config_file.c_str(); }

// Rebuilds the lists from the defaults and the file. `settings` is not reset, so a client key
// absent from the file keeps the value it had.
void config_reload(const char* path) {
    if (!path) path = config_path();
    if (!lists_created) {
        list_create(&config_entries, sizeof(IniEntry));
        list_create(&config_keys, sizeof(KeyBinding));
        list_create(&config_settings, sizeof(SettingEntry));
        lists_created = true;
    }
    // Starting from empty lists drops the overrides of an earlier load and prevents duplicate
    // rows.
    list_clear(&config_entries);
    list_clear(&config_keys);
    // A service missing from the file therefore reads as an empty string.
    memset(&services, 0, sizeof services);
    for (const DefaultBinding& b : default_bindings)
        config_register_key(b.action, b.key, b.name, b.toggle, b.display, b.category);
    sort_bindings();

    // A null result skips the parse and leaves the default bindings in place. config_parse reads
    // up to a zero byte, so the loaded text has to be terminated, and the buffer is freed here.
    uint8_t* text = file_try_load(path);
    if (text) {
        config_parse(reinterpret_cast<const char*>(text));
        free(text);
    }

    list_clear(&config_settings);
    build_registry();
}

// Optional hook, called at the start of every config_save, even if the file then cannot be opened.
// Null means there is nothing to call.
void (*config_release_models)() = nullptr;

void config_save(const char* path) {
    if (!path) path = config_path();
    if (config_release_models) config_release_models();
    // Large enough for any number: the longest float in this format takes 47 characters.
    char value[64];
    for (const ClientKey& k : client_keys) {
        format_client(k, value, sizeof value);
        update_entry("client", k.key, value);
    }
    for (int i = 0; i < list_size(&config_keys); i++) {
        KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        // Without a name the binding would be written under an empty key.
        if (!b->name[0]) continue;
        snprintf(value, sizeof value, "%i", b->key);
        update_entry("controls", b->name, value);
    }

    // Binary mode keeps the explicit "\r\n" as written on every platform. Opening truncates the
    // old file, so all values are gathered first. If it fails, nothing is written, though
    // config_entries already holds the new values.
    FILE* file = fopen(path, "wb");
    if (!file) return;
    const char* current = "";
    for (int i = 0; i < list_size(&config_entries); i++) {
        IniEntry* e = list_at<IniEntry>(&config_entries, i);
        // A header is printed whenever the section differs from the previous entry's. A section
        // can therefore appear more than once, which the parser accepts, and entries of the
        // section "" at the top get no header.
        if (strcmp(e->section, current) != 0) {
            fprintf(file, "\r\n[%s]\r\n", e->section);
            // Points into the entry itself, which is fine because the list does not change during
            // this loop.
            current = e->section;
        }
        // Service addresses are taken from `services`, not from the recorded entry, whose field
        // may have cut them at a different length.
        const char* url = service_field(e->section, e->key);
        // Keys are padded to 31 columns to line up the '=' signs; the parser strips the padding
        // again.
        fprintf(file, "%-31s= %s\r\n", e->key, url ? url : e->value);
    }
    fclose(file);
}
