// Searching every listed session's title, folder and transcript for all the
// words of a query. No index: each call lists and reads the sessions afresh,
// and the parse cache keeps that cheap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/scan.hpp"

namespace zelto {

struct SearchHit {
  std::string id;
  std::string title;
  std::string source;
  std::optional<std::string> cwd;
  std::int64_t updated = 0;
  std::uint32_t score = 0;
  std::vector<std::string> snippets;
};

// The query lower-cased (full Unicode mapping) and split at Unicode white
// space; never an empty word.
std::vector<std::string> query_words(std::string_view query);

// Whether the full lower-cased form of `text` contains `word` (itself lower
// case). ASCII words are found without lower-casing the text.
bool lowered_contains(std::string_view text, std::string_view word);

// The excerpt of `text` around the first occurrence of `first_word` in its
// lower-cased form: up to 61 characters before it ("…" in front when more
// precede), 160 characters in all, line feeds as blanks.
std::string search_snippet(std::string_view text, std::string_view first_word);

// One session's row, or nothing when it scores 0.
std::optional<SearchHit> search_session(const ParsedSession& session,
                                        const std::vector<std::string>& words);

// The best rows: by score, then newest, stable; at most 30.
void rank_hits(std::vector<SearchHit>& hits);

class Catalogue;

// The whole search over the sessions the catalogue lists.
std::vector<SearchHit> search_sessions(Catalogue& catalogue, std::string_view query);
std::vector<SearchHit> search_sessions(Catalogue& catalogue, std::string_view query,
                                       const std::vector<ScanEntry>& entries);

Json search_hit_json(const SearchHit& hit);

}  // namespace zelto
