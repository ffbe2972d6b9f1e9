#pragma once
// A bounded queue between two threads: one puts, one takes, in order. It holds at most a few
// items and not many bytes, so that memory stays small whatever the texts; an item larger than
// the byte limit passes alone, once the queue is empty. Each side waits on a condition of its
// own, and is woken by every change the other side makes to what it waits for: a take or a
// stop for the putter; for the taker, a few items there, the putter waiting for room, or a
// close (a taker woken for a few items at a time, not for every one, wakes less often). So no
// side waits on anything but the other side's next step: while the putter waits, the queue
// holds an item and the taker is free to take it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace norve {

template <class Item>
class PartQueue {
public:
    PartQueue(std::size_t most_items, std::size_t most_bytes) : most_items_(most_items), most_bytes_(most_bytes) {}

    // Queues the item, of `bytes` bytes; waits while the queue is full. False once the taker has
    // stopped: the item then stays with the caller.
    bool put(Item& item, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        if (!stopped_ && !has_room_for(bytes)) {
            putter_waits_ = true;
            arrived_.notify_one();
            room_.wait(lock, [&] { return stopped_ || has_room_for(bytes); });
            putter_waits_ = false;
        }
        if (stopped_) return false;
        bytes_ += bytes;
        items_.push_back({std::move(item), bytes});
        const bool wake = items_.size() >= wake_after;
        lock.unlock();
        if (wake) arrived_.notify_one();
        return true;
    }

    // The next item; on an empty queue, waits for a few, or one the putter waits behind. None
    // once the queue is closed and empty, or stopped.
    std::optional<Item> take() {
        std::unique_lock lock(mutex_);
        if (items_.empty()) {
            arrived_.wait(lock, [&] {
                return stopped_ || closed_ || items_.size() >= wake_after || (putter_waits_ && !items_.empty());
            });
        }
        if (stopped_ || items_.empty()) return std::nullopt;
        Item item = std::move(items_.front().item);
        bytes_ -= items_.front().bytes;
        items_.pop_front();
        lock.unlock();
        room_.notify_one();
        return item;
    }

    // The putter's end: no more items come; take gives what is left, then none.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        arrived_.notify_one();
    }

    // The taker's end: it takes nothing more. Gives the items left, for the taker to let go;
    // a put waiting or to come gives false.
    std::deque<Item> stop() {
        std::deque<Item> left;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            for (Entry& entry : items_) left.push_back(std::move(entry.item));
            items_.clear();
            bytes_ = 0;
        }
        room_.notify_one();
        return left;
    }

private:
    struct Entry {
        Item item;
        std::size_t bytes;
    };

    bool has_room_for(std::size_t bytes) const {
        return items_.empty() || (items_.size() < most_items_ && bytes_ <= most_bytes_ && bytes <= most_bytes_ - bytes_);
    }

    static constexpr std::size_t wake_after = 4;

    const std::size_t most_items_, most_bytes_;
    std::mutex mutex_;
    std::condition_variable arrived_, room_;  // the taker waits on the one, the putter on the other
    std::deque<Entry> items_;
    std::size_t bytes_ = 0;
    bool closed_ = false, stopped_ = false, putter_waits_ = false;
};

}  // namespace norve
