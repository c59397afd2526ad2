// Key dispatch, toggles, character input and screen switching, driven through
// the window callbacks without a window.
#include "app/window.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/config.h"
#include "base/file.h"
#include "ui/screen.h"
#include "ui/ingame.h"
#include "world/map.h"

namespace {

struct KeyCall {
    int action, key_state, ctrl, key;
};
std::vector<KeyCall> key_calls;

void record_key(int action, int key_state, int ctrl, int key) {
    key_calls.push_back({action, key_state, ctrl, key});
}

Screen recorder = {nullptr, nullptr, nullptr, record_key, nullptr, nullptr, nullptr,
                nullptr, nullptr, false,   false,   nullptr};

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        config_default_settings(&settings);
        config_reload("/nonexistent/config.ini");
        std::memset(action_pressed, 0, sizeof action_pressed);
        window_poll_events();  // no held-back release from an earlier test
        std::memset(mouse_button_down, 0, sizeof mouse_button_down);
        chat_mode = 0;
        chat_input[0] = 0;
        screen_change(&recorder);
        key_calls.clear();
    }
    void TearDown() override { screen_current = nullptr; }

    void press(int key, int mods = 0) { window_key(key, 0, GLFW_PRESS, mods); }
    void release(int key) { window_key(key, 0, GLFW_RELEASE, 0); }
};

TEST_F(WindowInput, OneKeyBoundTwiceSetsBothActionsAndReachesTheScreenTwice) {
    press(GLFW_KEY_LEFT_SHIFT, GLFW_MOD_CONTROL);
    EXPECT_EQ(action_pressed[ACTION_SPRINT], 1);
    EXPECT_EQ(action_pressed[ACTION_UI_SHIFT], 1);
    ASSERT_EQ(key_calls.size(), 2u);
    // Table order: the bindings are sorted, so look the order up there.
    std::vector<int> order;
    for (int i = 0; i < list_size(&config_keys); i++) {
        const KeyBinding* b = list_at<KeyBinding>(&config_keys, i);
        if (b->key == GLFW_KEY_LEFT_SHIFT) order.push_back(b->action);
    }
    ASSERT_EQ(order.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(key_calls[i].action, order[i]);
        EXPECT_EQ(key_calls[i].key_state, GLFW_PRESS);
        EXPECT_EQ(key_calls[i].ctrl, 1);
        EXPECT_EQ(key_calls[i].key, GLFW_KEY_LEFT_SHIFT);
    }
    window_poll_events();  // the release comes with a later batch of events
    release(GLFW_KEY_LEFT_SHIFT);
    EXPECT_EQ(action_pressed[ACTION_SPRINT], 0);
    EXPECT_EQ(action_pressed[ACTION_UI_SHIFT], 0);
}

TEST_F(WindowInput, UnboundKeyReachesTheScreenAsActionZero) {
    int before[ACTION_PRESSED_SIZE];
    std::memcpy(before, action_pressed, sizeof before);
    press(GLFW_KEY_KP_9);
    ASSERT_EQ(key_calls.size(), 1u);
    EXPECT_EQ(key_calls[0].action, 0);
    EXPECT_EQ(key_calls[0].key, GLFW_KEY_KP_9);
    EXPECT_EQ(std::memcmp(before, action_pressed, sizeof before), 0);
}

TEST_F(WindowInput, RepeatsChangeNoStateButReachTheScreen) {
    press(GLFW_KEY_W);
    EXPECT_EQ(action_pressed[ACTION_MOVE_FORWARD], 1);
    action_pressed[ACTION_MOVE_FORWARD] = 0;
    window_key(GLFW_KEY_W, 0, GLFW_REPEAT, 0);
    EXPECT_EQ(action_pressed[ACTION_MOVE_FORWARD], 0);
    ASSERT_EQ(key_calls.size(), 2u);
    EXPECT_EQ(key_calls[1].key_state, GLFW_REPEAT);
}

