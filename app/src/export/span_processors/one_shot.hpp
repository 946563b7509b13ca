#pragma once

// A one-shot reply between threads: the sender answers once, the receiver blocks until the
// answer comes or the sender is gone without one; a sender learns when nobody waits any more.
//   auto [sender, receiver] = make_one_shot<TraceResult>();
//   sender.send(result);               // false when the receiver is gone
//   std::optional<TraceResult> r = receiver.wait();   // nullopt: no answer will come

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace wakemark::span_export {

template <typename T>
class OneShotState {
 public:
  bool send(T value) {
    std::lock_guard guard(lock_);
    if (receiver_gone_) {
      return false;
    }
    value_.emplace(std::move(value));
    changed_.notify_all();
    return true;
  }
  std::optional<T> wait() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return value_.has_value() || sender_gone_; });
    return std::move(value_);
  }
  void sender_gone() {
    std::lock_guard guard(lock_);
    sender_gone_ = true;
    changed_.notify_all();
  }
  void receiver_gone() {
    std::lock_guard guard(lock_);
    receiver_gone_ = true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<T> value_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;
  ~OneShotSender() {
    if (state_) {
      state_->sender_gone();
    }
  }
  // REQUIRES: called at most once.
  bool send(T value) { return std::exchange(state_, nullptr)->send(std::move(value)); }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() {
    if (state_) {
      state_->receiver_gone();
    }
  }
  std::optional<T> wait() { return state_->wait(); }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace wakemark::span_export
