/*
 * Implements containers that store elements as raw bytes: a growable array, a variant with a
 * mutex, a blocking ring queue and a chained hash map, plus hash and equality functions that fit
 * the map. Elements go in by memcpy, so they must be trivially copyable, and memory they point to
 * stays the caller's to release. In the queue, put and take meet under one mutex and a condition
 * variable, and resize the ring as it fills and drains. List and HashMap take no lock here.
 * hashmap_create sets neither the sizes nor the functions, so these must be in place before the
 * first put.
 */
#include "base/list.h"

#include <cstdlib>
#include <cstring>

#include "base/log.h"

// ---------------------------------------------------------------- List

void list_create(List* list, int element_size) {
    list->data = nullptr;
    list->count = 0;
    list->element_size = element_size;
    list->allocated = 0;
}

void* list_add(List* list, const void* element) {
    size_t needed = static_cast<size_t>(list->element_size) * (static_cast<size_t>(list->count) + 1);
    // `allocated` counts bytes, not elements, and grows by 64 elements at a time: with 12-byte
    // elements it goes from 0 to 768, and the 65th add makes it 1536. Growth may move the block,
    // so pointers from earlier list_add or list_get calls don't survive an add, and `element` must
    // not point into the list itself.
    if (static_cast<size_t>(list->allocated) < needed) {
        int grown = list->allocated + 64 * list->element_size;
        void* data = realloc(list->data, static_cast<size_t>(grown));
        if (!data) check_alloc_failed("list_add", __LINE__);
        list->data = static_cast<uint8_t*>(data);
        list->allocated = grown;
    }
    uint8_t* slot = list->data + static_cast<size_t>(list->count) * list->element_size;
    memcpy(slot, element, static_cast<size_t>(list->element_size));
    list->count++;
    return slot;
}

// The index isn't checked; it must lie in 0..count-1.
void* list_get(List* list, int i) { return list->data + static_cast<size_t>(i) * list->element_size; }

int list_size(const List* list) { return list->count; }

// Goes back to room for 64 elements, so a list that once grew large gives memory back and a refill
// starts with space. If realloc fails, the old block and its `allocated` still match and stay in
// use.
void list_clear(List* list) {
    size_t size = 64 * static_cast<size_t>(list->element_size);
    void* data = realloc(list->data, size);
    if (data) {
        list->data = static_cast<uint8_t*>(data);
        list->allocated = static_cast<int>(size);
    }
    list->count = 0;
}

// element_size is kept, so the list can be filled again without list_create.
void list_free(List* list) {
    free(list->data);
    list->data = nullptr;
    list->count = 0;
    list->allocated = 0;
}

// ---------------------------------------------------------------- LockedList

int locked_list_create(LockedList* list, unsigned record_size, unsigned initial_capacity) {
    list->record_size = record_size;
    list->count = 0;
    list->capacity = initial_capacity;
    list->data = static_cast<uint8_t*>(malloc(static_cast<size_t>(initial_capacity) * record_size));
    // malloc may return null for zero bytes, so with an initial capacity of 0 a null block is no
    // failure; the first add allocates it.
    if (!list->data && initial_capacity > 0) {
        list->capacity = 0;
        return 0;
    }
    return 1;
}

int locked_list_add(LockedList* list, const void* record) {
    std::lock_guard<std::mutex> guard(list->lock);
    if (list->count >= list->capacity) {
        // Doubling 0 would stay 0, hence the start at 1.
        unsigned capacity = list->capacity ? list->capacity * 2 : 1;
        void* data = realloc(list->data, static_cast<size_t>(capacity) * list->record_size);
        if (!data || capacity <= list->capacity) {
            log_error("List of %u records cannot grow, record dropped", list->count);
            return 0;
        }
        list->data = static_cast<uint8_t*>(data);
        list->capacity = capacity;
    }
    memcpy(list->data + static_cast<size_t>(list->count) * list->record_size, record, list->record_size);
    list->count++;
    return 1;
}

