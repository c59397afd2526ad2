// The server browser screen run headless: its UI frames are built and the
// command list is read back for what the player would read. No window and no
// network: the requests and joins used here fail before any socket is made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/config.h"
#include "net/network.h"
#include "ui/browser.h"
#include "game/chat.h"
#include "ui/screen.h"
#include "ui/serverlist.h"
#include "ui/uikit.h"

namespace {

class BrowserScreen : public ::testing::Test {
protected:
    void SetUp() override {
        config_default_settings(&settings);
        config_reload("/nonexistent/config.ini");
        settings.xres = 800;
        settings.yres = 600;
        std::memset(&services, 0, sizeof services);
        screen_init();
    }
    void TearDown() override { screen_current = nullptr; }

    UiContext* ui() { return screen_current->ui; }

    static int fixed_width(const char* text, int len) {
        return 8 * (len < 0 ? static_cast<int>(strlen(text)) : len);
    }
    void enter() {
        screen_change(&screen_serverlist);
        ui()->text_width = fixed_width;
    }
    void frame() {
        ui_begin(ui());
        screen_current->render_2d(ui(), 1.0f, 1.0f);
        ui_end(ui());
    }

    // Every text of the frame, joined by spaces (wrapped lines are joined
    // again), and the rectangle of the first text command equal to `exact`.
    std::string texts(const char* exact = nullptr, UiRect* where = nullptr) {
        std::string all;
        const UiCommand* cmd;
        bool found = false;
        while (ui_next_command(ui(), &cmd)) {
            if (cmd->type != UI_COMMAND_TEXT) continue;
            all += std::string(ui_command_text(cmd)) + " ";
            if (exact && !found && std::strcmp(ui_command_text(cmd), exact) == 0) {
                if (where) *where = cmd->rect;
                found = true;
            }
        }
        ui()->order_pos = 0;
        return all;
    }
    int count(const std::string& all, const std::string& part) {
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) n++;
        return n;
    }
};

// Back from a game the server ended: the window gives the disconnect's own
// reason (not the centred text the game showed last) and stands below the
// new-version popup, each with its own "Close".
TEST_F(BrowserScreen, DisconnectReasonIsItsOwnAndThePopupsStack) {
    hud_message_show("Welcome to LAN Test", 0xFFFFFF, 10.0f);
    network_last_disconnect.serial++;
    std::snprintf(network_last_disconnect.reason, sizeof network_last_disconnect.reason, "Kicked");
    enter();
    update_available = true;
    frame();
    UiRect reason{}, website{};
    std::string all = texts("Reason:", &reason);
    texts("Go to website", &website);
    EXPECT_NE(all.find("Kicked"), std::string::npos) << all;
    EXPECT_EQ(all.find("Welcome to LAN Test"), std::string::npos) << all;
    EXPECT_NE(all.find("Disconnected from server"), std::string::npos) << all;
    EXPECT_GT(reason.y, website.y + website.h) << all;
    EXPECT_EQ(count(all, "Close"), 2) << all;

    // Leaving the screen and coming back (no new disconnect): no window.
    enter();
    frame();
    all = texts();
    EXPECT_EQ(all.find("Disconnected from server"), std::string::npos) << all;
}

// A list service that cannot be reached says so, with the time to the next
// try, instead of "Fetching servers..." for ever.
TEST_F(BrowserScreen, UnreachableListSaysWhenItIsTriedAgain) {
    // A request that cannot even be made fails like one without an answer.
    std::snprintf(services.serverlist, sizeof services.serverlist, "ftp://127.0.0.1:1");
    enter();
    frame();
    std::string all = texts();
    EXPECT_NE(all.find("Could not reach the server list (retrying in 3 s)"), std::string::npos) << all;
    EXPECT_EQ(all.find("Fetching servers"), std::string::npos) << all;
}

// A join that fails before any connection is tried tells why in a window.
TEST_F(BrowserScreen, JoinThatFailsAtOnceSaysWhy) {
    const char* const cases[][2] = {
        {"tqn://4294967296:32887", "Could not connect to tqn://4294967296:32887: Invalid address"},
        {"tqn://1.2.3.4:70000", "Could not connect to tqn://1.2.3.4:70000: Invalid address"},
        {"maps/missing.vxl", "No such map or demo file: maps/missing.vxl"},
    };
    for (const auto& c : cases) {
        enter();
        join_server(c[0], nullptr);
        frame();
        std::string all = texts();
        EXPECT_NE(all.find(c[1]), std::string::npos) << c[0] << "\n" << all;
        EXPECT_EQ(screen_current, &screen_serverlist);
    }
}

}  // namespace
