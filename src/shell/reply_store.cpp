#include "shell/reply_store.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <stdexcept>

namespace zelto {

namespace {

std::string random_name() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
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
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

ReplyStore::ReplyStore(std::chrono::milliseconds keep, Clock clock)
    : keep_(keep), clock_(std::move(clock)) {}

std::string ReplyStore::put(std::shared_ptr<const std::string> text) {
  std::string name = random_name();
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_stale(now);
  kept_.insert_or_assign(name, Kept{std::move(text), now});
  return name;
}

std::shared_ptr<const std::string> ReplyStore::take(std::string_view name) {
  const auto now = clock_();
  std::lock_guard lock(mu_);
  drop_stale(now);
  const auto it = kept_.find(name);
  if (it == kept_.end()) return nullptr;
  auto text = std::move(it->second.text);
  kept_.erase(it);
  return text;
}

std::size_t ReplyStore::waiting() const {
  std::lock_guard lock(mu_);
  return kept_.size();
}

void ReplyStore::drop_stale(std::chrono::steady_clock::time_point now) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    it = now - it->second.at >= keep_ ? kept_.erase(it) : std::next(it);
  }
}

std::string reply_reference_envelope(std::string_view name) {
  return R"({"ok":true,"ref":")" + std::string(name) + "\"}";
}

}  // namespace zelto