// The caller must already hold list->lock, and k must be below count. The last record fills the
// gap, so order isn't kept: removing index 1 from A B C D leaves A D C. A loop that removes while
// walking upward has to look at index k again.
void locked_list_remove_locked(LockedList* list, unsigned k) {
    if (list->count > 1 && k != list->count - 1) {
        memcpy(list->data + static_cast<size_t>(k) * list->record_size,
               list->data + static_cast<size_t>(list->count - 1) * list->record_size, list->record_size);
    }
    list->count--;
}

void locked_list_free(LockedList* list) {
    std::lock_guard<std::mutex> guard(list->lock);
    free(list->data);
    list->data = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// ---------------------------------------------------------------- BlockingQueue

namespace {

uint8_t* queue_slot(BlockingQueue* queue, unsigned index) {
    return queue->data + static_cast<size_t>(index) * queue->item_size;
}

// Halves the ring, keeping the items' order. The items fill at most a quarter
// of it, so they always fit in the lower half once moved.
void queue_shrink(BlockingQueue* queue) {
    unsigned old_capacity = queue->capacity;
    unsigned new_capacity = old_capacity / 2;
    // The items form one run that reaches past the new end, so it slides to slot 0. With 16 slots,
    // read 9 and write 13, the four items land in slots 0..3.
    if (queue->write_index > new_capacity && queue->write_index > queue->read_index) {
        memmove(queue->data, queue_slot(queue, queue->read_index),
                static_cast<size_t>(queue->count) * queue->item_size);
        queue->read_index = 0;
        queue->write_index = queue->count;
    } else if (queue->write_index < queue->read_index) {
        // The items wrap around the old end. Just the run at the old end moves, up against the new
        // end: with 16 slots, read 14 and write 2, slots 14..15 go to 6..7 and read becomes 6,
        // while slots 0..1 stay.
        unsigned tail = old_capacity - queue->read_index;
        unsigned destination = new_capacity - tail;
        memmove(queue_slot(queue, destination), queue_slot(queue, queue->read_index),
                static_cast<size_t>(tail) * queue->item_size);
        queue->read_index = destination;
    }
    // A failed shrink keeps the larger block, which still holds everything.
    void* data = realloc(queue->data, static_cast<size_t>(new_capacity) * queue->item_size);
    if (data) queue->data = static_cast<uint8_t*>(data);
    queue->capacity = new_capacity;
    // Needed when no item had to move: with 16 slots, read 4 and write 8, the write index must
    // wrap to 0 in the ring of 8. An empty ring keeps both indexes equal.
    queue->read_index %= new_capacity;
    queue->write_index %= new_capacity;
}

}  // namespace

int blocking_queue_create(BlockingQueue* queue, unsigned item_size, unsigned capacity) {
    queue->data = nullptr;
    queue->item_size = item_size;
    // The starting capacity is also the floor below which blocking_queue_take never shrinks the
    // ring.
    queue->min_capacity = capacity;
    queue->capacity = capacity;
    queue->count = 0;
    queue->write_index = 0;
    queue->read_index = 0;
    // Indexes are taken modulo the capacity, so 0 is refused.
    if (capacity == 0 || item_size == 0) return 0;
    queue->data = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity) * item_size));
    return queue->data ? 1 : 0;
}

int blocking_queue_put(BlockingQueue* queue, const void* item) {
    std::unique_lock<std::mutex> guard(queue->lock);
    if (queue->count >= queue->capacity) {
        unsigned old_capacity = queue->capacity;
        unsigned new_capacity = old_capacity * 2;
        void* data = new_capacity > old_capacity
                         ? realloc(queue->data, static_cast<size_t>(new_capacity) * queue->item_size)
                         : nullptr;
        if (!data) {
            log_error("Queue of %u items cannot grow, item dropped", queue->count);
            return 0;
        }
        queue->data = static_cast<uint8_t*>(data);
        // In a full ring both indexes are equal. With 4 slots and both at 2, growing to 8 moves
        // slots 2..3 to 6..7 and sets read to 6; slots 0..1 stay, and the new item goes into slot
        // 2.
        if (queue->write_index <= queue->read_index) {
            // Full ring: the items run from the read index to the old end, then
            // from slot 0. Move the first run to the new end.
            unsigned delta = new_capacity - old_capacity;
            memmove(queue_slot(queue, queue->read_index + delta), queue_slot(queue, queue->read_index),
                    static_cast<size_t>(old_capacity - queue->read_index) * queue->item_size);
            queue->read_index += delta;
        }
        queue->capacity = new_capacity;
    }
    memcpy(queue_slot(queue, queue->write_index), item, queue->item_size);
    queue->count++;
    queue->write_index = (queue->write_index + 1) % queue->capacity;
    queue->signal.notify_all();
    return 1;
}

