#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <thread>
#include <vector>

#include "base/hashmap.h"
#include "base/list.h"
#include "base/locked_list.h"
#include "base/queue.h"

TEST(ListTest, GrowsBy64ElementsAtATime) {
    list<int> l;
    list_create(l);
    // A created list has no capacity yet; the first add brings room for 64 elements.
    EXPECT_EQ(l.capacity, 0u);
    for (int i = 0; i < 64; i++)
        list_add(l, i);
    EXPECT_EQ(l.capacity, 64 * sizeof(int));
    // The 65th element does not fit into 64 slots, so this add has to grow the storage. The loop
    // below then proves that the earlier elements survived the growth.
    int* stored = list_add(l, 64);
    EXPECT_EQ(*stored, 64);
    EXPECT_EQ(l.count, 65u);
    EXPECT_EQ(l.capacity, 128 * sizeof(int));
    for (int i = 0; i < 65; i++)
        EXPECT_EQ(l[i], i);
}

// A config.ini of tens of millions of lines makes the byte capacity pass 4 GiB; growth must
// then either give room for one more element or refuse, never a smaller block.
TEST(ListTest, GrowthNeverWrapsAndRefusesWhatCannotBeCounted) {
    constexpr size_t entry = 96;  // the size of one config entry
    constexpr size_t full = size_t{64} * 699050;  // elements that still fit below 4 GiB
    const struct {
        size_t capacity, element_size;
        uint32_t count;
        size_t expected;  // 0: refused
    } cases[] = {
        {0, 4, 0, 256},
        {256, 4, 64, 512},
        {full * entry, entry, static_cast<uint32_t>(full), (full + 64) * entry},
        {0, SIZE_MAX / 64 + 1, 0, 0},
        {SIZE_MAX - 10, 1, 5, 0},
        {size_t{UINT32_MAX} * 2, 2, UINT32_MAX, 0},
    };
    for (const auto& c : cases) {
        const size_t grown = list_grown_capacity(c.capacity, c.element_size, c.count);
        EXPECT_EQ(grown, c.expected) << c.capacity << " " << c.element_size << " " << c.count;
        if (grown) {
            EXPECT_GE(grown, (size_t{c.count} + 1) * c.element_size);
        }
    }
}

