// Grenades as the server follows them: the same flight and bounces as on the
// clients (in map coordinates), so that the explosion happens where the
// players see it; when the fuse runs out, game_grenade_explode decides the
// damage and removes the blocks.
#include <cmath>
#include <vector>

#include "game/grenade.h"
#include "server/internal.h"

struct ServerGrenade {
    int owner;
    float fuse;
    float created;
    Float3 p;  // map coordinates
    Float3 v;  // map direction; one step moves it by v * 32 * dt
};

static std::vector<ServerGrenade> live;

void grenades_server_add(int owner, float fuse, Float3 pos, Float3 velocity, float now) {
    if (live.size() >= 256) return;
    live.push_back({owner, fuse, now, pos, velocity});
}

void grenades_server_clear_owner(int owner) {
    for (ServerGrenade& g : live)
        if (g.owner == owner) g.owner = -1;
}

void grenades_server_clear() {
    live.clear();
}

static int cell(float v) {
    return (int)floorf(v);
}

static void fly(ServerGrenade& g) {
    const float dt = 1.0f / 60.0f;
    g.v.z += dt;
    Float3 old = g.p;
    g.p = {g.p.x + g.v.x * dt * 32, g.p.y + g.v.y * dt * 32, g.p.z + g.v.z * dt * 32};
    int x = cell(g.p.x), y = cell(g.p.y), z = cell(g.p.z);
    if (z < 0 || !grenade_clip(x, y, z)) return;

    int ox = cell(old.x), oy = cell(old.y), oz = cell(old.z);
    if (z != oz && ((x == ox && y == oy) || !grenade_clip(x, y, oz)))
        g.v.z = -g.v.z;
    else if (x != ox && ((y == oy && z == oz) || !grenade_clip(ox, y, z)))
        g.v.x = -g.v.x;
    else if (y != oy && ((x == ox && z == oz) || !grenade_clip(x, oy, z)))
        g.v.y = -g.v.y;
    g.p = old;
    g.v = {g.v.x * 0.36f, g.v.y * 0.36f, g.v.z * 0.36f};
}

void grenades_server_step(float now) {
    for (size_t i = 0; i < live.size();) {
        ServerGrenade& g = live[i];
        if (now - g.created < g.fuse) fly(g);
        if (now - g.created >= g.fuse) {
            ServerGrenade done = g;
            live[i] = live.back();
            live.pop_back();
            game_grenade_explode(done.owner, done.p);
            continue;
        }
        i++;
    }
}
