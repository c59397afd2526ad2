// Grenades, particles and tracers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game_world.h"
#include "net/handlers.h"
#include "net/packets.h"

namespace {

using game_world::fill;
using game_world::played;

class Effects : public game_world::GameWorld {
protected:
    // Adds a grenade at internal (x, y, z) with internal velocity v.
    void throw_grenade(float fuse, float x, float y, float z, float vx, float vy, float vz) {
        PacketGrenade p{};
        p.fuse_time = fuse;
        p.pos = {x, z, 63.0f - y};
        p.velocity = {vx, vz, -vy};
        grenade_add(p, now);
    }
    Grenade& grenade() {
        return *(Grenade*)grenades.data;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; i++) {
            now += PHYSICS_DT;
            grenades_step(now);
        }
    }
    int count(const char* sound) {
        int n = 0;
        for (const std::string& s : played()) n += s == sound;
        return n;
    }
    float now = 20.0f;
};

TEST_F(Effects, GrenadeFromPacketConvertsCoordinates) {
    PacketGrenade p{};
    p.fuse_time = 2.5f;
    p.pos = {10, 20, 30};
    p.velocity = {0.1f, 0.2f, 0.3f};
    grenade_add(p, now);
    ASSERT_EQ(grenades.count, 1u);
    EXPECT_EQ(grenade().y, 33.0f);
    EXPECT_EQ(grenade().z, 20.0f);
    EXPECT_FLOAT_EQ(grenade().vy, -0.3f);
    EXPECT_FLOAT_EQ(grenade().vz, 0.2f);
}

// The fastest grenade a server may throw leaves the range of an int long before
// its fuse burns down; its flight, bounces and explosion (particles included)
// must still convert every position safely.
TEST_F(Effects, AGrenadeFarBeyondTheMapStaysSafe) {
    throw_grenade(80.0f, 9e5f, 30.0f, 100.0f, 9e5f, 9e5f, 9e5f);  // upwards: no bounce slows it
    ASSERT_EQ(grenades.count, 1u);
    step(60 * 81);
    EXPECT_EQ(grenades.count, 0u);
    EXPECT_GT(particles.count, 0u);
    particles_update(0.1f, now);
}

TEST_F(Effects, FuseZeroExplodesWhereItIs) {
    throw_grenade(0, 100.5f, 10.5f, 100.5f, 1, 0, 0);
    step();
    EXPECT_EQ(grenades.count, 0u);
    EXPECT_EQ(count("wav/explode.wav"), 1);
    ASSERT_EQ(particles.count, 64u);
    const Particle* p = (const Particle*)particles.data;
    EXPECT_FLOAT_EQ(p->x, 100.5f);
    EXPECT_FLOAT_EQ(p->y, 12.0f);
    EXPECT_EQ(p->color, 80u | 80u << 8 | 80u << 16);
    for (unsigned i = 0; i < particles.count; i++) {
        EXPECT_GE(p[i].size, 0.1f);
        EXPECT_LE(p[i].size, 0.5f);
    }
}

TEST_F(Effects, WaterExplosionUsesTheWatersColourAndSound) {
    fill(50, 50, 60, 60, 63, 63, 0x0A141E);  // stored blue-low: red 0x1E
    throw_grenade(0, 50.5f, 0.5f, 60.5f, 0, 0, 0);
    step();
    EXPECT_EQ(count("wav/waterexplode.wav"), 1);
    EXPECT_EQ(count("wav/explode.wav"), 0);
    EXPECT_EQ(((const Particle*)particles.data)->color, 0x1E140Au);
}

TEST_F(Effects, BounceIsSilentOnlyWhenRollingSlowly) {
    fill(200, 210, 200, 210, 60, 63);  // ground top at height 3
    struct Case {
        float vy;
        int sounds;
    } cases[] = {{-0.5f, 1}, {-0.05f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vy);
        game_world::clear_list(&grenades);
        played().clear();
        // Just above the ground so this step's move lands in it.
        throw_grenade(10, 205.5f, 3.02f, 205.5f, 0.05f, c.vy, 0);
        float y = grenade().y;
        step();
        EXPECT_EQ(count("wav/grenadebounce.wav"), c.sounds);
        EXPECT_FLOAT_EQ(grenade().y, y);           // put back at the old point
        EXPECT_GT(grenade().vy, 0.0f);             // vertical speed reversed
        EXPECT_NEAR(grenade().vx, 0.05f * 0.36f, 1e-6f);
    }
}

