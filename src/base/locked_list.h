// Entity list with its own mutex (grenades, tracers, particles, falling groups, sources).
// Doubles when full. Removal copies the last element into the hole, so order is not kept.
// Every operation here expects the caller to hold `mutex`.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

template <typename T>
struct locked_list {
    static_assert(std::is_trivially_copyable_v<T>, "locked_list elements are copied as bytes");
    T* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;  // in elements
    uint32_t element_size = sizeof(T);
    // Mutable so that a const view of a record can still read a list under its lock.
    mutable std::mutex mutex;

    locked_list() = default;
    explicit locked_list(uint32_t initial_capacity);
    locked_list(const locked_list&) = delete;
    locked_list& operator=(const locked_list&) = delete;
    // Takes over the other list's elements under both locks; each list keeps its own mutex,
    // so whoever waits on this one still waits on the right lock. Records that own lists
    // reset by assignment through this.
    locked_list& operator=(locked_list&& other) noexcept {
        if (this != &other) {
            std::scoped_lock both(mutex, other.mutex);
            free(data);
            data = other.data;
            count = other.count;
            capacity = other.capacity;
            other.data = nullptr;
            other.count = other.capacity = 0;
        }
        return *this;
    }
    ~locked_list() { free(data); }
};

template <typename T>
void locked_list_init(locked_list<T>& l, uint32_t initial_capacity) {
    l.data = static_cast<T*>(malloc(sizeof(T) * (initial_capacity ? initial_capacity : 1)));
    l.capacity = l.data ? (initial_capacity ? initial_capacity : 1) : 0;
    l.count = 0;
}

template <typename T>
locked_list<T>::locked_list(uint32_t initial_capacity) {
    locked_list_init(*this, initial_capacity);
}

// The doubled capacity in elements, or 0 when it cannot be counted or its bytes cannot be
// expressed (a wrapped size would give a smaller block).
inline uint32_t locked_list_grown_capacity(uint32_t capacity, size_t element_size) {
    if (capacity > std::numeric_limits<uint32_t>::max() / 2)
        return 0;
    const uint32_t grown = capacity ? capacity * 2 : 1;
    if (element_size == 0 || grown > std::numeric_limits<size_t>::max() / element_size)
        return 0;
    return grown;
}

// Appends a copy; growth failures are not reported (the element is dropped).
template <typename T>
T* locked_list_add(locked_list<T>& l, const T& element) {
    if (l.count >= l.capacity) {
        const uint32_t grown_capacity = locked_list_grown_capacity(l.capacity, sizeof(T));
        void* grown = grown_capacity ? realloc(l.data, sizeof(T) * grown_capacity) : nullptr;
        if (!grown)
            return nullptr;
        l.data = static_cast<T*>(grown);
        l.capacity = grown_capacity;
    }
    memcpy(static_cast<void*>(l.data + l.count), &element, sizeof(T));
    return &l.data[l.count++];
}

// Visits every element in index order; `visit(element)` returns true to remove it. The
// element that moves into a removed slot is not visited again in the same pass.
template <typename T, typename F>
void locked_list_sweep(locked_list<T>& l, F&& visit) {
    for (uint32_t i = 0; i < l.count; i++) {
        if (visit(l.data[i])) {
            if (l.count > 1)
                memcpy(static_cast<void*>(l.data + i), l.data + l.count - 1, sizeof(T));
            l.count--;
        }
    }
}

template <typename T>
void locked_list_clear(locked_list<T>& l) {
    l.count = 0;
}
