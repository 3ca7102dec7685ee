#include "sessions/search.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "sessions/catalogue.hpp"
#include "sessions/folded_find.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

constexpr std::size_t kMaxRows = 30;
constexpr std::size_t kMaxSnippets = 3;
constexpr std::size_t kLeadChars = 61;
constexpr std::size_t kSnippetChars = 160;
constexpr unsigned kMaxSearchThreads = 8;

constexpr std::uint32_t kTitlePoints = 20;
constexpr std::uint32_t kUserPoints = 4;
constexpr std::uint32_t kOtherPoints = 1;

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A lower-case ASCII word, and whether lower-casing a text could add it
// where folding the text's ASCII letters does not.
class AsciiNeedle {
 public:
  explicit AsciiNeedle(std::string_view word) : folded_(word) {
    // Only two characters have lower-case forms holding ASCII letters: İ
    // gives "i" (and a combining dot), the Kelvin sign "k".
    has_i_ = word.find('i') != std::string_view::npos;
    has_k_ = word.find('k') != std::string_view::npos;
  }

  bool found_in(std::string_view hay) const { return folded_.found_in(hay); }

  // Whether lower-casing the text could make it hold the word where the
  // folded search did not find it.
  bool lowering_may_add(std::string_view text) const {
    return (has_i_ && text.find("\xC4\xB0") != std::string_view::npos) ||
           (has_k_ && text.find("\xE2\x84\xAA") != std::string_view::npos);
  }

 private:
  FoldedNeedle folded_;
  bool has_i_ = false, has_k_ = false;
};

// Tests texts against all the words of a query, lower-casing a text only when
// a word needs it.
class WordMatcher {
 public:
  explicit WordMatcher(const std::vector<std::string>& words) : words_(words) {
    for (const auto& w : words) {
      needles_.push_back(is_ascii(w) ? std::optional<AsciiNeedle>(AsciiNeedle(w)) : std::nullopt);
    }
  }

  bool all(std::string_view text) const {
    Lowered memo;
    for (std::size_t k = 0; k < words_.size(); ++k) {
      if (!has(k, text, memo)) return false;
    }
    return true;
  }

  // Whether the two texts joined by a blank hold every word: since no word
  // holds white space, each must lie in one of them.
  bool all(std::string_view a, std::string_view b) const {
    Lowered memo_a, memo_b;
    for (std::size_t k = 0; k < words_.size(); ++k) {
      if (!has(k, a, memo_a) && !has(k, b, memo_b)) return false;
    }
    return true;
  }

 private:
  struct Lowered {
    std::optional<std::string> text;
    std::optional<bool> ascii;
  };

  bool has(std::size_t k, std::string_view text, Lowered& memo) const {
    if (needles_[k]) {
      if (needles_[k]->found_in(text)) return true;
      // Lower-casing keeps every run of ASCII bytes as it is (folded), and
      // other characters stay outside ASCII, except two.
      if (!needles_[k]->lowering_may_add(text)) return false;
    } else {
      if (!memo.ascii) memo.ascii = is_ascii(text);
      if (*memo.ascii) return false;  // its lower-case form is ASCII too
    }
    if (!memo.text) memo.text = to_lower(text);
    return memo.text->find(words_[k]) != std::string::npos;
  }

  const std::vector<std::string>& words_;
  std::vector<std::optional<AsciiNeedle>> needles_;
};

// Moves a byte position back to the start of the character it falls in.
std::size_t char_start(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

// What search reads of a session, compact: the texts of the events it
// scores in one buffer, each event a few numbers. Kept per listed session
// while its file is unchanged, so a warm search reads no transcript and
// holds no events.
struct SearchTexts {
  struct Item {
    std::uint32_t at = 0;
    std::uint32_t len = 0;   // the text, or for a tool call its file
    std::uint32_t len2 = 0;  // for a tool call: its command, right after the file
    EventKind kind = EventKind::Note;
  };
  std::string id, title, source;
  std::optional<std::string> cwd;
  std::int64_t updated = 0;
  std::string blob;
  std::vector<Item> items;

  std::string_view view(std::uint32_t at, std::uint32_t len) const {
    return std::string_view(blob).substr(at, len);
  }
  // The bytes these texts hold.
  std::size_t bytes() const {
    return sizeof(SearchTexts) + id.capacity() + title.capacity() + source.capacity() +
           (cwd ? cwd->capacity() : 0) + blob.capacity() + items.capacity() * sizeof(Item);
  }
};

std::uint32_t size32(std::size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }

std::shared_ptr<const SearchTexts> search_texts(const ParsedSession& session) {
  auto t = std::make_shared<SearchTexts>();
  const SessionSummary& s = session.summary;
  t->id = s.id;
  t->title = s.title;
  t->source = s.source;
  t->cwd = s.cwd;
  t->updated = s.updated;
  std::size_t bytes = 0, count = 0;
  for (const SessionEvent& e : session.events) {
    if (e.kind == EventKind::User || e.kind == EventKind::Assistant || e.kind == EventKind::Note) {
      bytes += e.text.size();
      ++count;
    } else if (e.kind == EventKind::Tool) {
      bytes += (e.file ? e.file->size() : 0) + (e.command ? e.command->size() : 0);
      ++count;
    }
  }
  // Texts past 4 GiB in one session are not searched.
  t->blob.reserve(std::min<std::size_t>(bytes, UINT32_MAX));
  t->items.reserve(count);
  const auto add = [&](std::string_view text) {
    const std::size_t room = UINT32_MAX - t->blob.size();
    text = text.substr(0, room);
    t->blob.append(text);
    return size32(text.size());
  };
  for (const SessionEvent& e : session.events) {
    SearchTexts::Item item;
    item.kind = e.kind;
    item.at = size32(t->blob.size());
    if (e.kind == EventKind::User || e.kind == EventKind::Assistant || e.kind == EventKind::Note) {
      item.len = add(e.text);
    } else if (e.kind == EventKind::Tool) {
      item.len = add(e.file ? std::string_view(*e.file) : std::string_view());
      item.len2 = add(e.command ? std::string_view(*e.command) : std::string_view());
    } else {
      continue;
    }
    t->items.push_back(item);
  }
  return t;
}

std::optional<SearchHit> search_one(const SearchTexts& t, const std::vector<std::string>& words,
                                    const WordMatcher& match) {
  std::uint32_t score = 0;
  if (match.all(t.title, t.cwd ? std::string_view(*t.cwd) : std::string_view())) score = kTitlePoints;
  std::vector<std::string> snippets;
  for (const SearchTexts::Item& e : t.items) {
    const std::uint32_t points = e.kind == EventKind::User ? kUserPoints : kOtherPoints;
    const bool tool = e.kind == EventKind::Tool;
    const std::string_view text = t.view(e.at, e.len);
    const bool matched = tool ? match.all(text, t.view(e.at + e.len, e.len2)) : match.all(text);
    if (!matched) continue;
    score = static_cast<std::uint32_t>(sat_u32(std::uint64_t{score} + points));
    if (!tool && snippets.size() < kMaxSnippets) snippets.push_back(search_snippet(text, words.front()));
  }
  if (score == 0) return std::nullopt;
  SearchHit hit;
  hit.id = t.id;
  hit.title = t.title;
  hit.source = t.source;
  hit.cwd = t.cwd;
  hit.updated = t.updated;
  hit.score = score;
  hit.snippets = std::move(snippets);
  return hit;
}

}  // namespace

std::vector<std::string> query_words(std::string_view query) {
  const std::string lowered = to_lower(query);
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < lowered.size();) {
    const std::size_t at = i;
    const char32_t c = next_scalar(lowered, i);
    if (is_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(lowered, at, i - at);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool lowered_contains(std::string_view text, std::string_view word) {
  const std::vector<std::string> words{std::string(word)};
  return WordMatcher(words).all(text);
}

std::string search_snippet(std::string_view text, std::string_view first_word) {
  const std::string lowered = to_lower(text);
  std::size_t at = lowered.find(first_word);
  if (at == std::string::npos) at = 0;
  // Walk back at most 61 characters; anything still before them is cut.
  std::size_t start = at;
  std::size_t back = 0;
  while (start > 0 && back < kLeadChars) {
    start = char_start(lowered, start - 1);
    ++back;
  }
  const bool cut_front = start > 0;
  std::size_t from = char_start(text, std::min(start, text.size()));
  std::string out = cut_front ? "…" : "";
  std::size_t taken = 0;
  while (from < text.size() && taken < kSnippetChars) {
    std::size_t next = from + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    if (text[from] == '\n') {
      out.push_back(' ');
    } else {
      out.append(text.substr(from, next - from));
    }
    from = next;
    ++taken;
  }
  return out;
}

std::optional<SearchHit> search_session(const ParsedSession& session,
                                        const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const WordMatcher match(words);
  return search_one(*search_texts(session), words, match);
}

void rank_hits(std::vector<SearchHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.updated > b.updated;
  });
  if (hits.size() > kMaxRows) hits.resize(kMaxRows);
}

std::vector<SearchHit> search_sessions(Catalogue& catalogue, std::string_view query) {
  if (query_words(query).empty()) return {};
  return search_sessions(catalogue, query, catalogue.scan());
}

std::vector<SearchHit> search_sessions(Catalogue& catalogue, std::string_view query,
                                       const std::vector<ScanEntry>& entries) {
  const std::vector<std::string> words = query_words(query);
  if (words.empty()) return {};
  const WordMatcher match(words);
  // The texts of sessions no longer listed are not kept.
  catalogue.keep_only(entries);
  std::vector<std::optional<SearchHit>> rows(entries.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < entries.size();) {
      // The texts are made from the session with its events once per file
      // version; the events themselves are not kept for search.
      const auto kept = catalogue.kept(entries[i], [](const ParsedSession& s) {
        auto texts = search_texts(s);
        const std::size_t bytes = texts->bytes();
        return Catalogue::KeptValue{std::move(texts), bytes};
      });
      if (kept) rows[i] = search_one(*std::static_pointer_cast<const SearchTexts>(kept), words, match);
    }
  };
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>({hw, kMaxSearchThreads, entries.size()}));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::vector<SearchHit> hits;
  for (auto& r : rows) {
    if (r) hits.push_back(std::move(*r));
  }
  rank_hits(hits);
  return hits;
}

Json search_hit_json(const SearchHit& hit) {
  Json out = Json::object();
  out["id"] = hit.id;
  out["title"] = hit.title;
  out["source"] = hit.source;
  out["cwd"] = value_or_null(hit.cwd);
  out["updated"] = hit.updated;
  out["score"] = hit.score;
  Json snippets = Json::array();
  for (const auto& s : hit.snippets) snippets.push_back(s);
  out["snippets"] = std::move(snippets);
  return out;
}

}  // namespace zelto
