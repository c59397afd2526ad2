/*
 * Checks how the INI configuration is read, clamped, saved and read again, with real files on
 * disk. The fixture writes text to config.ini in a new directory and reloads it; the tests then
 * look at the process-wide settings, services, config_keys, config_entries and config_settings.
 * Those objects outlive a test, so SetUp puts settings back to the defaults and each test reloads
 * before it looks at the tables. Saved files are compared whole or searched for fragments, CRLF
 * line ends and key padding included.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/config.h"
#include "files.h"

namespace {

// Each test works in its own directory with defaults set, as start-up does.
struct Config : testing::Test {
    std::filesystem::path dir;
    std::string ini;

    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer; afterwards the same
        // string holds the directory's real name.
        std::string pattern = testing::TempDir() + "cq_config_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // Only the path is made here. Until a test loads or saves, the file does not exist, which
        // is itself a case under test.
        ini = (dir / "config.ini").string();
        config_default_settings(&settings);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void load(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and closed before config_reload opens the file. Binary mode keeps \r\n and the byte
        // order mark as given.
        std::ofstream(ini, std::ios::binary) << text;
        config_reload(ini.c_str());
    }
    // Finds the first binding with this name, or nullptr. The pointer leads into the list's
    // storage, so the tests look a binding up again after a reload instead of keeping it.
    const KeyBinding* binding(const char* name) {
        for (int i = 0; i < list_size(&config_keys); i++) {
            KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
            if (strcmp(b->name, name) == 0) return b;
        }
        return nullptr;
    }
};

TEST_F(Config, SavingWithoutAFileWritesTheDefaultLayout) {
    config_reload(ini.c_str());
    Settings defaults;
    config_default_settings(&defaults);
    // memcmp covers padding and the bytes behind a string's terminator as well, so
    // config_default_settings has to give the same value to every byte, not just to the fields.
    EXPECT_EQ(memcmp(&settings, &defaults, sizeof defaults), 0);

    config_save(ini.c_str());
    std::string written = file_contents(ini);
    // The expected file is stored in the source tree. A changed default, key order or column width
    // shows up here and needs that file updated too.
    EXPECT_EQ(written, file_contents(CQ_SOURCE_DIR "/tests/unit/data/config_default.ini"));

    // Reading it back changes nothing, and a second save writes the same bytes.
    config_reload(ini.c_str());
    EXPECT_EQ(memcmp(&settings, &defaults, sizeof defaults), 0);
    config_save(ini.c_str());
    EXPECT_EQ(file_contents(ini), written);
}

TEST_F(Config, BindingTableIsComplete) {
    config_reload(ini.c_str());
    ASSERT_EQ(list_size(&config_keys), 48);
    int named = 0, per_action[ACTION_COUNT] = {};
    for (int i = 0; i < list_size(&config_keys); i++) {
        KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        // The range is asserted before the action is used as an index into per_action; a value
        // outside it would write past the array.
        ASSERT_GE(b->action, 1);
        ASSERT_LE(b->action, ACTION_COUNT - 1);
        per_action[b->action]++;
        EXPECT_EQ(b->key, b->def);
        if (b->name[0]) named++;
        if (i > 0) {
            KeyBinding* a = list_at<KeyBinding>(&config_keys, i - 1);
            int c = strcmp(a->category, b->category);
            // The table is sorted by category and, within a category, by display text. Equal
            // display texts are allowed.
            EXPECT_TRUE(c < 0 || (c == 0 && strcmp(a->display, b->display) <= 0)) << a->name << " " << b->name;
        }
    }
    EXPECT_EQ(named, 34);
    // One binding per action from 1 to ACTION_COUNT - 1, plus a second one for
    // ACTION_CHAT_TEAM_YES, adds up to ACTION_COUNT, which therefore has to be 48 like the list
    // size. A new action changes both numbers.
    for (int a = 1; a < ACTION_COUNT; a++) EXPECT_EQ(per_action[a], a == ACTION_CHAT_TEAM_YES ? 2 : 1) << a;
    EXPECT_EQ(binding("view_map")->toggle, 1);
    EXPECT_EQ(binding("hide_hud")->toggle, 1);
    EXPECT_EQ(binding("network_stats")->toggle, 1);
    EXPECT_EQ(binding("sprint")->toggle, 0);
}

TEST_F(Config, ClientValuesAreParsedLenientlyAndClamped) {
    // One of the two member pointers is null and the other picks the field to check. Text is read
    // up to the first character that does not fit, so 1024px gives 1024 and x4 gives 0. The key
    // windowed is stored inverted in fullscreen: 0 becomes 1, and 7 becomes 0.
    struct Case {
        const char* line;
        int Settings::*int_field;
        float Settings::*float_field;
        double expected;
    } cases[] = {
        {"vol = 15", &Settings::vol, nullptr, 10},
        {"vol = -3", &Settings::vol, nullptr, 0},
        {"vol = 9", &Settings::vol, nullptr, 9},
        {"vol = loud", &Settings::vol, nullptr, 0},
        {"camera_fov = 120", nullptr, &Settings::camera_fov, 100},
        {"camera_fov = 50", nullptr, &Settings::camera_fov, 70},
        {"camera_fov = 85.5", nullptr, &Settings::camera_fov, 85.5},
        {"windowed = 0", &Settings::fullscreen, nullptr, 1},
        {"windowed = 7", &Settings::fullscreen, nullptr, 0},
        {"xres = 1024px", &Settings::xres, nullptr, 1024},
        {"yres =   768", &Settings::yres, nullptr, 768},
        {"vsync = 120", &Settings::vsync, nullptr, 120},
        {"multisamples = x4", &Settings::multisamples, nullptr, 0},
        {"mouse_sensitivity = 1.5", nullptr, &Settings::mouse_sensitivity, 1.5},
        {"mouse_sensitivity = fast", nullptr, &Settings::mouse_sensitivity, 0},
        {"Vol = 3", &Settings::vol, nullptr, 10},  // keys are case-sensitive
        {"chat_shadow = 1", &Settings::chat_shadow, nullptr, 1},
        {"demo_size_limit = 8", &Settings::demo_size_limit, nullptr, 8},
    };
    for (const Case& c : cases) {
        // Starting from the defaults keeps a case from passing on a value left by the one before.
        // "Vol = 3" depends on it: the key is not recognised and vol stays 10.
        config_default_settings(&settings);
        load(std::string("[client]\n") + c.line + "\n");
        // The fractions used, 85.5 and 1.5, are exact in a float, so widening to double loses
        // nothing.
        double got = c.int_field ? settings.*c.int_field : settings.*c.float_field;
        EXPECT_DOUBLE_EQ(got, c.expected) << c.line;
    }
}

TEST_F(Config, WindowedZeroIsWrittenBackAsZero) {
    load("[client]\nwindowed = 0\n");
    EXPECT_EQ(settings.fullscreen, 1);
    config_save(ini.c_str());
    EXPECT_NE(file_contents(ini).find("\r\nwindowed                       = 0\r\n"), std::string::npos) << file_contents(ini);
}

TEST_F(Config, ControlCodesAreCLiterals) {
    struct Case {
        const char* value;
        int key;
    } cases[] = {{"0x57", 87}, {"087", 0}, {"017", 15}, {"87", 87}, {"  300", 300}, {"w", 0}};
    // The prefix picks the base: 0x57 is 5 * 16 + 7 = 87 and 017 is 8 + 7 = 15. 087 is taken as
    // octal, where 8 is no digit, so reading stops after the leading 0.
    for (const Case& c : cases) {
        load(std::string("[controls]\nmove_forward = ") + c.value + "\n");
        ASSERT_NE(binding("move_forward"), nullptr);
        EXPECT_EQ(binding("move_forward")->key, c.key) << c.value;
        EXPECT_EQ(binding("move_forward")->def, 87);
    }
    // Only the [controls] section binds keys.
    load("[client]\nmove_forward = 65\n");
    // The last case above left this key at 0, so 87 also shows that a reload returns bindings to
    // their defaults before it applies the file.
    EXPECT_EQ(binding("move_forward")->key, 87);
}

TEST_F(Config, ByteOrderMarkCommentsSeparatorsAndContinuations) {
    // The semicolon behind \xBF is no hex digit, so it ends the escape and begins the comment. The
    // text mixes both line ends and both separators, ':' and '='.
    load("\xEF\xBB\xBF; comment\n# another\n[client] ; trailing\r\n"
         "name: Alice Bob \t; greeting\r\n"
         "xres=1280;not a comment\n"
         "yres = 720\n"
         "\n"
         "[controls]\n"
         "jump = 65\n"
         "  66\n");
    EXPECT_STREQ(settings.name, "Alice Bob");
    EXPECT_EQ(settings.xres, 1280);  // ';' straight after the value belongs to it, and atoi stops there
    EXPECT_EQ(settings.yres, 720);
    EXPECT_EQ(binding("jump")->key, 66);  // the continuation line applies to the previous key

    bool kept_semicolon = false;
    // The continuation is kept as a second entry with the key jump, not joined to the first, and
    // the later value, 66, wins.
    int jump_entries = 0;
    for (int i = 0; i < list_size(&config_entries); i++) {
        IniEntry* e = list_at<IniEntry>(&config_entries, i);
        if (strcmp(e->key, "xres") == 0) kept_semicolon = strcmp(e->value, "1280;not a comment") == 0;
        if (strcmp(e->key, "jump") == 0) jump_entries++;
    }
    EXPECT_TRUE(kept_semicolon);
    EXPECT_EQ(jump_entries, 2);
}

TEST_F(Config, NameIsCutTo15Characters) {
    load("[client]\nname = ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
}

TEST_F(Config, MalformedLinesAreSkipped) {
    // A header without ']' is ignored, so xres lands in the unnamed section.
    load("[client\nxres = 1\n[client]\njust words\n= 5\nyres = 2\n" + std::string(300, 'x') + "\n" +
         std::string(199, 'x') + "vsync = 3\n");
    EXPECT_EQ(settings.xres, 800);
    // Reading goes on past a line without a separator, one with an empty key, and 300 x, which
    // split into pieces of 199 and 101.
    EXPECT_EQ(settings.yres, 2);
    EXPECT_EQ(settings.vsync, 3);  // what follows the first 199 bytes of a line is a line of its own
}

TEST_F(Config, UnknownEntriesSurviveASaveAndCommentsDoNot) {
    load("; top comment\n[client]\nname = Zed\nfuture_option = yes please\n"
         "[mods]\nfoo = bar\n[controls]\njump = 0x41\n");
    // Changed in memory only; the loaded file has no xres entry that a save could update.
    settings.xres = 1920;
    config_save(ini.c_str());
    std::string written = file_contents(ini);
    EXPECT_EQ(written.find("comment"), std::string::npos);
    // Known keys are written from their current value, so 0x41 comes back as 65, while unknown
    // keys and sections keep their text and their place.
    EXPECT_NE(written.find("\r\n[client]\r\nname                           = Zed\r\n"
                           "future_option                  = yes please\r\n"
                           "\r\n[mods]\r\nfoo                            = bar\r\n"
                           "\r\n[controls]\r\njump                           = 65\r\n"),
              std::string::npos)
        << written;
    // xres was not in the file: it is appended after everything, under a second [client].
    EXPECT_NE(written.find("= 65\r\n\r\n[client]\r\nxres                           = 1920\r\n"), std::string::npos)
        << written;

    config_reload(ini.c_str());
    EXPECT_EQ(settings.xres, 1920);
    EXPECT_EQ(binding("jump")->key, 65);
    config_save(ini.c_str());
    // After the reload xres has an entry of its own, so this save updates it where it stands and
    // does not append it again.
    EXPECT_EQ(file_contents(ini), written);
}

TEST_F(Config, ServiceAddressesAreKeptWholeThroughASave) {
    std::string long_url = "http://lists.lan-party.example:8080/community/cubequarrier";
    load("[client]\nname = Zed\n[services]\nserverlist = " + long_url +
         "\nproject = http://127.0.0.1:8081\nwebsite =\n");
    EXPECT_EQ(std::string(services.serverlist), long_url);
    EXPECT_STREQ(services.project, "http://127.0.0.1:8081");
    EXPECT_STREQ(services.website, "");
    config_save(ini.c_str());
    std::string written = file_contents(ini);
    EXPECT_NE(written.find("\r\n[services]\r\nserverlist                     = " + long_url +
                           "\r\nproject                        = http://127.0.0.1:8081\r\n"
                           "website                        = \r\n"),
              std::string::npos)
        << written;

    // A file without the section configures no service.
    load("[client]\nname = Zed\n");
    // The file loaded before had these addresses, so a reload has to clear them and not merely
    // skip a missing section.
    EXPECT_STREQ(services.serverlist, "");
    EXPECT_STREQ(services.project, "");
}

TEST_F(Config, RegistryDescribesTwentySettings) {
    config_reload(ini.c_str());
    ASSERT_EQ(list_size(&config_settings), 20);
    SettingEntry* name = list_at<SettingEntry>(&config_settings, 0);
    EXPECT_STREQ(name->name, "Name");
    // Entries point into settings_tmp, so a write through one leaves settings itself unchanged.
    EXPECT_EQ(name->value, static_cast<void*>(settings_tmp.name));
    EXPECT_EQ(name->type, SETTING_TEXT);
    EXPECT_EQ(name->max, 15);

    struct Label {
        int entry, index;
        const char* text;
    } labels[] = {
        {4, 0, "640px"},      {4, 1, "default: 800px"}, {5, 1, "default: 600px"}, {5, 6, "2160px"},
        {6, 0, "disabled"},   {6, 1, "enabled"},        {6, 4, "max 144 fps"},    {8, 0, "No MSAA"},
        {8, 3, "8x MSAA"},
    };
    for (const Label& l : labels) {
        // Entries are addressed by position here and below; one inserted earlier in the registry
        // shifts these numbers.
        SettingEntry* e = list_at<SettingEntry>(&config_settings, l.entry);
        ASSERT_NE(e->formatter, nullptr) << e->name;
        ASSERT_LT(l.index, e->defaults_count);
        char buffer[32];
        e->formatter(buffer, sizeof buffer, e->defaults[l.index], l.index);
        EXPECT_STREQ(buffer, l.text) << e->name;
    }
    SettingEntry* fov = list_at<SettingEntry>(&config_settings, 2);
    EXPECT_EQ(fov->value, static_cast<void*>(&settings_tmp.camera_fov));
    // The same limits that the parser applies: 50 is raised to 70 and 120 lowered to 100.
    EXPECT_EQ(fov->min, 70);
    EXPECT_EQ(fov->max, 100);
    SettingEntry* news = list_at<SettingEntry>(&config_settings, 18);
    EXPECT_STREQ(news->help, "Show news on server list");
    EXPECT_EQ(news->value, static_cast<void*>(&settings_tmp.show_news));
}

}  // namespace
