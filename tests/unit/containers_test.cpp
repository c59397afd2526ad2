/*
 * Tests the growable list, the locked list, the blocking ring queue, the hash functions and the
 * hash map built on them. Elements go in and out by address, with their size given at creation or,
 * for the map, set in its fields. The tests read capacities, ring indices and bucket counts
 * directly, so the growth and shrink rules are fixed here along with the results. The threaded
 * tests run writers against a pass or a consumer and then check totals or the order per producer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "base/list.h"

namespace {

// ---------------------------------------------------------------- List

TEST(List, GrowsInStepsOf64Elements) {
    List list;
    list_create(&list, 4);
    // Creating a list allocates nothing; the first add does. The field allocated counts bytes, not
    // elements: 64 ints are 256.
    EXPECT_EQ(list.data, nullptr);
    EXPECT_EQ(list.allocated, 0);
    for (int i = 0; i < 64; i++) list_add(&list, &i);
    EXPECT_EQ(list.allocated, 64 * 4);
    int value = 64;
    // The 65th add has to grow the list first. The address it returns must lie in the block after
    // growth, and a later growth may move the elements again.
    int* stored = static_cast<int*>(list_add(&list, &value));
    EXPECT_EQ(list.allocated, 128 * 4);
    EXPECT_EQ(*stored, 64);
    EXPECT_EQ(list_size(&list), 65);
    for (int i = 0; i < 65; i++) EXPECT_EQ(*list_at<int>(&list, i), i);
    list_free(&list);
}

TEST(List, ClearKeepsRoomForExactly64) {
    List list;
    list_create(&list, 8);
    for (int64_t i = 0; i < 1000; i++) list_add(&list, &i);
    // 1000 elements need room for 1024, or 8192 bytes. Clearing cuts that to 512 bytes, so a list
    // that was once large does not hold on to its peak.
    list_clear(&list);
    EXPECT_EQ(list_size(&list), 0);
    EXPECT_EQ(list.allocated, 64 * 8);
    int64_t v = 7;
    list_add(&list, &v);
    EXPECT_EQ(*list_at<int64_t>(&list, 0), 7);
    list_free(&list);
}

// ---------------------------------------------------------------- LockedList

TEST(LockedList, RemovalDuringPassVisitsEveryRecordOnce) {
    LockedList list;
    // Success is 1 here, and capacity counts records, unlike the byte count in List.
    ASSERT_EQ(locked_list_create(&list, sizeof(int), 2), 1);
    for (int v : {10, 11, 12}) locked_list_add(&list, &v);
    EXPECT_EQ(list.capacity, 4u);  // doubled when the third record arrived

    std::vector<int> visited;
    // A callback that returns true has its record removed during the pass. Whatever closes the gap
    // must be neither skipped nor seen twice. The order of visits is left open, so the checks
    // count values.
    locked_list_iterate<int>(&list, [&](int* r) {
        visited.push_back(*r);
        return *r == 10 || *r == 11;
    });
    EXPECT_EQ(visited.size(), 3u);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), 10), 1);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), 11), 1);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), 12), 1);
    ASSERT_EQ(list.count, 1u);
    // The remaining records are packed from slot 0 without holes.
    EXPECT_EQ(reinterpret_cast<int*>(list.data)[0], 12);

    locked_list_iterate(&list, [](void*) { return true; });
    EXPECT_EQ(list.count, 0u);
    locked_list_free(&list);
}

TEST(LockedListThreads, ConcurrentAddsAndPassesLoseNothing) {
    LockedList list;
    ASSERT_EQ(locked_list_create(&list, sizeof(int), 4), 1);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; t++)
        writers.emplace_back([&] {
            for (int i = 0; i < 500; i++) locked_list_add(&list, &i);
        });
    // Changed in callbacks of passes started by this thread, while the writers only add, so a
    // plain int is enough.
    int removed = 0;
    for (int pass = 0; pass < 50; pass++)
        locked_list_iterate<int>(&list, [&](int* r) {
            if (*r % 2) {
                removed++;
                return true;
            }
            return false;
        });
    // Odd numbers added after the last of the 50 passes are still in the list. The pass below, run
    // once the writers are done, collects them; without it the totals would depend on timing.
    for (auto& w : writers) w.join();
    locked_list_iterate<int>(&list, [&](int* r) {
        if (*r % 2) {
            removed++;
            return true;
        }
        return false;
    });
    // Of the numbers 0 to 499 from each writer, 250 are odd and get removed, and 250 are even and
    // stay.
    EXPECT_EQ(removed, 4 * 250);
    EXPECT_EQ(list.count, 4u * 250);
    locked_list_free(&list);
}

// ---------------------------------------------------------------- BlockingQueue

std::vector<int> drain(BlockingQueue* q) {
    std::vector<int> out;
    // Testing the count and then taking works because no other thread uses the queue at that time;
    // a take from an empty queue would wait.
    while (blocking_queue_count(q) > 0) {
        int v;
        blocking_queue_take(q, &v);
        out.push_back(v);
    }
    return out;
}

TEST(BlockingQueue, GrowthOfAWrappedRingKeepsOrder) {
    BlockingQueue q;
    ASSERT_EQ(blocking_queue_create(&q, sizeof(int), 16), 1);
    int next = 0, first = 0;
    // The comma keeps both steps in the loop body. The value is copied by the put, so next can
    // change straight after it.
    for (int i = 0; i < 5; i++) blocking_queue_put(&q, &next), next++;
    for (int i = 0; i < 5; i++) {
        int v;
        blocking_queue_take(&q, &v);
        EXPECT_EQ(v, first++);
    }
    while (q.count < 16) blocking_queue_put(&q, &next), next++;
    // Five taken and 21 put bring both indices to 5, as 21 % 16 = 5. Equal indices mean full here
    // and empty elsewhere, and count tells the two apart.
    ASSERT_EQ(q.read_index, 5u);
    ASSERT_EQ(q.write_index, 5u);

    blocking_queue_put(&q, &next), next++;
    EXPECT_EQ(q.capacity, 32u);
    // The part from the read index to the old end moves up by 16, from slots 5..15 to 21..31. The
    // wrapped part stays in 0..4, so the new item goes to slot 5 and the write index becomes 6.
    EXPECT_EQ(q.read_index, 21u);
    EXPECT_EQ(q.write_index, 6u);
    const int* slots = reinterpret_cast<const int*>(q.data);
    for (int s = 21; s < 32; s++) EXPECT_EQ(slots[s], first + (s - 21));  // old slots 5..15

    std::vector<int> out = drain(&q);
    ASSERT_EQ(out.size(), 17u);
    for (size_t i = 0; i < out.size(); i++) EXPECT_EQ(out[i], first + static_cast<int>(i));
    blocking_queue_free(&q);
}

TEST(BlockingQueue, ClearDropsWrappedItemsAndKeepsWorking) {
    BlockingQueue q;
    ASSERT_EQ(blocking_queue_create(&q, sizeof(int), 4), 1);
    int v = 0;
    for (int i = 0; i < 3; i++) blocking_queue_put(&q, &i);
    blocking_queue_take(&q, &v);
    // Two items are left, so the third put here makes five, one more than the capacity of 4, and
    // the ring has to grow as well as wrap.
    for (int i = 3; i < 6; i++) blocking_queue_put(&q, &i);  // wraps past the end
    blocking_queue_clear(&q);
    EXPECT_EQ(blocking_queue_count(&q), 0u);
    int a = 7, b = 8;
    blocking_queue_put(&q, &a);
    blocking_queue_put(&q, &b);
    EXPECT_EQ(drain(&q), (std::vector<int>{7, 8}));
    // The room gained above is given back by now, down to the capacity asked for at creation.
    EXPECT_EQ(q.capacity, 4u);
    blocking_queue_free(&q);
}

TEST(BlockingQueue, ShrinksToItsInitialCapacityButNotBelow) {
    BlockingQueue q;
    ASSERT_EQ(blocking_queue_create(&q, sizeof(int), 1024), 1);
    for (int i = 0; i < 1025; i++) blocking_queue_put(&q, &i);
    ASSERT_EQ(q.capacity, 2048u);
    int v, expected = 0;
    // With 513 items left the ring is still above a quarter of 2048, so it must not shrink yet.
    while (q.count > 513) {
        blocking_queue_take(&q, &v);
        EXPECT_EQ(v, expected++);
    }
    EXPECT_EQ(q.capacity, 2048u);
    blocking_queue_take(&q, &v);  // leaves 512: a quarter of 2048
    EXPECT_EQ(v, expected++);
    EXPECT_EQ(q.capacity, 1024u);
    std::vector<int> rest = drain(&q);
    // Draining passes a quarter of 1024 as well, but the initial capacity is the lower bound.
    EXPECT_EQ(q.capacity, 1024u);
    ASSERT_EQ(rest.size(), 512u);
    for (int r : rest) EXPECT_EQ(r, expected++);
    blocking_queue_free(&q);

    ASSERT_EQ(blocking_queue_create(&q, sizeof(int), 16), 1);
    for (int i = 0; i < 3; i++) blocking_queue_put(&q, &i);
    drain(&q);
    EXPECT_EQ(q.capacity, 16u);
    blocking_queue_free(&q);
}

// Shrinking must keep order whatever the ring's layout: contiguous beyond the
// new end, wrapped around, and contiguous within the lower half.
TEST(BlockingQueue, ShrinkKeepsOrderForEveryRingLayout) {
    for (unsigned offset = 0; offset < 64; offset += 3) {
        BlockingQueue q;
        ASSERT_EQ(blocking_queue_create(&q, sizeof(int), 16), 1);
        int next = 0, expected = 0, v;
        // Rotate the ring so the data starts at `offset` once grown to 64.
        for (int i = 0; i < 40; i++) blocking_queue_put(&q, &next), next++;
        ASSERT_EQ(q.capacity, 64u);
        // Each turn takes one item and puts one, so the count stays at 40 while both ring
        // positions move on. An offset of 30 gives 30 % 24 = 6 turns.
        for (unsigned i = 0; i < offset % 24; i++) {
            blocking_queue_take(&q, &v);
            ASSERT_EQ(v, expected++);
            blocking_queue_put(&q, &next), next++;
        }
        while (blocking_queue_count(&q) > 0) {
            blocking_queue_take(&q, &v);
            ASSERT_EQ(v, expected++) << "offset " << offset << " capacity " << q.capacity;
            // Both steps depend on the condition. Refilling after each multiple of 7 keeps the
            // write position moving while the ring shrinks from 64 to 32 and then 16.
            if (v % 7 == 0 && next < 200) blocking_queue_put(&q, &next), next++;
        }
        EXPECT_EQ(expected, next);
        EXPECT_EQ(q.capacity, 16u);
        blocking_queue_free(&q);
    }
}

TEST(BlockingQueue, RejectsZeroCapacity) {
    BlockingQueue q;
    EXPECT_EQ(blocking_queue_create(&q, sizeof(int), 0), 0);
    // q was not initialised, so create has to set data to null itself when it refuses.
    EXPECT_EQ(q.data, nullptr);
}

TEST(BlockingQueueThreads, ProducersAndConsumerExchangeEveryItemInOrder) {
    BlockingQueue q;
    ASSERT_EQ(blocking_queue_create(&q, sizeof(int), 16), 1);
    constexpr int per_producer = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; p++)
        producers.emplace_back([&, p] {
            for (int i = 0; i < per_producer; i++) {
                // The producer goes above bit 24 and the sequence number below: producer 2, item 5
                // is 0x02000005. This holds while per_producer stays under 2^24.
                int item = p << 24 | i;
                blocking_queue_put(&q, &item);
            }
        });
    int last[3] = {-1, -1, -1};
    for (int n = 0; n < 3 * per_producer; n++) {
        int item;
        // Waits for an item when the queue is empty. The loop takes exactly as many as the
        // producers put, so it ends without a stop signal.
        blocking_queue_take(&q, &item);
        int p = item >> 24, i = item & 0xFFFFFF;
        ASSERT_EQ(i, last[p] + 1);  // per-producer order survives growth and shrinking
        last[p] = i;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(blocking_queue_count(&q), 0u);
    blocking_queue_free(&q);
}

// ---------------------------------------------------------------- hashes

TEST(Hash, BytesAndIntFollowTheirFormulas) {
    // With no input the start value comes back; each byte then multiplies by 33 and is XORed in.
    EXPECT_EQ(hash_bytes("", 0), 5381u);
    uint8_t one = 'a';
    EXPECT_EQ(hash_bytes(&one, 1), (5381u * 33u) ^ 'a');
    uint8_t high = 0x80;  // enters as -128, sign-extended
    EXPECT_EQ(hash_bytes(&high, 1), (5381u * 33u) ^ 0xFFFFFF80u);
    uint8_t two[2] = {0xFF, 0x01};
    EXPECT_EQ(hash_bytes(two, 2), (((5381u * 33u) ^ 0xFFFFFFFFu) * 33u) ^ 1u);

    auto reference = [](uint32_t x) {
        x = ((x >> 16) ^ x) * 0x45D9F3Bu;
        x = ((x >> 16) ^ x) * 0x45D9F3Bu;
        return (x >> 16) ^ x;
    };
    for (uint32_t key : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) EXPECT_EQ(hash_int(&key, 4), reference(key));
    uint32_t zero = 0;
    EXPECT_EQ(hash_int(&zero, 4), 0u);

    uint32_t a = 5, b = 5, c = 6;
    // Both comparisons return 0 for equal, as memcmp does, so they cannot be used as a plain truth
    // value.
    EXPECT_EQ(equal_int(&a, &b, 4), 0);
    EXPECT_NE(equal_int(&a, &c, 4), 0);
    EXPECT_EQ(equal_bytes("abc", "abc", 3), 0);
    EXPECT_NE(equal_bytes("abc", "abd", 3), 0);
}

// ---------------------------------------------------------------- HashMap

HashMap int_map(unsigned buckets) {
    HashMap map;
    // Returns 0 on success, where the list and queue above return 1. Sizes and functions are set
    // afterwards and must be in place before the first put.
    EXPECT_EQ(hashmap_create(&map, buckets), 0);
    map.key_size = 4;
    map.value_size = 8;
    map.hash = hash_int;
    map.equal = equal_int;
    return map;
}

TEST(HashMap, PutGetOverwriteRemove) {
    HashMap map = int_map(16);
    for (int32_t k = 0; k < 100; k++) {
        int64_t v = k * 10;
        EXPECT_EQ(hashmap_put(&map, &k, &v), 0);
    }
    EXPECT_EQ(map.count, 100u);
    int32_t k = 42;
    int64_t v = -1;
    // A put returns 1 when it replaces a value and 0 when it adds a key. Removing returns 0
    // whether or not the key was there, so count and get have to show the difference.
    EXPECT_EQ(hashmap_put(&map, &k, &v), 1);
    EXPECT_EQ(*static_cast<int64_t*>(hashmap_get(&map, &k)), -1);
    int32_t missing = 1000;
    EXPECT_EQ(hashmap_get(&map, &missing), nullptr);
    EXPECT_EQ(hashmap_remove(&map, &missing), 0);
    EXPECT_EQ(hashmap_remove(&map, &k), 0);
    EXPECT_EQ(hashmap_get(&map, &k), nullptr);
    EXPECT_EQ(map.count, 99u);
    unsigned seen = 0;
    // Key 42, whose value was changed to -1, is gone by now; otherwise it would break the rule of
    // value = key * 10.
    hashmap_for_each(&map, [&](void* key, void* value) {
        EXPECT_EQ(*static_cast<int64_t*>(value), *static_cast<int32_t*>(key) * 10);
        seen++;
    });
    EXPECT_EQ(seen, 99u);
    hashmap_free(&map);
}

TEST(HashMap, GrowsWhenFullEvenForAnExistingKey) {
    HashMap map = int_map(16);
    int64_t v = 1;
    for (int32_t k = 0; k < 16; k++) hashmap_put(&map, &k, &v);
    EXPECT_EQ(map.bucket_count, 16u);
    int32_t existing = 3;
    // Sixteen entries in 16 buckets are still accepted. The next put finds the map full and
    // doubles it before it looks whether the key exists.
    EXPECT_EQ(hashmap_put(&map, &existing, &v), 1);
    EXPECT_EQ(map.bucket_count, 32u);
    EXPECT_EQ(map.threshold, 160u);
    for (int32_t k = 0; k < 16; k++) EXPECT_NE(hashmap_get(&map, &k), nullptr) << k;
    hashmap_free(&map);
}

TEST(HashMap, EmptiedMapShrinksTo8Buckets) {
    for (unsigned buckets : {64u, 8u, 4u}) {
        HashMap map = int_map(buckets);
        int64_t v = 0;
        for (int32_t k = 0; k < 3; k++) hashmap_put(&map, &k, &v);
        for (int32_t k = 0; k < 3; k++) EXPECT_EQ(hashmap_remove(&map, &k), 0);
        EXPECT_EQ(map.count, 0u);
        // The map shrinks to 8 buckets and no further, and one created with 4 is not raised to 8.
        EXPECT_EQ(map.bucket_count, buckets < 8 ? buckets : 8u) << buckets;
        hashmap_free(&map);
    }
}

TEST(HashMap, ByteKeysCollideOnlyWhenEqual) {
    HashMap map;
    ASSERT_EQ(hashmap_create(&map, 8), 0);
    map.key_size = 8;
    map.value_size = 4;
    map.hash = hash_bytes;
    map.equal = equal_bytes;
    // Two int32_t leave no padding, so equal keys have equal bytes. Padding would bring undefined
    // bytes into the hash and the comparison.
    struct Key {
        int32_t type, size;
    };
    for (int32_t t = 0; t < 3; t++)
        for (int32_t s = 0; s < 40; s++) {
            Key key{t, s};
            int32_t v = t * 100 + s;
            ASSERT_EQ(hashmap_put(&map, &key, &v), 0);
        }
    // 3 * 40 = 120 entries double the 8 buckets four times, to 128.
    EXPECT_EQ(map.bucket_count, 128u);
    Key key{2, 17};
    ASSERT_NE(hashmap_get(&map, &key), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(hashmap_get(&map, &key)), 217);
    hashmap_free(&map);
}

}  // namespace
