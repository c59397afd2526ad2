/*
 * Draws the score table anew on each call from the shared player, team and game-mode state,
 * keeping nothing between calls. Connected players are sorted by kills and dealt into three
 * columns: team 0 left, spectators in the middle, team 1 right. Each column's text is gathered in
 * one string per colour, and these strings are drawn over each other at the same height, so their
 * line counts must stay in step. Intel icons are drawn during the gathering, before the names.
 */
#include "ui/hud_scoreboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/gl.h"

#include "base/config.h"
#include "game/player.h"
#include "net/maptransfer.h"
#include "net/network.h"
#include "render/font.h"
#include "render/texture.h"
#include "game/chat.h"
#include "ui/ingame.h"
#include "ui/hud_text.h"

namespace {

// A team's score and its goal: captures and the capture limit, or the
// territories owned and their number.
void team_score(int team, int* score, int* goal) {
    // Territories keep no running score, so the owned ones are counted on each call.
    if (game_mode == GAMEMODE_TC) {
        int owned = 0;
        for (int i = 0; i < territory_state.count && i < TerritoryState::max_territories; i++)
            owned += territory_state.territory[i].team == team;
        *score = owned;
        *goal = territory_state.count;
    } else {
        *score = ctf_state.score[team & 1];
        *goal = ctf_state.capture_limit;
    }
}

// Whether `id` carries an intel (capture the intel only).
bool carries_intel(int id) {
    // The carrier field counts only while the intel's flag bit is set, so the bit is tested first.
    if (game_mode != GAMEMODE_CTF) return false;
    for (int t = 0; t < 2; t++)
        if ((ctf_state.intel_flags >> t & 1) && ctf_state.intel[t].carrier == id) return true;
    return false;
}

}  // namespace

void hud_draw_scoreboard(float S) {
    float xres = (float)settings.xres, yres = (float)settings.yres;
    char line[48];
    if (ingame_joined()) {
        snprintf(line, sizeof line, "PING: %ims", network_traffic[0].rtt);
        hud_colour(CHAT_RED);
        hud_text_centred(line, 0.5f * xres, 0.92f * yres, 8.0f * S);
    }
    for (int t = 0; t < 2; t++) {
        float x = (t == 0 ? 0.25f : 0.75f) * xres;
        int score, goal;
        team_score(t, &score, &goal);
        snprintf(line, sizeof line, "%i-%i", score, goal);
        hud_colour(hud_team_colour(t));
        hud_text_centred(line, x, 487.0f * S, 27.0f * S);
        hud_text_right(teams[t].name, x, 460.0f * S, 18.0f * S);
    }

    int order[PLAYERS_MAX];
    int n = 0;
    for (int i = 0; i < PLAYERS_MAX; i++)
        if (players[i].connected) order[n++] = i;
    // Stable, so players with equal kills keep the order of their player numbers and rows do not
    // swap from frame to frame.
    std::stable_sort(order, order + n, [](int a, int b) { return players[a].kills > players[b].kills; });

    // Rows are one text size apart, so each column is drawn as a few
    // multi-line texts, one per colour (local, alive, dead), instead of three
    // texts a row. Names are right-aligned by leading spaces: the HUD font's
    // ASCII glyphs all have the same advance.
    float size = 18.0f * S;
    // S cancels out: (427 - 18) / 18 is 22.7, cut to 22, plus 1 makes 23 rows.
    int max_rows = (int)((427.0f * S - size) / size) + 1;
    // Indexed by column, then by colour: 0 local, 1 alive, 2 dead.
    std::string names[3][3], ids[3][3], kills[3][3];
    int rows[3] = {0, 0, 0};
    size_t longest[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
        const Player* p = &players[order[k]];
        int column = p->team == 0 ? 0 : p->team == 1 ? 2 : 1;
        // The order is by kills, so a full column drops its lowest scorers.
        if (rows[column] >= max_rows) continue;
        int colour = order[k] == local_player_id ? 0 : p->alive ? 1 : 2;
        for (int c = 0; c < 3; c++) {
            // Every colour gets the line break, even those without text in this row; otherwise the
            // overlaid strings would drift apart. The first row has none before it.
            if (rows[column] > 0) {
                names[column][c] += '\n';
                ids[column][c] += '\n';
                kills[column][c] += '\n';
            }
            if (c != colour) continue;
            // The length is bounded by the array, so a name that fills it without a zero byte is
            // still handled.
            size_t len = strnlen(p->name, sizeof p->name);
            names[column][c] += std::string(sizeof p->name - len, ' ') + std::string(p->name, len);
            snprintf(line, sizeof line, "#%i", order[k]);
            ids[column][c] += line;
            snprintf(line, sizeof line, "%i", p->kills);
            if (column != 1) kills[column][c] += line;
        }
        longest[column] = std::max(longest[column], strnlen(p->name, sizeof p->name));
        // Uses the row number before it is raised below, so the icon lands on this player's line.
        // It takes the other team's colour, since that is whose intel is carried.
        if (carries_intel(order[k])) {
            float x = (0.25f + 0.25f * (float)column) * xres;
            float y = (427.0f - 18.0f * (float)rows[column]) * S;
            float left = x - font_text_width(p->name, size) - 27.0f * S;
            hud_colour(hud_team_colour(1 - (p->team & 1)));
            draw_texture(&texture_intel, left, y, 18.0f * S, 18.0f * S);
        }
        rows[column]++;
    }
    // The difference of two widths is one glyph's advance; any fixed amount in a text's width
    // cancels out.
    float advance = font_text_width("  ", size) - font_text_width(" ", size);
    for (int column = 0; column < 3; column++) {
        float x = (0.25f + 0.25f * (float)column) * xres, y = 427.0f * S;
        // Every name line was padded to the longest name a player can have;
        // trim that to the column's longest name.
        size_t trim = sizeof(Player::name) - longest[column];
        for (int c = 0; c < 3; c++) {
            // Padding and line breaks alone mean that no player in this column has this colour.
            if (names[column][c].find_first_not_of(" \n") == std::string::npos) continue;
            std::string text;
            size_t at = 0;
            const std::string& all = names[column][c];
            // The bound includes the end of the string, so an empty last row is still visited.
            // Rows of other colours stay as bare line breaks.
            while (at <= all.size()) {
                size_t end = all.find('\n', at);
                if (end == std::string::npos) end = all.size();
                std::string row = all.substr(at, end - at);
                // With a 16-byte array and a longest name of 5, each name row loses 11 leading
                // spaces. Empty rows are shorter than that and pass unchanged.
                if (row.size() >= trim) row.erase(0, trim);
                if (!text.empty() || at > 0) text += '\n';
                text += row;
                at = end + 1;
            }
            if (c == 0)
                hud_colour(CHAT_YELLOW);
            else if (c == 1)
                hud_colour(CHAT_WHITE);
            else
                glColor3f(0.6f, 0.6f, 0.6f);
            // Starting one longest name to the left makes all names end just left of x, with the
            // numbers following on its right.
            hud_text(text.c_str(), x - (float)longest[column] * advance - size / 8.0f, y, size);
            hud_text(ids[column][c].c_str(), x + 8.82f * S, y, size);
            if (column != 1) hud_text(kills[column][c].c_str(), x + 44.1f * S, y, size);
        }
    }
}
