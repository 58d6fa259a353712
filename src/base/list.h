// Growable list for small tables (key bindings, config entries, setting descriptors).
// Grows by 64 elements at a time; there is no removal. Elements are copied as bytes, so T
// must be trivially copyable; the list never frees what they point to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/log.h"

template <typename T>
struct list {
    static_assert(std::is_trivially_copyable_v<T>, "list elements are copied as bytes");
    T* data = nullptr;
    uint32_t count = 0;
    uint32_t element_size = 0;
    size_t capacity = 0;  // in bytes; wide enough that growth past 4 GiB cannot wrap

    list() = default;
    list(const list&) = delete;
    list& operator=(const list&) = delete;
    ~list() { free(data); }

    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
};

template <typename T>
void list_clear(list<T>& l) {
    void* grown = realloc(l.data, 64 * sizeof(T));
    if (grown) {
        l.data = static_cast<T*>(grown);
        l.capacity = 64 * sizeof(T);
    }
    l.count = 0;
}

// A list that was already created is cleared instead.
template <typename T>
void list_create(list<T>& l) {
    if (l.element_size) {
        list_clear(l);
        return;
    }
    l.data = nullptr;
    l.count = 0;
    l.element_size = sizeof(T);
    l.capacity = 0;
}

// The byte capacity after growing by 64 elements, or 0 when one more element cannot be
// counted or its bytes cannot be expressed: a size that wrapped would shrink the block that
// the copy then writes past.
inline size_t list_grown_capacity(size_t capacity, size_t element_size, uint32_t count) {
    constexpr size_t most = std::numeric_limits<size_t>::max();
    if (count == std::numeric_limits<uint32_t>::max() || element_size == 0 || element_size > most / 64)
        return 0;
    const size_t step = 64 * element_size;
    if (capacity > most - step)
        return 0;
    const size_t grown = capacity + step;
    if (size_t{count} + 1 > grown / element_size)
        return 0;
    return grown;
}

template <typename T>
T* list_add(list<T>& l, const T& element) {
    if (!l.element_size)
        l.element_size = sizeof(T);
    if (l.capacity / l.element_size < size_t{l.count} + 1) {
        const size_t grown_capacity = list_grown_capacity(l.capacity, l.element_size, l.count);
        void* grown = grown_capacity ? realloc(l.data, grown_capacity) : nullptr;
        if (!grown)
            FATAL_ALLOC("list_add");
        l.data = static_cast<T*>(grown);
        l.capacity = grown_capacity;
    }
    memcpy(static_cast<void*>(l.data + l.count), &element, sizeof(T));
    return &l.data[l.count++];
}
