// Blocking first-in-first-out ring between threads (chunk requests and results, collapse
// requests and results, ping requests). Doubles when full and halves when three quarters
// empty, never below its initial capacity. Safe for any number of producers and consumers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

template <typename T>
struct queue {
    static_assert(std::is_trivially_copyable_v<T>, "queue elements are copied as bytes");
    uint32_t element_size = sizeof(T);
    uint32_t min_capacity = 0;
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t tail = 0;  // next write index
    uint32_t head = 0;  // next read index
    T* data = nullptr;
    std::mutex mutex;
    std::condition_variable changed;

    queue() = default;
    queue(const queue&) = delete;
    queue& operator=(const queue&) = delete;
    ~queue() { free(data); }
};

template <typename T>
bool queue_init(queue<T>& q, uint32_t capacity) {
    std::lock_guard lock(q.mutex);
    free(q.data);
    q.data = capacity ? static_cast<T*>(malloc(sizeof(T) * capacity)) : nullptr;
    q.capacity = q.data ? capacity : 0;
    q.min_capacity = q.capacity;
    q.count = q.head = q.tail = 0;
    return q.data != nullptr;
}

namespace queue_detail {

template <typename T>
void move_elements(T* data, uint32_t to, uint32_t from, uint32_t n) {
    memmove(static_cast<void*>(data + to), data + from, sizeof(T) * n);
}

// Shrinks storage to half the capacity, keeping the stored run in order.
template <typename T>
void shrink(queue<T>& q) {
    uint32_t half = q.capacity / 2;
    if (q.head < q.tail && half < q.tail) {
        move_elements(q.data, 0, q.head, q.count);
        q.head = 0;
        q.tail = q.count;
    } else if (q.tail < q.head) {
        uint32_t part = q.capacity - q.head;
        move_elements(q.data, half - part, q.head, part);
        q.head = half - part;
    }
    void* smaller = realloc(q.data, sizeof(T) * half);
    if (smaller)
        q.data = static_cast<T*>(smaller);
    q.capacity = half;
    q.head %= half;
    q.tail %= half;
}

}  // namespace queue_detail

// The capacity a full queue grows to: double, or 1 from nothing; 0 when doubling would no
// longer fit the 32-bit counters, and the push is then dropped as if memory had run out.
inline uint32_t queue_grown_capacity(uint32_t capacity) {
    if (capacity > UINT32_MAX / 2)
        return 0;
    return capacity ? capacity * 2 : 1;
}

template <typename T>
void queue_push(queue<T>& q, const T& element) {
    {
        std::lock_guard lock(q.mutex);
        if (q.count >= q.capacity) {
            uint32_t old_capacity = q.capacity;
            uint32_t grown_capacity = queue_grown_capacity(old_capacity);
            void* grown = grown_capacity ? realloc(q.data, sizeof(T) * grown_capacity) : nullptr;
            if (!grown)
                return;
            q.data = static_cast<T*>(grown);
            q.capacity = grown_capacity;
            if (old_capacity && q.head >= q.tail) {
                // The run wraps: move its upper part to the new end.
                uint32_t growth = grown_capacity - old_capacity;
                queue_detail::move_elements(q.data, q.head + growth, q.head, old_capacity - q.head);
                q.head += growth;
            }
            if (!old_capacity)
                q.head = q.tail = 0;
        }
        memcpy(static_cast<void*>(q.data + q.tail), &element, sizeof(T));
        q.count++;
        q.tail = (q.tail + 1) % q.capacity;
    }
    q.changed.notify_all();
}

// Blocks until an element is available.
template <typename T>
void queue_pop(queue<T>& q, T& out) {
    {
        std::unique_lock lock(q.mutex);
        q.changed.wait(lock, [&] { return q.count > 0; });
        memcpy(static_cast<void*>(&out), q.data + q.head, sizeof(T));
        q.count--;
        q.head = (q.head + 1) % q.capacity;
        if (q.capacity / 2 >= q.min_capacity && q.capacity / 4 >= q.count && q.capacity / 2 > 0)
            queue_detail::shrink(q);
    }
    q.changed.notify_all();
}

// Number of stored elements, read under the mutex. A consumer that must not block reads this
// and then pops exactly that many.
template <typename T>
uint32_t queue_count(queue<T>& q) {
    std::lock_guard lock(q.mutex);
    return q.count;
}

// Pops exactly the elements stored now, never blocking, handing each to `take` in order.
// Returns how many there were. Elements pushed meanwhile wait for the next call.
template <typename T, typename F>
uint32_t queue_drain(queue<T>& q, F&& take) {
    const uint32_t n = queue_count(q);
    for (uint32_t i = 0; i < n; i++) {
        T element;
        queue_pop(q, element);
        take(element);
    }
    return n;
}