TEST_F(Effects, GrenadeCollisionWrapsAtTheMapEdge) {
    fill(0, 0, 300, 300, 29, 29);  // a block at map x 0, depth 29
    throw_grenade(10, 511.9f, 33.5f, 300.5f, 0.5f, 0, 0);
    step();
    EXPECT_LT(grenade().vx, 0.0f);  // bounced back off the block across the edge
    EXPECT_FLOAT_EQ(grenade().x, 511.9f);
}

TEST_F(Effects, LandedParticleStopsUnlessFast) {
    fill(0, 20, 0, 20, 60, 63);  // cells of heights 0..3: the top is at 4
    struct Case {
        float vx;
        bool slides;
    } cases[] = {{0.5f, false}, {20.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vx);
        game_world::clear_list(&particles);
        Particle p{};
        p.x = 10.5f;
        p.y = 4.01f;
        p.z = 10.5f;
        p.vx = c.vx;
        p.vy = -1.5f;
        p.type = PARTICLE_PLAIN;
        p.size = 0.2f;
        p.created = now;
        locked_list_add(&particles, &p);
        particles_update(1.0f / 60.0f, now);
        const Particle& q = *(const Particle*)particles.data;
        EXPECT_EQ(q.vy, 0.0f);  // bounced to 0.9, damped, below 1: at rest
        if (c.slides)
            EXPECT_GT(q.vx, 1.0f);
        else
            EXPECT_EQ(q.vx, 0.0f);
    }
}

TEST_F(Effects, ParticleFallsAndIsRemovedWhenShrunk) {
    particles_burst(255, 100, 40, 100, 2.5f, 0.25f, now);
    ASSERT_EQ(particles.count, 8u);
    const Particle* p = (const Particle*)particles.data;
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(std::sqrt(p[i].vx * p[i].vx + p[i].vy * p[i].vy + p[i].vz * p[i].vz), 2.5f,
                    1e-4f);
        EXPECT_GE(p[i].size, 0.1f);
        EXPECT_LE(p[i].size, 0.25f);
    }
    float vy = p[0].vy;
    particles_update(0.01f, now + 0.01f);
    EXPECT_LT(p[0].vy, vy);  // gravity in the air
    tracers_update(0.01f, now + 2.0f);
    particles_update(0.01f, now + 2.0f);  // drawn size is 0 at age 2
    EXPECT_EQ(particles.count, 0u);
}

TEST_F(Effects, TracerPlaysImpactWhereItHits) {
    fill(150, 150, 100, 100, 40, 40);  // cell (150, 23, 100)
    tracer_add(0, 140.5f, 23.5f, 100.5f, 8, 0, 0, now);
    ASSERT_EQ(tracers.count, 1u);
    EXPECT_EQ(((const Tracer*)tracers.data)->hit.kind, HIT_BLOCK);
    float t = now;
    for (int i = 0; i < 30 && tracers.count; i++) tracers_update(1.0f / 60.0f, t += 1.0f / 60.0f);
    EXPECT_EQ(tracers.count, 0u);
    EXPECT_EQ(count("wav/impact.wav"), 1);

    tracer_add(0, 140.5f, 23.5f, 100.5f, 0, 8, 0, now);  // into the sky: no hit
    tracers_update(1.0f / 60.0f, now + 0.6f);
    EXPECT_EQ(tracers.count, 0u);
    EXPECT_EQ(count("wav/impact.wav"), 1);
}

TEST_F(Effects, BlockLineCellsAndLimit) {
    BlockCell cells[BLOCK_LINE_MAX];
    int n = block_line({10, 10, 30}, {13, 11, 30}, cells);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(cells[0].x, 10);
    EXPECT_EQ(cells[4].x, 13);
    EXPECT_EQ(cells[4].y, 11);
    EXPECT_EQ(block_line({0, 0, 10}, {200, 0, 10}, cells), 64);
    EXPECT_EQ(cells[63].x, 63);
    EXPECT_EQ(block_line({5, 5, 5}, {5, 5, 5}, cells), 1);
}

}  // namespace