TEST_F(WindowInput, TogglesFlipOnPressUnlessChattingAndResetOnScreenChange) {
    press(GLFW_KEY_M);
    release(GLFW_KEY_M);
    EXPECT_EQ(action_pressed[ACTION_VIEW_MAP], 1);
    press(GLFW_KEY_M);
    release(GLFW_KEY_M);
    EXPECT_EQ(action_pressed[ACTION_VIEW_MAP], 0);

    chat_mode = 1;
    press(GLFW_KEY_M);
    EXPECT_EQ(action_pressed[ACTION_VIEW_MAP], 0);
    chat_mode = 0;

    press(GLFW_KEY_M);
    ASSERT_EQ(action_pressed[ACTION_VIEW_MAP], 1);
    action_pressed[ACTION_MOVE_FORWARD] = 1;
    screen_change(&screen_ingame);
    EXPECT_EQ(action_pressed[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(action_pressed[ACTION_MOVE_FORWARD], 1);  // held actions are not toggles
    EXPECT_EQ(screen_current, &screen_ingame);
    EXPECT_TRUE(screen_draws_world());
}

TEST_F(WindowInput, CharactersAppendOneByteToAnOpenChatLine) {
    window_char('a');
    EXPECT_STREQ(chat_input, "");  // chat closed

    chat_mode = 1;
    window_char(0xE9);   // U+00E9 becomes the single byte 0xE9
    window_char(0x100);  // low byte 0: nothing
    window_char('b');
    EXPECT_STREQ(chat_input, "\xE9" "b");

    for (int i = 0; i < 200; i++) window_char('x');
    EXPECT_EQ(std::strlen(chat_input), static_cast<size_t>(CHAT_INPUT_SIZE - 1));
}

TEST_F(WindowInput, MouseButtonsMapToScreenButtons) {
    struct Press {
        double x, y;
        int button, state, ctrl;
    };
    static std::vector<Press> presses;
    presses.clear();
    Screen screen = recorder;
    screen.on_mouse_button = [](double x, double y, int button, int state, int ctrl) {
        presses.push_back({x, y, button, state, ctrl});
    };
    screen_current = &screen;
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, GLFW_MOD_CONTROL);
    EXPECT_EQ(mouse_button_down[MOUSE_BUTTON_RIGHT], 1);
    window_poll_events();  // the release comes with a later batch of events
    window_mouse_button(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, 0);
    window_mouse_button(GLFW_MOUSE_BUTTON_5, GLFW_PRESS, 0);
    window_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
    EXPECT_EQ(mouse_button_down[MOUSE_BUTTON_RIGHT], 0);
    ASSERT_EQ(presses.size(), 4u);
    EXPECT_EQ(presses[0].button, MOUSE_BUTTON_RIGHT);
    EXPECT_EQ(presses[0].state, MOUSE_PRESSED);
    EXPECT_EQ(presses[0].ctrl, 1);
    EXPECT_EQ(presses[1].button, MOUSE_BUTTON_MIDDLE);
    EXPECT_EQ(presses[1].state, MOUSE_RELEASED);
    EXPECT_EQ(presses[2].button, MOUSE_BUTTON_LEFT);  // any other button counts as left
}

// A click or a key tap shorter than a frame (press and release in one batch
// of events, as on a slow machine) is still seen held by the next frame, and
// only by it: a mouse button, and an action read once a frame (jump).
TEST_F(WindowInput, EveryClickAndKeyTapIsSeenHeldByAFrame) {
    struct Case {
        const char* events;  // p press, r release, f a frame reads the state then events are polled
        const char* seen;    // what each frame read
    };
    const Case cases[] = {
        {"prff", "10"},   // the short tap: one frame sees it
        {"pfrff", "100"}, // released in a later batch: up at once
        {"prpff", "11"},  // pressed again in the same batch: still held
        {"rf", "0"},      // a stray release
    };
    struct Input {
        const char* name;
        void (*event)(bool press);
        int (*held)();
    };
    const Input inputs[] = {
        {"left button",
         [](bool press) { window_mouse_button(GLFW_MOUSE_BUTTON_LEFT, press ? GLFW_PRESS : GLFW_RELEASE, 0); },
         [] { return mouse_button_down[MOUSE_BUTTON_LEFT]; }},
        {"space", [](bool press) { window_key(GLFW_KEY_SPACE, 0, press ? GLFW_PRESS : GLFW_RELEASE, 0); },
         [] { return action_pressed[ACTION_JUMP]; }},
    };
    for (const Input& in : inputs) {
        for (const Case& c : cases) {
            window_poll_events();
            std::memset(mouse_button_down, 0, sizeof mouse_button_down);
            std::memset(action_pressed, 0, sizeof action_pressed);
            std::string seen;
            for (const char* e = c.events; *e; e++) {
                if (*e == 'p') in.event(true);
                if (*e == 'r') in.event(false);
                if (*e == 'f') {
                    seen += in.held() ? '1' : '0';
                    window_poll_events();
                }
            }
            EXPECT_EQ(seen, c.seen) << in.name << " " << c.events;
            EXPECT_EQ(mouse_button_down[MOUSE_BUTTON_RIGHT], 0) << c.events;
        }
    }
}

// The windowing library's "unknown key" (-1) stands for every key it has no
// code for: a binding of it (left by an older config.ini) never fires.
TEST_F(WindowInput, ABindingOfTheUnknownKeyNeverFires) {
    std::string path = std::filesystem::temp_directory_path() / ("cq_unknown_key_" + std::to_string(getpid()));
    {
        std::ofstream(path, std::ios::binary) << "[controls]\nscreenshot = -1\n";
    }
    config_reload(path.c_str());
    std::filesystem::remove(path);
    press(GLFW_KEY_UNKNOWN);
    EXPECT_EQ(action_pressed[ACTION_SCREENSHOT], 0);
    ASSERT_EQ(key_calls.size(), 1u);
    EXPECT_EQ(key_calls[0].action, ACTION_NONE);  // reaches the screen as an unbound key
}

// Pasted text (UTF-8 on the clipboard) becomes one byte a character like
// typed text, so that one Backspace removes one pasted character.
TEST(ClipboardText, Utf8BecomesOneByteACharacter) {
    struct Case {
        const char* utf8;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\xC2\xA9\xC3\xA9", "a\xA9\xE9"},  // U+00A9, U+00E9
        {"\xE2\x82\xAC", "\xAC"},             // U+20AC: its low byte, as a typed one
        {"x\xC4\x80y", "xy"},                  // U+0100: low byte 0, nothing
        {"\xF0\x9F\x98\x80", ""},             // U+1F600: low byte 0, nothing
        {"\xC3(", "\xC3("},                    // a cut sequence: the byte stands for itself
        {"\xA9\xFF", "\xA9\xFF"},              // bytes that start no sequence
    };
    for (const Case& c : cases) {
        char out[32];
        text_from_utf8(c.utf8, out, sizeof out);
        EXPECT_EQ(std::string(out), std::string(c.text)) << c.utf8;
    }
    char small[4];
    EXPECT_EQ(text_from_utf8("abcdef", small, sizeof small), 3u);
    EXPECT_STREQ(small, "abc");
}

TEST_F(WindowInput, SaveMapWritesTheMapThatReadsBackEqual) {
    std::string dir = std::filesystem::temp_directory_path() / ("cq_save_map_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir + "/vxl");
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    map_init();
    {
        std::unique_lock lock(map_lock);
        mapstore_set_block(&map, 10, 20, 30, 0x123456);
        mapstore_set_block(&map, 511, 0, 5, 0xABCDEF);
    }
    std::vector<uint8_t> expected;
    mapstore_write_vxl_memory(&map, expected);

    EXPECT_TRUE(window_save_map());
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator("vxl")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".vxl");
    size_t size = 0;
    uint8_t* bytes = file_load(files[0].c_str(), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);
    free(bytes);

    // Without the directory the write fails and says so.
    std::filesystem::remove_all("vxl");
    EXPECT_FALSE(window_save_map());

    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace
