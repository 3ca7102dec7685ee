/*
 * Cuts a path's text at its separators into views into that text, valid only while it lives;
 * unless kept as written, empty pieces and most "." pieces are dropped, and Normal folds each ".."
 * into the piece before it, so paths compare by their pieces.
 */
#include "util/path_text.hpp"

namespace zelto {

std::vector<std::string_view> path_pieces(std::string_view path, PathCut cut) {
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path.front() == '/';
  if (cut != PathCut::AsWritten && absolute) out.push_back("/");
  bool first = true;  // no piece of the path counted yet
  std::size_t start = 0;
  // Runs one past the end so the piece after the last separator is cut too: "a/" as written gives
  // "a" and "".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const bool separator = i < path.size() && (path[i] == '/' || (cut == PathCut::AsWritten && path[i] == '\\'));
    if (i < path.size() && !separator) continue;
    const std::string_view piece = path.substr(start, i - start);
    start = i + 1;
    if (cut == PathCut::AsWritten) {
      out.push_back(piece);
      continue;
    }
    if (piece.empty()) continue;
    if (piece == ".") {
      if (cut == PathCut::Named && first && !absolute) out.push_back(piece);
      first = false;
      continue;
    }
    first = false;
    if (cut == PathCut::Normal && piece == "..") {
      const std::size_t floor = absolute ? 1 : 0;  // the root stays
      // A ".." after a kept ".." cannot fold: "a/../.." gives "..".
      if (out.size() > floor && out.back() != "..") {
        out.pop_back();
        continue;
      }
      if (absolute) continue;  // nothing above the root
    }
    out.push_back(piece);
  }
  return out;
}

bool same_path_text(std::string_view a, std::string_view b, PathCut cut) {
  return path_pieces(a, cut) == path_pieces(b, cut);
}

}  // namespace zelto
