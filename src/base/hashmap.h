// Chained hash map with pluggable hash and comparison (font cache, block-damage table,
// collapse bookkeeping, ping table). Keys and values are copied as bytes into each node.
// Keeps at most one entry per bucket on insertion by doubling the buckets; shrinks to 8
// buckets when it becomes empty. Not thread-safe: owners serialise access.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Default hash: 5381, then hash = hash * 33 ^ byte for every key byte taken as signed.
inline uint32_t hashmap_hash_bytes(const void* key, uint32_t key_size) {
    const signed char* bytes = static_cast<const signed char*>(key);
    uint32_t hash = 5381;
    for (uint32_t i = 0; i < key_size; i++)
        hash = (hash * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
    return hash;
}

inline int hashmap_compare_bytes(const void* key, const void* stored, uint32_t key_size) {
    return memcmp(key, stored, key_size);
}

// Hash for maps whose key is one 32-bit integer.
inline uint32_t hashmap_hash_int(const void* key, uint32_t) {
    uint32_t x;
    memcpy(&x, key, 4);
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = (x >> 16) ^ x;
    return x;
}

inline int hashmap_compare_int(const void* key, const void* stored, uint32_t) {
    uint32_t a, b;
    memcpy(&a, key, 4);
    memcpy(&b, stored, 4);
    return a == b ? 0 : 1;
}

template <typename K, typename V>
struct hashmap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "hashmap keys and values are copied as bytes");
    struct node {
        node* next;
        K* key;
        V* value;
    };

    uint32_t count = 0;
    uint32_t bucket_limit = 5;  // recorded, never consulted
    uint32_t bucket_count = 0;
    uint32_t key_size = sizeof(K);
    uint32_t value_size = sizeof(V);
    int (*compare)(const void* key, const void* stored, uint32_t key_size) = hashmap_compare_bytes;
    uint32_t (*hash)(const void* key, uint32_t key_size) = hashmap_hash_bytes;
    node** buckets = nullptr;

    hashmap() = default;
    hashmap(const hashmap&) = delete;
    hashmap& operator=(const hashmap&) = delete;
    ~hashmap();
};

namespace hashmap_detail {

template <typename K, typename V>
void free_node(typename hashmap<K, V>::node* n) {
    free(n->key);
    free(n->value);
    free(n);
}

}  // namespace hashmap_detail

template <typename K, typename V>
hashmap<K, V>::~hashmap() {
    for (uint32_t b = 0; b < bucket_count; b++) {
        node* n = buckets[b];
        while (n) {
            node* next = n->next;
            hashmap_detail::free_node<K, V>(n);
            n = next;
        }
    }
    free(buckets);
}

// Returns false when the buckets cannot be allocated.
template <typename K, typename V>
bool hashmap_init(hashmap<K, V>& map, uint32_t bucket_count) {
    map.buckets = static_cast<typename hashmap<K, V>::node**>(calloc(bucket_count, sizeof(void*)));
    map.bucket_count = map.buckets ? bucket_count : 0;
    map.count = 0;
    map.hash = hashmap_hash_bytes;
    map.compare = hashmap_compare_bytes;
    return map.buckets != nullptr;
}

template <typename K, typename V>
void hashmap_use_int_hash(hashmap<K, V>& map) {
    static_assert(sizeof(K) == 4, "the integer hash needs 32-bit keys");
    map.hash = hashmap_hash_int;
    map.compare = hashmap_compare_int;
}

