// Bots: players the server plays itself (--bots N, --bot-skill 1..5). Each
// is an ordinary client slot without a connection: it joins with a name that
// starts with "[bot] ", spawns, and acts only by feeding the packets a client
// would send into the server's own packet handling (input keys, orientation,
// tool, fire buttons, hit reports, block edits, grenades, reloads, chat), so
// every rule and relay that holds for a player holds for it; the server's
// physics step moves it like everyone else.
//
// The quota keeps N bots split across the two teams; a human who joins a team
// takes a bot's place and the bots come back as humans leave or watch.
// Thinking runs on the server's main loop before each game tick, with path
// searches (navgraph.h) bounded per tick.
#pragma once

#include <cstdint>

struct BotStats {
    int bots;
    int deaths[2];     // deaths of the bots of each team
    int shots;         // trigger pulls (a shotgun shot counts once)
    int hits;          // hit reports sent
    int edits;         // block edits sent (digs, builds)
    int grenades;
    int searches;      // path searches finished
    int expansions;    // cells the searches expanded
    double walked;     // blocks walked by all bots
};

// Resets the bots for a new game; builds the walkable graph when the options
// ask for bots. server_init calls it once the map and the mode are made.
void bots_init();
// The quota (every half second) and every bot's thinking; before game_tick.
void bots_tick(float now);
// A human connects to a full server: one bot gives up its slot. False when
// no bot is left to leave.
bool bots_make_room();
// Whether the slot is played by a bot.
bool bots_is_bot(int slot);
int bots_count();
// Whether the bot at `slot` sees the player `other`: within its view cone
// and range, with a clear line through the map to the head, chest or legs.
bool bots_sees(int slot, int other);
BotStats bots_stats();
