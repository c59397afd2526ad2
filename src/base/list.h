// Containers shared by every module: the growable List, the mutex-protected
// LockedList, the blocking first-in-first-out BlockingQueue and the chained
// HashMap, plus the hash and key-equality functions the maps use.
//
// Their growth and shrink rules are fixed and relied on (List grows in steps of
// 64 elements; LockedList and BlockingQueue double when full; BlockingQueue
// halves when a quarter full but never below its initial capacity; HashMap
// doubles when full and shrinks to 8 buckets when emptied).
//
// Threads: List and HashMap have no lock; their users provide one where they
// are shared. LockedList and BlockingQueue carry their own lock and may be used
// from any thread. Readers that only look at a LockedList lock `lock` and walk
// data[0..count) themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// ---------------------------------------------------------------- List

struct List {
    uint8_t* data;     // element storage, null while nothing was ever added
    int count;         // elements stored
    int element_size;  // bytes per element
    int allocated;     // bytes allocated for data
};

void list_create(List* list, int element_size);
// Appends a copy of the element and returns the stored copy. Growth failure is
// fatal (allocation-failure convention of base/log.h).
void* list_add(List* list, const void* element);
// Element i; callers pass only indexes below the count.
void* list_get(List* list, int i);
int list_size(const List* list);
// Resizes the storage to exactly 64 elements (keeps the old storage if that
// fails) and empties the list.
void list_clear(List* list);
// Releases the storage; the list is left empty and may be reused.
void list_free(List* list);

template <typename T>
T* list_at(List* list, int i) {
    return static_cast<T*>(list_get(list, i));
}

// ---------------------------------------------------------------- LockedList

struct LockedList {
    uint8_t* data;
    unsigned count;
    unsigned capacity;     // records that fit in data
    unsigned record_size;  // bytes per record
    std::mutex lock;       // held by every reader and writer
};

// Returns 1, or 0 if the storage could not be allocated (the list is then
// empty with capacity 0 and grows on the first add).
int locked_list_create(LockedList* list, unsigned record_size, unsigned initial_capacity);
// Under the lock, appends a copy of the record. Returns 1, or 0 (with an error
// logged) if the storage could not grow; the record is then dropped.
int locked_list_add(LockedList* list, const void* record);
void locked_list_free(LockedList* list);

// Removes record k while the caller holds the lock: the last record moves into
// slot k. Used by locked_list_iterate.
void locked_list_remove_locked(LockedList* list, unsigned k);

// Under the lock, calls visit(record) for each record (void* or a typed
// pointer); a record for which visit returns true is removed. Each record is
// visited exactly once per pass, also when records are removed.
template <typename Record = void, typename Visit>
void locked_list_iterate(LockedList* list, Visit&& visit) {
    std::lock_guard<std::mutex> guard(list->lock);
    unsigned k = 0;
    while (k < list->count) {
        void* record = list->data + static_cast<size_t>(k) * list->record_size;
        if (visit(static_cast<Record*>(record))) {
            locked_list_remove_locked(list, k);  // slot k now holds the former last record
        } else {
            k++;
        }
    }
}

// ---------------------------------------------------------------- BlockingQueue

struct BlockingQueue {
    unsigned item_size;
    unsigned min_capacity;  // the capacity given at creation
    unsigned capacity;      // items that fit in the ring
    unsigned count;
    unsigned write_index;   // slot that the next put fills
    unsigned read_index;    // slot that the next take empties
    uint8_t* data;          // capacity x item_size bytes
    std::mutex lock;
    std::condition_variable signal;  // notified after every put and take
};

// Returns 1, or 0 if the storage cannot be allocated or the capacity or item
// size is 0 (nothing is left allocated).
int blocking_queue_create(BlockingQueue* queue, unsigned item_size, unsigned capacity);
// Copies the item in; never waits except for the lock. Returns 1, or 0 (with an
// error logged) if the ring was full and could not grow; the item is dropped.
int blocking_queue_put(BlockingQueue* queue, const void* item);
// Waits while the queue is empty, then moves the oldest item to out.
void blocking_queue_take(BlockingQueue* queue, void* out);
// Count read under the lock.
unsigned blocking_queue_count(BlockingQueue* queue);
// Drops every waiting item under the lock; the storage is kept.
void blocking_queue_clear(BlockingQueue* queue);
void blocking_queue_free(BlockingQueue* queue);

// ---------------------------------------------------------------- HashMap

typedef uint32_t (*HashFunction)(const void* key, unsigned key_size);
// Returns 0 when the keys are equal.
typedef int (*EqualFunction)(const void* a, const void* b, unsigned key_size);

struct HashMapNode {
    HashMapNode* next;
    void* key;    // own copy, key_size bytes
    void* value;  // own copy, value_size bytes
};

struct HashMap {
    unsigned count;
    unsigned threshold;  // 5 x bucket_count, informational
    unsigned bucket_count;
    unsigned key_size;
    unsigned value_size;
    EqualFunction equal;
    HashFunction hash;
    HashMapNode** buckets;  // one chain per bucket; callers may walk them
};

uint32_t hash_bytes(const void* key, unsigned key_size);
uint32_t hash_int(const void* key, unsigned key_size);
int equal_bytes(const void* a, const void* b, unsigned key_size);
int equal_int(const void* a, const void* b, unsigned key_size);

// Allocates the zeroed bucket array and sets count 0. Returns 0, or -1 if the
// allocation failed or bucket_count is 0. The caller then sets key_size,
// value_size, hash and equal.
int hashmap_create(HashMap* map, unsigned bucket_count);
// Returns 1 if the key was present and its value overwritten, 0 if an entry
// was added, -1 if memory ran out (the map is unchanged). A full map (count
// equal to bucket_count) first grows to twice the bucket count.
int hashmap_put(HashMap* map, const void* key, const void* value);
// The stored value, or null. Valid until the entry is removed or the map resized.
void* hashmap_get(HashMap* map, const void* key);
// Returns 0 (also for an absent key), or -1 if shrinking the emptied map failed.
int hashmap_remove(HashMap* map, const void* key);
// Rehashes into bucket_count buckets; a request below 8 means 8, and does
// nothing when the map has at most 8 buckets already. Returns 0 or -1.
int hashmap_resize(HashMap* map, unsigned bucket_count);
// Releases every entry and the bucket array.
void hashmap_free(HashMap* map);

// Calls visit(key, value) for every entry, bucket by bucket. visit must not
// add or remove entries.
template <typename Visit>
void hashmap_for_each(HashMap* map, Visit&& visit) {
    for (unsigned b = 0; b < map->bucket_count; b++) {
        for (HashMapNode* node = map->buckets[b]; node; node = node->next) visit(node->key, node->value);
    }
}