void blocking_queue_take(BlockingQueue* queue, void* out) {
    // Waiting releases the mutex, so producers can get in. The count is tested again after each
    // wake-up, because notify_all wakes several takers for one item and wake-ups can be spurious.
    std::unique_lock<std::mutex> guard(queue->lock);
    while (queue->count == 0) queue->signal.wait(guard);
    memcpy(out, queue_slot(queue, queue->read_index), queue->item_size);
    queue->count--;
    queue->read_index = (queue->read_index + 1) % queue->capacity;
    // Shrinking at a quarter full, not at half, leaves the smaller ring half empty, so the next
    // put doesn't have to grow it again. With a floor of 8, a ring of 16 shrinks once 4 items
    // remain.
    if (queue->capacity / 2 >= queue->min_capacity && queue->count <= queue->capacity / 4) queue_shrink(queue);
    queue->signal.notify_all();
}

unsigned blocking_queue_count(BlockingQueue* queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    return queue->count;
}

void blocking_queue_clear(BlockingQueue* queue) {
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->count = 0;
        queue->read_index = 0;
        queue->write_index = 0;
    }
    queue->signal.notify_all();
}

void blocking_queue_free(BlockingQueue* queue) {
    std::lock_guard<std::mutex> guard(queue->lock);
    free(queue->data);
    queue->data = nullptr;
    queue->count = 0;
    queue->capacity = 0;
    queue->read_index = 0;
    queue->write_index = 0;
}

// ---------------------------------------------------------------- hashes

uint32_t hash_bytes(const void* key, unsigned key_size) {
    const int8_t* bytes = static_cast<const int8_t*>(key);
    uint32_t h = 5381;
    // Bytes are sign-extended, so one of 0x80 or more also flips the upper 24 bits; reading them
    // as unsigned would change those hashes. The single byte 97 gives (5381 * 33) ^ 97 = 177604.
    for (unsigned i = 0; i < key_size; i++) h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
    return h;
}

// Reads exactly 4 bytes whatever the key size; memcpy allows an unaligned key.
uint32_t hash_int(const void* key, unsigned /*key_size*/) {
    uint32_t x;
    memcpy(&x, key, 4);
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    return x;
}

// Follows memcmp, not a boolean: 0 means equal, and the map's lookups test for 0. A replacement
// function must do the same.
int equal_bytes(const void* a, const void* b, unsigned key_size) { return memcmp(a, b, key_size) == 0 ? 0 : 1; }

int equal_int(const void* a, const void* b, unsigned /*key_size*/) { return memcmp(a, b, 4) == 0 ? 0 : 1; }

// ---------------------------------------------------------------- HashMap

namespace {

unsigned bucket_of(const HashMap* map, const void* key, unsigned bucket_count) {
    return map->hash(key, map->key_size) % bucket_count;
}

}  // namespace

int hashmap_create(HashMap* map, unsigned bucket_count) {
    map->count = 0;
    // The count stays 0 until the array exists, so lookups, removals and hashmap_free do nothing
    // harmful on a map whose creation failed.
    map->bucket_count = 0;
    map->threshold = 0;
    map->buckets = nullptr;
    if (bucket_count == 0) return -1;
    map->buckets = static_cast<HashMapNode**>(calloc(bucket_count, sizeof(HashMapNode*)));
    if (!map->buckets) return -1;
    map->bucket_count = bucket_count;
    map->threshold = 5 * bucket_count;
    return 0;
}

