#include "sessions/read_session.hpp"

#include "sessions/catalogue.hpp"

namespace zelto {

tl::expected<ParsedSession, std::string> read_session_file(std::string_view source,
                                                           const std::string& path) {
  // A catalogue of its own: its reading does not touch any cache.
  return Catalogue().read(source, path);
}

}  // namespace zelto