// Moves every node into `n` new buckets (8 at least; below that the map only shrinks to 8
// when it has more). Returns -1 when the new bucket array cannot be allocated.
template <typename K, typename V>
int hashmap_rehash(hashmap<K, V>& map, uint32_t n) {
    using node = typename hashmap<K, V>::node;
    if (n <= 7) {
        if (map.bucket_count <= 8)
            return 0;
        n = 8;
    }
    node** fresh = static_cast<node**>(calloc(n, sizeof(node*)));
    if (!fresh)
        return -1;
    for (uint32_t b = 0; b < map.bucket_count; b++) {
        node* e = map.buckets[b];
        while (e) {
            node* next = e->next;
            uint32_t slot = map.hash(e->key, map.key_size) % n;
            e->next = fresh[slot];
            fresh[slot] = e;
            e = next;
        }
    }
    free(map.buckets);
    map.buckets = fresh;
    map.bucket_count = n;
    return 0;
}

template <typename K, typename V>
V* hashmap_get(hashmap<K, V>& map, const K& key) {
    if (!map.bucket_count)
        return nullptr;
    uint32_t slot = map.hash(&key, map.key_size) % map.bucket_count;
    for (auto* e = map.buckets[slot]; e; e = e->next)
        if (map.compare(&key, e->key, map.key_size) == 0)
            return e->value;
    return nullptr;
}

// Inserts or overwrites. Returns the stored value, or null when no node could be allocated
// (the map is left as it was).
template <typename K, typename V>
V* hashmap_put(hashmap<K, V>& map, const K& key, const V& value) {
    using node = typename hashmap<K, V>::node;
    if (map.count >= map.bucket_count)
        hashmap_rehash(map, map.bucket_count ? map.bucket_count * 2 : 8);
    if (!map.bucket_count)
        return nullptr;
    if (V* existing = hashmap_get(map, key)) {
        memcpy(static_cast<void*>(existing), &value, sizeof(V));
        return existing;
    }
    node* e = static_cast<node*>(malloc(sizeof(node)));
    K* k = static_cast<K*>(malloc(sizeof(K)));
    V* v = static_cast<V*>(malloc(sizeof(V)));
    if (!e || !k || !v) {
        free(e);
        free(k);
        free(v);
        return nullptr;
    }
    memcpy(static_cast<void*>(k), &key, sizeof(K));
    memcpy(static_cast<void*>(v), &value, sizeof(V));
    e->key = k;
    e->value = v;
    uint32_t slot = map.hash(&key, map.key_size) % map.bucket_count;
    e->next = map.buckets[slot];
    map.buckets[slot] = e;
    map.count++;
    return v;
}

// Removes the first entry whose key compares equal; an emptied map shrinks to 8 buckets.
template <typename K, typename V>
bool hashmap_remove(hashmap<K, V>& map, const K& key) {
    using node = typename hashmap<K, V>::node;
    if (!map.bucket_count)
        return false;
    uint32_t slot = map.hash(&key, map.key_size) % map.bucket_count;
    for (node** link = &map.buckets[slot]; *link; link = &(*link)->next) {
        node* e = *link;
        if (map.compare(&key, e->key, map.key_size) == 0) {
            *link = e->next;
            hashmap_detail::free_node<K, V>(e);
            map.count--;
            if (map.count == 0)
                hashmap_rehash(map, 0);
            return true;
        }
    }
    return false;
}

// Walks every entry; `visit(key, value)` returns true to free that entry. When anything was
// freed and the map is left empty it shrinks to 8 buckets.
template <typename K, typename V, typename F>
void hashmap_iterate(hashmap<K, V>& map, F&& visit) {
    using node = typename hashmap<K, V>::node;
    bool freed = false;
    for (uint32_t b = 0; b < map.bucket_count; b++) {
        node** link = &map.buckets[b];
        while (*link) {
            node* e = *link;
            if (visit(*e->key, *e->value)) {
                *link = e->next;
                hashmap_detail::free_node<K, V>(e);
                map.count--;
                freed = true;
            } else {
                link = &e->next;
            }
        }
    }
    if (freed && map.count == 0)
        hashmap_rehash(map, 0);
}

template <typename K, typename V>
void hashmap_clear(hashmap<K, V>& map) {
    hashmap_iterate(map, [](const K&, V&) { return true; });
}