int hashmap_resize(HashMap* map, unsigned bucket_count) {
    unsigned new_count = bucket_count;
    if (bucket_count < 8) {
        // Requests below 8 buckets become 8, and a map that has 8 or fewer already is left alone.
        if (map->bucket_count <= 8) return 0;
        new_count = 8;
    }
    // The new array is allocated before anything is touched, so on failure the old chains remain
    // intact.
    HashMapNode** buckets = static_cast<HashMapNode**>(calloc(new_count, sizeof(HashMapNode*)));
    if (!buckets) return -1;
    for (unsigned b = 0; b < map->bucket_count; b++) {
        HashMapNode* node = map->buckets[b];
        while (node) {
            // Saved first, because relinking overwrites node->next. Nodes are moved rather than
            // copied, so value pointers from hashmap_get survive a resize. Hash 28 sits in bucket
            // 4 of 8 and moves to bucket 12 of 16.
            HashMapNode* next = node->next;
            unsigned target = bucket_of(map, node->key, new_count);
            node->next = buckets[target];
            buckets[target] = node;
            node = next;
        }
    }
    free(map->buckets);
    map->buckets = buckets;
    map->bucket_count = new_count;
    map->threshold = 5 * new_count;
    return 0;
}

// Returns 0 for a new entry, 1 when an existing key's value was overwritten in place, and -1 when
// nothing was stored.
int hashmap_put(HashMap* map, const void* key, const void* value) {
    if (!map->buckets) return -1;
    // A failed growth leaves a valid, fuller map; the entry still goes in.
    if (map->count == map->bucket_count) hashmap_resize(map, map->bucket_count * 2);

    // Must follow the growth step, since a resize changes which bucket the key belongs to.
    unsigned b = bucket_of(map, key, map->bucket_count);
    for (HashMapNode* node = map->buckets[b]; node; node = node->next) {
        if (map->equal(node->key, key, map->key_size) == 0) {
            memcpy(node->value, value, map->value_size);
            return 1;
        }
    }

    HashMapNode* node = static_cast<HashMapNode*>(malloc(sizeof(HashMapNode)));
    // At least one byte is requested, because a null from malloc(0) would look like a failed
    // allocation below.
    void* key_copy = malloc(map->key_size ? map->key_size : 1);
    void* value_copy = malloc(map->value_size ? map->value_size : 1);
    if (!node || !key_copy || !value_copy) {
        free(node);
        free(key_copy);
        free(value_copy);
        return -1;
    }
    memcpy(key_copy, key, map->key_size);
    memcpy(value_copy, value, map->value_size);
    node->key = key_copy;
    node->value = value_copy;
    node->next = map->buckets[b];
    map->buckets[b] = node;
    map->count++;
    return 0;
}

void* hashmap_get(HashMap* map, const void* key) {
    // Also keeps bucket_of from dividing by zero.
    if (map->bucket_count == 0) return nullptr;
    unsigned b = bucket_of(map, key, map->bucket_count);
    for (HashMapNode* node = map->buckets[b]; node; node = node->next) {
        if (map->equal(node->key, key, map->key_size) == 0) return node->value;
    }
    return nullptr;
}

int hashmap_remove(HashMap* map, const void* key) {
    if (map->bucket_count == 0) return 0;
    unsigned b = bucket_of(map, key, map->bucket_count);
    // `link` points at whichever pointer leads to the node, the bucket head or a previous node's
    // next, so unlinking is the same for both.
    HashMapNode** link = &map->buckets[b];
    while (*link) {
        HashMapNode* node = *link;
        if (map->equal(node->key, key, map->key_size) == 0) {
            *link = node->next;
            free(node->key);
            free(node->value);
            free(node);
            map->count--;
            // Emptying the map cuts a large bucket array to 8. If that allocation fails the result
            // is -1, though the entry is already gone; a key that isn't found gives 0.
            if (map->count == 0) return hashmap_resize(map, 0);
            return 0;
        }
        link = &node->next;
    }
    return 0;
}

// The sizes and functions stay set, but hashmap_create must run again before the next put, which
// returns -1 without buckets.
void hashmap_free(HashMap* map) {
    for (unsigned b = 0; b < map->bucket_count; b++) {
        HashMapNode* node = map->buckets[b];
        while (node) {
            HashMapNode* next = node->next;
            free(node->key);
            free(node->value);
            free(node);
            node = next;
        }
    }
    free(map->buckets);
    map->buckets = nullptr;
    map->bucket_count = 0;
    map->threshold = 0;
    map->count = 0;
}
