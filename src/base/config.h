// User configuration: the global Settings record, the key-binding table, the
// settings registry that the settings screen presents, and config.ini, which
// they are loaded from at start-up and written back to when the user applies
// changes.
//
// config_reload runs once on the main thread before the window exists;
// config_save runs on the main thread from the settings and controls screens.
// Other modules read `settings` and `config_keys` from the main thread only.
// No lock.
#pragma once

#include <cstddef>

#include "base/list.h"

// ---------------------------------------------------------------- settings

struct Settings {
    char name[16];  // at most 15 characters
    int ambient_occlusion;
    float render_distance;  // not saved, not shown
    int xres;
    int yres;
    int multisamples;
    int fullscreen;  // stored inverted as "windowed"
    int greedy_meshing;
    int vsync;  // 0/1: swap interval; N > 1: swap interval 0 and a cap of N fps
    float mouse_sensitivity;
    int show_news;
    int vol;  // 0..10
    int show_fps;
    int voxlap_models;
    int force_displaylist;
    int inverty;
    int smooth_fog;
    float camera_fov;  // degrees, 70..100
    int hold_down_sights;
    int chat_shadow;
    int record_demos;  // 1: every game is recorded from its start
    int demo_size_limit;  // MiB a recording may reach (1..4096); config.ini only
};

extern Settings settings;
extern Settings settings_tmp;  // the copy the settings screen edits

// Fills every field with its default.
void config_default_settings(Settings* s);

// ---------------------------------------------------------------- key bindings

struct KeyBinding {
    int action;  // 1..47
    int key;     // current GLFW key code
    int def;     // default GLFW key code
    int toggle;  // 1: a press flips the action's state instead of holding it
    char name[24];      // config.ini key in [controls]; empty when not configurable
    char display[24];   // label on the controls screen
    char category[24];  // group heading on the controls screen
};

// Game actions, as bound by config_reload.
enum Action {
    ACTION_NONE = 0,
    ACTION_MOVE_FORWARD = 1,
    ACTION_MOVE_BACKWARD = 2,
    ACTION_MOVE_LEFT = 3,
    ACTION_MOVE_RIGHT = 4,
    ACTION_SNEAK = 5,
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_CUBE_COLOR_UP = 9,
    ACTION_CUBE_COLOR_DOWN = 10,
    ACTION_CUBE_COLOR_LEFT = 11,
    ACTION_CUBE_COLOR_RIGHT = 12,
    ACTION_VIEW_SCORE = 13,
    ACTION_QUIT_GAME = 14,
    ACTION_CHAT_TEAM_YES = 15,
    ACTION_ANSWER_NO = 16,
    ACTION_RELOAD = 17,
    ACTION_TOOL_SPADE = 18,
    ACTION_TOOL_BLOCK = 19,
    ACTION_TOOL_GUN = 20,
    ACTION_TOOL_GRENADE = 21,
    ACTION_CUBE_COLOR_SAMPLE = 22,
    ACTION_CHAT_GLOBAL = 23,
    ACTION_CAMERA_MODE_0 = 24,
    ACTION_CAMERA_MODE_1 = 25,
    ACTION_CAMERA_MODE_2 = 26,
    ACTION_CAMERA_MODE_3 = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_CHAT_SEND = 30,
    ACTION_CHAT_ERASE = 31,
    ACTION_VIEW_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35,
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_CHAT_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_UI_SHIFT = 42,
    ACTION_SAVE_MAP = 43,
    ACTION_SELECT_1 = 44,
    ACTION_SELECT_2 = 45,
    ACTION_SELECT_3 = 46,
    ACTION_RECORD_DEMO = 47,
    ACTION_COUNT = 48,
};

extern List config_keys;  // KeyBinding, sorted by category, then display

// Appends a binding with key and def both set to `key`; texts are cut to 23
// characters, a null text becomes empty.
void config_register_key(int action, int key, const char* name, int toggle, const char* display,
                         const char* category);

// ---------------------------------------------------------------- config.ini entries

struct IniEntry {
    char section[32];
    char key[32];
    char value[32];
};

extern List config_entries;  // IniEntry, in file order, then entries appended by saves

// Applies one parsed line: records it in config_entries and, in the sections
// "client" and "controls", stores the value it names. Never rejects a line.
void config_entry(const char* section, const char* key, const char* value);

// ---------------------------------------------------------------- settings registry

enum SettingType {
    SETTING_TEXT = 0,
    SETTING_INT = 1,
    SETTING_FLOAT = 2,
};

// Writes the drop-down label of a suggested value (at most `size` bytes,
// zero-terminated).
typedef void (*SettingFormatter)(char* buffer, size_t size, int value, int index);

struct SettingEntry {
    void* value;  // the field of settings_tmp that the entry edits
    int type;     // SettingType
    int min;
    int max;  // for text: the maximum length
    char name[32];
    char help[64];  // longer than the other texts: a whole short sentence
    int defaults[8];  // suggested values
    int defaults_count;
    SettingFormatter formatter;  // null when the suggestions need no label
};

extern List config_settings;  // SettingEntry, 19 entries after config_reload

// ---------------------------------------------------------------- services

// Where the server browser's services are: base URLs such as
// "http://127.0.0.1:8080" from section "services" of config.ini. An empty one
// means that request is not made. Kept whole (IniEntry values are cut to 31
// characters) and written back unchanged.
struct Services {
    char serverlist[200];  // "/serverlist.json" is requested under it
    char project[200];     // "/cq/version/" and "/cq/news/"
    char website[200];     // the page the new-version popup opens
};

extern Services services;

// ---------------------------------------------------------------- load and save

// Where config_reload and config_save read and write when given no path:
// "config.ini" in the working directory unless start-up points it elsewhere
// (an installed game keeps it in the player's config directory).
void config_set_path(const char* path);
const char* config_path();

// Registers and sorts the key bindings, reads config.ini at `path` (null:
// config_path(); a missing or unreadable file keeps the defaults), then
// builds the settings registry.
void config_reload(const char* path = nullptr);

// Run first by config_save: the model drawing registers the release of its
// GPU meshes here at start-up, so applied settings rebuild them on the next
// draw. Null until then.
extern void (*config_release_models)();

// Releases the model meshes (config_release_models), then writes `settings`
// and the key bindings into the entries and the entries to
// `path` (CRLF, '=' in column 32, unknown entries kept). A file that cannot be
// opened for writing is silently skipped.
void config_save(const char* path = nullptr);

// Parses config.ini text (zero-terminated) and hands every entry to
// config_entry. Used by config_reload; exposed for the file fuzzer.
void config_parse(const char* text);