TEST(LockedListTest, DoublingRefusesACapacityThatWouldWrap) {
    const struct {
        uint32_t capacity;
        size_t element_size;
        uint32_t expected;  // 0: refused
    } cases[] = {
        {0, 8, 1},
        {256, 8, 512},
        {UINT32_MAX / 2, 1, UINT32_MAX - 1},
        {UINT32_MAX / 2 + 1, 1, 0},
        {1u << 20, SIZE_MAX / 1024, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locked_list_grown_capacity(c.capacity, c.element_size), c.expected) << c.capacity;
}

TEST(QueueTest, DoublingRefusesACapacityThatWouldWrap) {
    const struct {
        uint32_t capacity, expected;  // 0: refused
    } cases[] = {{0, 1}, {1, 2}, {1024, 2048}, {UINT32_MAX / 2, UINT32_MAX - 1}, {UINT32_MAX / 2 + 1, 0}, {UINT32_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(queue_grown_capacity(c.capacity), c.expected) << c.capacity;
}

TEST(ListTest, ClearKeepsStorageForExactly64) {
    list<double> l;
    list_create(l);
    for (int i = 0; i < 200; i++)
        list_add(l, 1.0 * i);
    // 200 elements need far more than 64 slots, so the capacity checked below shows that clearing
    // also gives storage back instead of only resetting the count.
    list_clear(l);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.capacity, 64 * sizeof(double));
    // Creating an existing list clears it instead.
    list_add(l, 1.0);
    list_create(l);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.capacity, 64 * sizeof(double));
}

TEST(LockedListTest, DoublesAndRemovalMovesTheLastIntoTheHole) {
    locked_list<int> l;
    locked_list_init(l, 2);
    // The caller takes the mutex itself and holds it across the adds, the sweeps and the direct
    // reads of data.
    std::lock_guard lock(l.mutex);
    for (int i = 0; i < 5; i++)
        locked_list_add(l, i);
    // Capacity goes from 2 to 4 at the third element and to 8 at the fifth.
    EXPECT_EQ(l.capacity, 8u);
    // Remove 1: the last (4) moves into slot 1 and is not visited again in this pass.
    std::vector<int> visited;
    // Returning true removes the element. 4 stays in the list but is missing from visited, so a
    // callback must not count on seeing every element in one pass.
    locked_list_sweep(l, [&](int& v) {
        visited.push_back(v);
        return v == 1;
    });
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(l.count, 4u);
    EXPECT_EQ((std::vector<int>(l.data, l.data + l.count)), (std::vector<int>{0, 4, 2, 3}));
    // A pass that removes everything skips each element moved into a hole: of 0 4 2 3 it
    // removes 0 (3 moves in and is skipped), then 4 (2 moves in and is skipped).
    locked_list_sweep(l, [](int&) { return true; });
    EXPECT_EQ((std::vector<int>(l.data, l.data + l.count)), (std::vector<int>{3, 2}));
}

TEST(QueueTest, WrappedRunKeepsOrderWhenGrowing) {
    queue<int> q;
    queue_init(q, 4);
    int out;
    for (int i = 0; i < 4; i++)
        queue_push(q, i);
    // Two pops free slots 0 and 1, which the next two pushes reuse. The storage then reads 4 5 2
    // 3, with the oldest element in slot 2.
    queue_pop(q, out);
    queue_pop(q, out);
    queue_push(q, 4);
    queue_push(q, 5);  // full again, and the run wraps: head 2, tail 2
    EXPECT_EQ(q.capacity, 4u);
    // Growing has to put the wrapped run back in order: copying the slots as they lie would hand
    // out 4 and 5 in the wrong place.
    queue_push(q, 6);  // grows to 8
    EXPECT_EQ(q.capacity, 8u);
    std::vector<int> got;
    for (int i = 0; i < 5; i++) {
        queue_pop(q, out);
        got.push_back(out);
    }
    EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(QueueTest, ShrinksWhenThreeQuartersEmptyButNotBelowInitialCapacity) {
    queue<int> q;
    queue_init(q, 2);
    for (int i = 0; i < 16; i++)
        queue_push(q, i);
    EXPECT_EQ(q.capacity, 16u);
    int out;
    std::vector<int> got;
    for (int i = 0; i < 16; i++) {
        queue_pop(q, out);
        got.push_back(out);
        // Checked after every pop, because a shrink could go below the initial capacity of 2 or
        // leave less room than the stored elements need.
        EXPECT_GE(q.capacity, 2u);
        EXPECT_LE(q.count, q.capacity);
    }
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(got[i], i);
    EXPECT_EQ(q.capacity, 2u);
}

TEST(QueueTest, ShrinkKeepsAWrappedRunInOrder) {
    queue<int> q;
    queue_init(q, 2);
    // Fill to 16, drain most, then wrap the run around the end before it shrinks.
    for (int i = 0; i < 16; i++)
        queue_push(q, i);
    int out;
    // The counter runs on through both pop loops, so a lost, repeated or swapped value shows at
    // the pop where it happens.
    int next = 0;
    // Leaves 5 elements of 16, which is still more than a quarter.
    for (int i = 0; i < 11; i++) {
        queue_pop(q, out);
        EXPECT_EQ(out, next++);
    }
    for (int i = 16; i < 20; i++)
        queue_push(q, i);  // tail wraps past the end
    while (q.count) {
        queue_pop(q, out);
        EXPECT_EQ(out, next++);
    }
    EXPECT_EQ(next, 20);
}

TEST(QueueThreadTest, PopBlocksUntilAnotherThreadPushes) {
    queue<int> q;
    queue_init(q, 4);
    // Atomic because this thread reads it while the consumer may be writing it. The plain int
    // value is read only after join, which orders the two accesses.
    std::atomic<bool> popped{false};
    int value = 0;
    std::thread consumer([&] {
        queue_pop(q, value);
        popped = true;
    });
    // Gives the consumer time to reach its pop. A slow start cannot fail the test, since popped is
    // then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(popped.load());
    queue_push(q, 42);
    consumer.join();
    EXPECT_TRUE(popped.load());
    EXPECT_EQ(value, 42);
}

TEST(QueueThreadTest, ManyProducersAndConsumersLoseNothing) {
    queue<int> q;
    queue_init(q, 8);
    // Three producers push as many values as three consumers pop, so no consumer is left waiting
    // and every join returns.
    constexpr int per_producer = 2000;
    std::vector<std::thread> threads;
    std::atomic<long> sum{0};
    // p is captured by value because the loop changes it while the threads run. Producer p pushes
    // p * 2000 up to p * 2000 + 1999, so the values 0 to 5999 occur once each and add up to
    // 17997000.
    for (int p = 0; p < 3; p++)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; i++)
                queue_push(q, p * per_producer + i);
        });
    for (int c = 0; c < 3; c++)
        threads.emplace_back([&] {
            for (int i = 0; i < per_producer; i++) {
                int v;
                queue_pop(q, v);
                sum += v;
            }
        });
    for (auto& t : threads)
        t.join();
    long n = 3 * per_producer;
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
    EXPECT_EQ(queue_count(q), 0u);
}

