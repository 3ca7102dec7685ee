/*
 * Keeps large answers under random 32-digit hex names in one map guarded by a single mutex, and
 * hands them out whole or in slices. Every put, take and take_piece first drops entries whose last
 * activity is at least keep_ old, so stale answers go even without a timer. When an arm callback
 * exists, put arms it once while no sweep is pending, and each sweep drops stale entries and
 * re-arms for the oldest one still waiting. take_piece returns slices that share the kept text and
 * advances a per-entry offset, which restarts that entry's time.
 */
#include "shell/reply_store.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <stdexcept>

namespace zelto {

namespace {

std::string random_name() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  // getrandom may fill fewer bytes than asked, so this loops until all 16 are filled, retrying
  // after a signal (EINTR) and throwing on any other error.
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for an answer's name");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // Each byte becomes two lowercase hex digits, high nibble first: 0x3f gives "3f", so 16 bytes
    // give 32 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

ReplyStore::ReplyStore(std::chrono::milliseconds keep, Clock clock, Arm arm)
    : keep_(keep), clock_(std::move(clock)), arm_(std::move(arm)) {}

std::string ReplyStore::put(std::shared_ptr<const std::string> text) {
  std::string name = random_name();
  // The clock is read once, and that time serves both to drop stale entries and to date the new
  // one.
  const auto now = clock_();
  bool arm = false;
  {
    std::lock_guard lock(mu_);
    drop_stale(now);
    // A name equal to one already kept replaces that entry.
    kept_.insert_or_assign(name, Kept{std::move(text), now});
    // armed_ is set under the lock so only one put arms while a sweep is pending; arm_ itself runs
    // after the lock is released, because it receives the store and may call back into it, which
    // would deadlock on the non-recursive mu_.
    if (arm_ && !armed_) arm = armed_ = true;
  }
  // Nothing was due before this answer, so it is the first to be due.
  if (arm) arm_(*this, keep_);
  return name;
}

std::shared_ptr<const std::string> ReplyStore::take(std::string_view name) {
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_stale(now);
  const auto it = kept_.find(name);
  if (it == kept_.end()) return nullptr;
  // The text is moved out before the entry is erased, so the caller ends up with the pointer the
  // store held.
  auto text = std::move(it->second.text);
  kept_.erase(it);
  return text;
}

std::optional<ReplyStore::Piece> ReplyStore::take_piece(std::string_view name, std::size_t most) {
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_stale(now);
  const auto it = kept_.find(name);
  if (it == kept_.end()) return std::nullopt;
  Kept& kept = it->second;
  // Worked example: for a 2.5 MB text with 2 MB already given and most at 1 MB, the piece is 0.5
  // MB. A most of 0 is treated as 1. An empty text yields one zero-size piece and is then
  // forgotten.
  Piece piece{kept.text, kept.given, std::min(std::max<std::size_t>(most, 1), kept.text->size() - kept.given)};
  kept.given += piece.size;
  // Taking a piece refreshes the entry's time, so the rest of the answer gets the full keep again.
  kept.at = now;
  if (kept.given >= kept.text->size()) kept_.erase(it);
  return piece;
}

std::size_t ReplyStore::waiting() const {
  std::lock_guard lock(mu_);
  return kept_.size();
}

std::optional<std::chrono::milliseconds> ReplyStore::sweep() {
  const auto now = clock_();
  std::optional<std::chrono::milliseconds> next;
  {
    std::lock_guard lock(mu_);
    drop_stale(now);
    next = next_due(now);
    // armed_ stays false when nothing waits, so the next put arms the timer again.
    armed_ = next && arm_;
  }
  if (next && arm_) arm_(*this, *next);
  return next;
}

void ReplyStore::drop_stale(std::chrono::steady_clock::time_point now) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    // An entry exactly keep_ old is already stale, because the comparison is >=.
    it = now - it->second.at >= keep_ ? kept_.erase(it) : std::next(it);
  }
}

std::optional<std::chrono::milliseconds> ReplyStore::next_due(std::chrono::steady_clock::time_point now) const {
  std::optional<std::chrono::steady_clock::time_point> oldest;
  for (const auto& [name, kept] : kept_) {
    if (!oldest || kept.at < *oldest) oldest = kept.at;
  }
  if (!oldest) return std::nullopt;
  // Rounding up keeps the timer from firing before the entry is due. Entries left by drop_stale
  // are younger than keep_, and the 1 ms floor turns a sub-millisecond remainder (0.6 ms becomes 1
  // ms) or a zero into a real wait.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*oldest + keep_ - now);
  return std::max(left, std::chrono::milliseconds(1));
}

std::string reply_reference_envelope(std::string_view name, std::size_t bytes) {
  // For example, the name "ab12" and 300000 bytes give {"ok":true,"ref":"ab12","size":300000}.
  return R"({"ok":true,"ref":")" + std::string(name) + R"(","size":)" + std::to_string(bytes) + "}";
}

}  // namespace zelto
