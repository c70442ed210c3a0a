#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stop_token>
#include <utility>

// A first-in first-out queue between one producing and one consuming thread that holds at
// most `capacity` items: the producer waits while it is full, so memory stays flat however
// far the producer could run ahead.
template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity) {}
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // False (and the item dropped) when `stop` was requested while waiting for room.
    bool Push(T item, std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        if (!m_hasRoom.wait(lock, stop, [this] { return m_items.size() < m_capacity; }))
            return false;
        m_items.push_back(std::move(item));
        m_hasItem.notify_one();
        return true;
    }

    // Waits for the next item.
    T Pop()
    {
        std::unique_lock lock(m_mutex);
        m_hasItem.wait(lock, [this] { return !m_items.empty(); });
        T item = std::move(m_items.front());
        m_items.pop_front();
        m_hasRoom.notify_one();
        return item;
    }

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable_any m_hasRoom;
    std::condition_variable m_hasItem;
    std::deque<T> m_items;
};