TEST(HashmapTest, PutReplacesGetFindsRemoveShrinks) {
    hashmap<int, int> map;
    ASSERT_TRUE(hashmap_init(map, 8));
    for (int i = 0; i < 64; i++)
        hashmap_put(map, i, i * 10);
    EXPECT_EQ(map.count, 64u);
    // As many entries as buckets is still allowed; growth waits for the next new key.
    EXPECT_EQ(map.bucket_count, 64u);
    hashmap_put(map, 5, 555);
    EXPECT_EQ(map.count, 64u);
    EXPECT_EQ(*hashmap_get(map, 5), 555);
    hashmap_put(map, 64, 640);  // count reached bucket_count: doubles first
    EXPECT_EQ(map.bucket_count, 128u);
    EXPECT_EQ(hashmap_get(map, 1000), nullptr);
    for (int i = 0; i <= 64; i++) {
        ASSERT_NE(hashmap_get(map, i), nullptr) << i;
        EXPECT_TRUE(hashmap_remove(map, i));
    }
    EXPECT_EQ(map.count, 0u);
    EXPECT_EQ(map.bucket_count, 8u);
    EXPECT_FALSE(hashmap_remove(map, 3));
}

TEST(HashmapTest, RemovingTheLastEntryOf64BucketsShrinksTo8) {
    hashmap<int, char> map;
    hashmap_init(map, 64);
    hashmap_put(map, 7, 'x');
    EXPECT_EQ(map.bucket_count, 64u);
    // One removal goes from 64 buckets straight to 8, not just down by half.
    hashmap_remove(map, 7);
    EXPECT_EQ(map.bucket_count, 8u);
}

TEST(HashmapTest, HashFunctions) {
    // 5381 * 33 ^ 'a' for a one-byte key; bytes are taken as signed.
    unsigned char a = 'a';
    EXPECT_EQ(hashmap_hash_bytes(&a, 1), (5381u * 33u) ^ 97u);
    // 0x80 as a signed byte is -128, which widens to 0xFFFFFF80; an unsigned byte would give 0x80
    // and another hash.
    unsigned char high = 0x80;
    EXPECT_EQ(hashmap_hash_bytes(&high, 1), (5381u * 33u) ^ 0xFFFFFF80u);
    uint32_t key = 1;
    uint32_t x = ((1u >> 16) ^ 1u) * 0x45D9F3Bu;
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = (x >> 16) ^ x;
    EXPECT_EQ(hashmap_hash_int(&key, 4), x);

    hashmap<uint32_t, int> ints;
    hashmap_init(ints, 8);
    // Chosen before the first put, so that every entry is stored and looked up with the same hash.
    hashmap_use_int_hash(ints);
    for (uint32_t i = 0; i < 100; i++)
        hashmap_put(ints, i * 7919u, static_cast<int>(i));
    for (uint32_t i = 0; i < 100; i++)
        EXPECT_EQ(*hashmap_get(ints, i * 7919u), static_cast<int>(i));
}

TEST(HashmapTest, IterateFreesChosenEntries) {
    hashmap<int, int> map;
    hashmap_init(map, 8);
    for (int i = 0; i < 20; i++)
        hashmap_put(map, i, i);
    // Returning true removes the entry during the walk, which leaves the ten odd keys.
    hashmap_iterate(map, [](const int& k, int&) { return k % 2 == 0; });
    EXPECT_EQ(map.count, 10u);
    EXPECT_EQ(hashmap_get(map, 4), nullptr);
    EXPECT_NE(hashmap_get(map, 5), nullptr);
    hashmap_clear(map);
    EXPECT_EQ(map.count, 0u);
    EXPECT_EQ(map.bucket_count, 8u);
}

TEST(QueueTest, DrainTakesWhatIsStoredWithoutBlocking) {
    queue<int> q;
    queue_init(q, 4);
    std::vector<int> got;
    // An empty queue gives 0 at once, where queue_pop would wait.
    EXPECT_EQ(queue_drain(q, [&](int v) { got.push_back(v); }), 0u);
    for (int i = 0; i < 6; i++)
        queue_push(q, i);
    EXPECT_EQ(queue_drain(q, [&](int v) { got.push_back(v); }), 6u);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(queue_count(q), 0u);
}
