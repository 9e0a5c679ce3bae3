#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lasuro {

// What a request sent in pieces holds between them (a file's new content, a
// batch's text), known by the id its first piece answers.
//
// A held request is open until something ends it: a failed or refused piece,
// `Abandon`, the page going away (drop_all), or idling past the limit, which
// a timer notices when the time is over rather than when some later piece
// happens to arrive. The page sends a request's pieces one after the other;
// one that arrives while another of the same request is still at work is
// refused and ends the request, since which of the two belongs first cannot
// be told. A piece at work keeps the request held, so whatever ends it
// meanwhile reaches that piece too: it is refused when it is done, and a last
// piece asks `finish` right before it stores anything.
template <class Held>
class HeldPieces {
 public:
  using Clock = std::chrono::steady_clock;

  class Entry {
   public:
    template <class... Args>
    explicit Entry(Args&&... args) : held(std::forward<Args>(args)...) {}
    Held held;

   private:
    friend class HeldPieces;
    std::string id;
    bool at_work = true;
    bool ended = false;
    Clock::time_point idle_since;
  };

  // A piece's hold on its request while it works on it. Let go without
  // put_back (a failure, an exception), it ends the request.
  class Hold {
   public:
    Hold() = default;
    Hold(HeldPieces* owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
    Hold(Hold&& other) noexcept : owner_(other.owner_), entry_(std::move(other.entry_)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        reset();
        owner_ = other.owner_;
        entry_ = std::move(other.entry_);
      }
      return *this;
    }
    ~Hold() { reset(); }

    explicit operator bool() const { return entry_ != nullptr; }
    Held* operator->() const { return &entry_->held; }
    Held& operator*() const { return entry_->held; }

    void reset() {
      if (!entry_) return;
      owner_->end_entry(*entry_);
      // The last reference may go here, outside the owner's lock: what the
      // request holds can take a moment to free (closing, unlinking).
      entry_.reset();
    }

   private:
    friend class HeldPieces;
    HeldPieces* owner_ = nullptr;
    std::shared_ptr<Entry> entry_;
  };

  explicit HeldPieces(std::chrono::milliseconds idle) : idle_(idle) {}
  HeldPieces(const HeldPieces&) = delete;
  HeldPieces& operator=(const HeldPieces&) = delete;
  ~HeldPieces() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (timer_.joinable()) timer_.join();
  }

  // A new request for a first piece, under a fresh id, held by that piece.
  template <class... Args>
  std::pair<std::string, Hold> open(Args&&... args) {
    auto entry = std::make_shared<Entry>(std::forward<Args>(args)...);
    {
      std::lock_guard lock(mutex_);
      entry->id = std::to_string(++last_id_);
      held_.emplace(entry->id, entry);
    }
    std::string id = entry->id;
    taken();
    return {std::move(id), Hold(this, std::move(entry))};
  }

  // The request `id` names, for the piece that arrives now; none when it is
  // unknown, ended, idle past the limit or not what `fits` accepts. A piece
  // arriving while another of the request is at work ends the request.
  Hold take(const std::string& id, const std::function<bool(const Held&)>& fits = {}) {
    std::vector<std::shared_ptr<Entry>> gone;
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(mutex_);
      expire(Clock::now(), gone);
      auto found = held_.find(id);
      if (found == held_.end() || (fits && !fits(found->second->held))) return Hold();
      if (found->second->at_work) {
        found->second->ended = true;
        gone.push_back(std::move(found->second));
        held_.erase(found);
        return Hold();
      }
      entry = found->second;
      entry->at_work = true;
    }
    taken();
    return Hold(this, std::move(entry));
  }

  // The piece is done and its request waits for the next. False when the
  // request was ended meanwhile; either way the hold is let go.
  bool put_back(Hold& hold) {
    bool kept = false;
    {
      std::lock_guard lock(mutex_);
      Entry& entry = *hold.entry_;
      if (!entry.ended) {
        // Started first: should it fail, the hold still ends the request.
        if (!timer_.joinable()) timer_ = std::thread([this] { watch(); });
        entry.at_work = false;
        entry.idle_since = Clock::now();
        kept = true;
      }
    }
    if (kept) wake_.notify_all();
    // An ended request is freed here, outside the lock.
    hold.entry_.reset();
    return kept;
  }

  // The last piece is about to store what its request holds: false when the
  // request was ended meanwhile. From a true answer on the request is no
  // longer held, and nothing that ends requests reaches it.
  bool finish(const Hold& hold) {
    std::lock_guard lock(mutex_);
    Entry& entry = *hold.entry_;
    if (entry.ended) return false;
    unhold(entry);
    return true;
  }

  // Ends the request `id` names, where `fits` accepts it.
  void end(const std::string& id, const std::function<bool(const Held&)>& fits = {}) {
    end_where([&](const std::string& named, const Held& held) { return named == id && (!fits || fits(held)); });
  }

  // Ends every request `which` picks.
  void end_where(const std::function<bool(const std::string& id, const Held&)>& which) {
    std::vector<std::shared_ptr<Entry>> gone;
    std::lock_guard lock(mutex_);
    for (auto it = held_.begin(); it != held_.end();) {
      if (!which(it->first, it->second->held)) {
        ++it;
        continue;
      }
      it->second->ended = true;
      gone.push_back(std::move(it->second));
      it = held_.erase(it);
    }
  }

  void drop_all() {
    end_where([](const std::string&, const Held&) { return true; });
  }

  // For tests: runs on a piece's own thread once it has taken hold of its
  // request, before it adds anything.
  void on_taken(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  void taken() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook();
  }

  // Called with mutex_ held.
  void unhold(Entry& entry) {
    entry.ended = true;
    if (auto found = held_.find(entry.id); found != held_.end() && found->second.get() == &entry) held_.erase(found);
  }

  void end_entry(Entry& entry) {
    std::lock_guard lock(mutex_);
    unhold(entry);
  }

  // Ends the requests idle past the limit into `gone` (freed by the caller
  // once the lock is let go) and answers when the next of the others is due.
  std::optional<Clock::time_point> expire(Clock::time_point now, std::vector<std::shared_ptr<Entry>>& gone) {
    std::optional<Clock::time_point> next;
    for (auto it = held_.begin(); it != held_.end();) {
      Entry& entry = *it->second;
      if (entry.at_work) {
        ++it;
        continue;
      }
      const auto due = entry.idle_since + idle_;
      if (now >= due) {
        entry.ended = true;
        gone.push_back(std::move(it->second));
        it = held_.erase(it);
        continue;
      }
      if (!next || due < *next) next = due;
      ++it;
    }
    return next;
  }

  // The timer: sleeps until the next request is due and frees it then.
  void watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      std::vector<std::shared_ptr<Entry>> gone;
      const auto next = expire(Clock::now(), gone);
      if (!gone.empty()) {
        lock.unlock();
        gone.clear();
        lock.lock();
        continue;
      }
      if (next) wake_.wait_until(lock, *next);
      else wake_.wait(lock);
    }
  }

  const std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<Entry>> held_;
  std::uint64_t last_id_ = 0;
  std::function<void()> hook_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace lasuro
