// The bots' map of where a player can stand and how to get from one place to
// another on the server's map: per column, the depths of the blocks a player
// can stand on (solid, with three free cells above, the height the movement
// physics needs), rebuilt column by column as blocks change; and an A*
// search over them with the moves of the movement physics (a walk, a step up
// of one block, a drop of a few blocks) and the moves a player makes with
// tools where walking does not lead on: digging through a wall with the
// spade, building a pillar to climb a cliff or a tower, building a block to
// bridge a pit.
//
// Map coordinates: x, y horizontal, z depth (0 top, 63 bottom). Main thread
// only; every map access takes map_lock shared.
#pragma once

#include <cstdint>

// Standing depths kept per column (the highest ones).
constexpr int NAV_LEVELS = 4;
// Free cells a standing player needs above the block under its feet.
constexpr int NAV_CLEARANCE = 3;
// The deepest drop a path takes: well below the height that hurts.
constexpr int NAV_MAX_DROP = 6;
// The highest pillar a path builds.
constexpr int NAV_MAX_TOWER = 8;

enum NavMove : uint8_t {
    NAV_WALK = 0,    // walk, step up one block or drop
    NAV_DIG = 1,     // dig the three body cells of the next column, then walk in
    NAV_TOWER = 2,   // build a pillar under oneself in this column, then step over
    NAV_BRIDGE = 3,  // build the block under the next column's body cells, then walk on it
};

// One cell of a path: the column and the depth of the block stood on, and
// the move that reaches it from the step before.
struct NavStep {
    int16_t x, y;
    int8_t z;
    uint8_t move;
};

// Scans the whole map (start-up, and after the map is replaced).
void navgraph_build();
// Rescans one column after its blocks changed.
void navgraph_column_changed(int x, int y);
// The column's standing depths, highest first; returns their number.
int navgraph_levels(int x, int y, int8_t out[NAV_LEVELS]);
// The standing depth nearest below a player's feet at (x, y, feet depth),
// -1 when the column has none within a few blocks.
int navgraph_standing_below(int x, int y, float feet_depth);

struct NavRequest {
    int sx, sy, sz;          // start: standing cell
    float gx, gy, gz;        // goal point (the depth of the ground there)
    float goal_radius;       // horizontal distance that counts as arrived
    int max_expansions;      // bound of the whole search
    bool allow_dig;
    int blocks;              // blocks the searcher carries; 0: no building moves
};

enum NavStatus : uint8_t {
    NAV_IDLE = 0,
    NAV_RUNNING = 1,
    NAV_FOUND = 2,    // a path to the goal
    NAV_PARTIAL = 3,  // the bound was reached: a path to the cell closest to the goal
    NAV_NONE = 4,     // nothing reachable from the start (or a bad start)
};

// The one search of the server, run in slices so that a tick does a bounded
// amount of work. Begins a new search (dropping a running one).
void navsearch_begin(const NavRequest& request);
// Expands at most `budget` cells; returns the status afterwards.
NavStatus navsearch_run(int budget);
NavStatus navsearch_status();
// The path of a finished search (FOUND or PARTIAL), start excluded, at most
// `max` steps from the start; returns the number written.
int navsearch_path(NavStep* out, int max);
// Cells expanded by the current or last search.
int navsearch_expanded();

// A whole search at once (tests, tools): the path's length, -1 when
// NAV_NONE. `status` receives the outcome when given.
int nav_find_path(const NavRequest& request, NavStep* out, int max, NavStatus* status = nullptr);
