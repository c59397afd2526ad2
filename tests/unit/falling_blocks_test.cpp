// Block edits, the floating-block check, the support search and the flight of
// falling pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "game_world.h"

namespace {

using game_world::drain_block_checks;
using game_world::fill;
using game_world::played;

class FallingBlocks : public game_world::GameWorld {
protected:
    // Runs the support search for every queued block, as the worker does.
    std::vector<FallingPiece> search() {
        std::vector<BlockPosition> queued;
        drain_block_checks(&queued);
        std::vector<FallingPiece> pieces;
        for (const BlockPosition& p : queued) {
            FallingPiece piece;
            if (falling_block_check(p.x, p.y, p.z, &piece)) pieces.push_back(piece);
        }
        return pieces;
    }

    void release(std::vector<FallingPiece>& pieces) {
        for (FallingPiece& p : pieces) {
            hashmap_free(&p.blocks);
            tesselator_free(&p.tesselator);
        }
    }
};

TEST_F(FallingBlocks, EditSwapsRedAndBlueAndRemoves) {
    map_edit_block(10, 20, 30, 0x112233);  // red 0x33, green 0x22, blue 0x11
    EXPECT_TRUE(map_is_solid(10, 30, 43));
    EXPECT_EQ(map_get_color(10, 30, 43) & 0xFFFFFF, 0x332211u);
    map_edit_block(10, 20, 30, MAP_AIR);
    EXPECT_FALSE(map_is_solid(10, 30, 43));
}

TEST_F(FallingBlocks, ClampedSolidityForGrenades) {
    fill(5, 5, 6, 6, 62, 62);
    EXPECT_TRUE(map_is_solid_clamped(5, 6, 63));   // looked up at 62
    EXPECT_FALSE(map_is_solid_clamped(6, 6, 63));  // 62 is air there
    EXPECT_TRUE(map_is_solid_clamped(6, 6, 64));
    EXPECT_FALSE(map_is_solid_clamped(5, 6, -1));
    EXPECT_TRUE(map_is_solid_clamped(5 - 512, 6 + 512, 62));
}

TEST_F(FallingBlocks, TowerOnOneBlockFallsAsOnePieceAndBreaksIntoDebris) {
    // A tower of world heights 2..12 standing on a single block at height 1.
    fill(100, 100, 100, 100, 51, 62, 0x204080);
    map_edit_block(100, 1, 100, MAP_AIR);
    map_check_floating(100, 1, 100);
    std::vector<FallingPiece> pieces = search();
    ASSERT_EQ(pieces.size(), 1u);
    FallingPiece piece = pieces[0];
    EXPECT_EQ(piece.block_count, 11);
    for (int y = 2; y <= 12; y++) EXPECT_FALSE(map_is_solid(100, 100, 63 - y)) << y;
    EXPECT_FLOAT_EQ(piece.pivot[1], 7.5f);
    EXPECT_FLOAT_EQ(piece.position[0], 100.5f);
    // Only the outer faces are meshed: 4 sides per block, top and bottom.
    EXPECT_EQ(piece.tesselator.count, 11u * 4 + 2);

    int bounces = 0, steps = 0;
    played().clear();
    while (!falling_piece_update(&piece, 1.0f / 60.0f, 50.0f)) {
        ASSERT_LT(++steps, 6000) << "never landed";
    }
    for (const std::string& s : played()) bounces += s == "wav/bounce.wav";
    EXPECT_GE(bounces, 2);
    EXPECT_EQ(particles.count, 22u);
    const Particle* d = (const Particle*)particles.data;
    EXPECT_EQ(d->type, PARTICLE_PLAIN);
    EXPECT_EQ(d->color, 0x804020u);
    EXPECT_GE(d->size, 0.25f);
    EXPECT_LE(d->size, 0.4f);
}

TEST_F(FallingBlocks, GroundedGroupStays) {
    fill(100, 104, 100, 100, 55, 62);  // a wall standing on height 1
    map_edit_block(102, 5, 100, MAP_AIR);
    map_check_floating(102, 5, 100);
    EXPECT_TRUE(search().empty());
    EXPECT_TRUE(map_is_solid(102, 100, 55));
}

TEST_F(FallingBlocks, GroundLayersAreNeverSearched) {
    fill(30, 30, 30, 30, 61, 61);  // height 2 with air at height 1 below: floats
    FallingPiece piece;
    ASSERT_EQ(falling_block_check(30, 2, 30, &piece), 1);
    hashmap_free(&piece.blocks);
    tesselator_free(&piece.tesselator);

    fill(31, 31, 31, 31, 61, 62);  // height 2 on height 1: supported
    EXPECT_EQ(falling_block_check(31, 2, 31, &piece), 0);
    EXPECT_EQ(falling_block_check(31, 1, 31, &piece), 0);  // ground itself
    EXPECT_EQ(falling_block_check(40, 30, 40, &piece), 0);  // air
}

TEST_F(FallingBlocks, CheckNeverQueuesAcrossTheMapEdge) {
    struct Case {
        int x, z;          // removed block, world height 10
        int across_x, across_z;
    } cases[] = {{0, 50, 511, 50}, {511, 50, 0, 50}, {50, 0, 50, 511}, {50, 511, 50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        fill(c.across_x, c.across_x, c.across_z, c.across_z, 53, 53);
        map_check_floating(c.x, 10, c.z);
        std::vector<BlockPosition> queued;
        drain_block_checks(&queued);
        EXPECT_TRUE(queued.empty());
    }
}

TEST_F(FallingBlocks, CheckQueuesSolidNeighboursButNotDownToGround) {
    fill(60, 62, 60, 62, 60, 62);  // heights 1..3
    map_check_floating(61, 2, 61);
    std::vector<BlockPosition> queued;
    drain_block_checks(&queued);
    EXPECT_EQ(queued.size(), 5u);  // four sides and above; height 1 below is ground
    for (const BlockPosition& p : queued) EXPECT_NE(p.y, 1);
}

TEST_F(FallingBlocks, OneBlockPieceHasSixShadedFaces) {
    map_edit_block(70, 20, 70, 200 | 100 << 8 | 50 << 16);
    FallingPiece piece;
    ASSERT_EQ(falling_block_check(70, 20, 70, &piece), 1);
    ASSERT_EQ(piece.tesselator.count, 6u);
    const float shades[6] = {0.5f, 1.0f, 0.7f, 0.6f, 0.9f, 0.8f};
    for (int q = 0; q < 6; q++) {
        const uint8_t* c = piece.tesselator.colors + q * 16;
        EXPECT_EQ(c[0], (uint8_t)(200 * shades[q])) << q;
        EXPECT_EQ(c[1], (uint8_t)(100 * shades[q])) << q;
        EXPECT_EQ(c[2], (uint8_t)(50 * shades[q])) << q;
        EXPECT_EQ(c[3], 204) << q;
    }
    // The cube is centred on the pivot: the first face is the bottom at -0.5.
    const float* v = (const float*)piece.tesselator.vertices;
    EXPECT_FLOAT_EQ(v[1], -0.5f);
    hashmap_free(&piece.blocks);
    tesselator_free(&piece.tesselator);
}

// Without the mesh (the server) the group is still cut out and counted.
TEST_F(FallingBlocks, PieceWithoutMeshIsStillRemoved) {
    map_edit_block(70, 20, 70, 200 | 100 << 8 | 50 << 16);
    FallingPiece piece;
    ASSERT_EQ(falling_block_check(70, 20, 70, &piece, false), 1);
    EXPECT_EQ(piece.block_count, 1);
    EXPECT_EQ(piece.tesselator.count, 0u);
    EXPECT_FALSE(map_is_solid(70, 70, 43));
    hashmap_free(&piece.blocks);
    tesselator_free(&piece.tesselator);
}

TEST_F(FallingBlocks, MainLoopDrainsFinishedPieces) {
    map_edit_block(80, 30, 80, 0x00FF00);
    FallingPiece piece;
    ASSERT_EQ(falling_block_check(80, 30, 80, &piece), 1);
    blocking_queue_put(&falling_block_queue, &piece);
    played().clear();
    falling_blocks_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(falling_pieces.count, 1u);
    EXPECT_EQ(played().front(), "wav/debris.wav");
    for (int i = 0; i < 6000 && falling_pieces.count; i++) falling_blocks_update(1.0f / 60.0f, 10.0f);
    EXPECT_EQ(falling_pieces.count, 0u);
    EXPECT_EQ(particles.count, 2u);
}

}  // namespace

namespace {

// The worker thread against edits and queries on this thread.
class FallingBlocksThreads : public game_world::GameWorld {};

TEST_F(FallingBlocksThreads, WorkerTurnsCutOffGroupsIntoPieces) {
    std::thread worker(falling_block_worker);
    // Ten separate pillars, each cut from the ground while the worker runs.
    for (int i = 0; i < 10; i++) {
        int x = 100 + 3 * i;
        fill(x, x, 100, 100, 50, 62);
        map_edit_block(x, 1, 100, MAP_AIR);
        map_check_floating(x, 1, 100);
        EXPECT_TRUE(map_is_solid(x, 100, 63));  // queries meanwhile
    }
    int pieces = 0;
    for (int wait = 0; wait < 2000 && pieces < 10; wait++) {
        if (blocking_queue_count(&falling_block_queue) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        FallingPiece piece;
        blocking_queue_take(&falling_block_queue, &piece);
        EXPECT_EQ(piece.block_count, 12);
        hashmap_free(&piece.blocks);
        tesselator_free(&piece.tesselator);
        pieces++;
    }
    map_queue_block_check(0, MAP_WORKER_STOP, 0);
    worker.join();
    EXPECT_EQ(pieces, 10);
    for (int i = 0; i < 10; i++) EXPECT_FALSE(map_is_solid(100 + 3 * i, 100, 55));
}

}  // namespace
