// An unbounded queue between threads: any number of senders, one receiver, order kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillmere_lib::guitar_in {

// Senders and the receiver share one heap-held Shared block that lives until its last handle goes.
// Senders push under its mutex and signal `ready`; the receiver sleeps on it until there is a
// message or the sender count reaches zero. Each sender handle with a block counts as one sender,
// so a forgotten copy keeps the receiver waiting.
template <typename T>
class Channel {
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::pair<T, size_t>> queue;  // each message with the weight it was sent with
        size_t queued_weight = 0;
        size_t senders = 0;
        bool receiver_alive = true;
    };

public:
    // A send fails only when the receiver is gone.
    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { attach(); }
        // A copy is made from a live sender, so the count is already above zero and the receiver
        // cannot see a false end.
        Sender(const Sender& other) : shared_(other.shared_) { attach(); }
        // The count moves along with the pointer. The emptied sender has nothing to release, so
        // its destructor leaves the count alone.
        Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
        Sender& operator=(Sender other) noexcept {
            // The old block ends up in the by-value parameter, whose destructor gives up its
            // count. This also makes self-assignment harmless.
            std::swap(shared_, other.shared_);
            return *this;
        }
        ~Sender() { reset(); }

        // `weight` lets a caller bound what waits unread (see `queued_weight`).
        bool send(T value, size_t weight = 0) const {
            if (!shared_) return false;
            {
                std::lock_guard lock(shared_->mutex);
                if (!shared_->receiver_alive) return false;
                shared_->queue.emplace_back(std::move(value), weight);
                shared_->queued_weight += weight;
            }
            // Signalling after the unlock lets the woken receiver take the mutex without first
            // blocking on this thread.
            shared_->ready.notify_one();
            return true;
        }
        size_t queued_weight() const {
            if (!shared_) return 0;
            std::lock_guard lock(shared_->mutex);
            // A snapshot: several senders that check it and then send can together go past a
            // bound.
            return shared_->queued_weight;
        }
        void reset() {
            if (!shared_) return;
            {
                std::lock_guard lock(shared_->mutex);
                --shared_->senders;
            }
            // A receiver waiting on an empty queue must wake when the last sender goes. The signal
            // comes before the pointer is dropped, while the block surely exists.
            shared_->ready.notify_all();
            shared_.reset();
        }

    private:
        void attach() {
            if (!shared_) return;
            std::lock_guard lock(shared_->mutex);
            ++shared_->senders;
        }
        std::shared_ptr<Shared> shared_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept {
            close();
            shared_ = std::move(other.shared_);
            return *this;
        }
        ~Receiver() { close(); }

        // Waits for the next message; none once every sender is gone and the queue is empty.
        std::optional<T> recv() { return recv_until(std::chrono::steady_clock::time_point::max()); }
        // None on time-out as well; `closed` tells the two apart.
        std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline, bool* closed = nullptr) {
            std::unique_lock lock(shared_->mutex);
            auto waiting = [&] { return shared_->queue.empty() && shared_->senders > 0; };
            // The maximum time point means no deadline and gets a plain wait, which keeps it out
            // of any clock arithmetic.
            if (deadline == std::chrono::steady_clock::time_point::max())
                shared_->ready.wait(lock, [&] { return !waiting(); });
            else
                shared_->ready.wait_until(lock, deadline, [&] { return !waiting(); });
            return take(closed);
        }
        std::optional<T> recv_for(std::chrono::steady_clock::duration timeout, bool* closed = nullptr) {
            return recv_until(std::chrono::steady_clock::now() + timeout, closed);
        }
        std::optional<T> try_recv(bool* closed = nullptr) {
            std::unique_lock lock(shared_->mutex);
            return take(closed);
        }

    private:
        std::optional<T> take(bool* closed) {
            // Requires the lock. With no senders and one message left, this call returns the
            // message with `closed` false, and the next returns none with `closed` true.
            if (closed) *closed = shared_->queue.empty() && shared_->senders == 0;
            if (shared_->queue.empty()) return std::nullopt;
            auto [value, weight] = std::move(shared_->queue.front());
            shared_->queue.pop_front();
            shared_->queued_weight -= weight;
            // A structured binding is not moved from implicitly, so a move-only T needs the
            // explicit move.
            return std::move(value);
        }
        void close() {
            if (!shared_) return;
            // Unread messages are destroyed after the lock is released. A message whose destructor
            // uses this channel would otherwise block on the mutex.
            std::deque<std::pair<T, size_t>> dropped;
            {
                std::lock_guard lock(shared_->mutex);
                shared_->receiver_alive = false;
                dropped.swap(shared_->queue);
                shared_->queued_weight = 0;
            }
            shared_.reset();
        }
        std::shared_ptr<Shared> shared_;
    };

    static std::pair<Sender, Receiver> make() {
        auto shared = std::make_shared<Shared>();
        return {Sender(shared), Receiver(shared)};
    }
};

struct Unit {};

}  // namespace quillmere_lib::guitar_in
