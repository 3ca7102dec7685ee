// Paths as text: the pieces between their separators, and whether two paths
// name the same file by their text alone (no file system is asked).
#pragma once

#include <string_view>
#include <vector>

namespace zelto {

// How a path's text is cut into pieces.
enum class PathCut {
  // Every piece as written, between '/' and '\\' (paths of either system):
  // an absolute path's first piece is empty, and so is the piece after a
  // trailing separator or between repeated ones.
  AsWritten,
  // The pieces that name the file: an absolute path's first piece is "/";
  // empty pieces and "." pieces other than a relative path's leading one
  // do not count; ".." stays as written.
  Named,
  // The same with "." pieces dropped everywhere and each ".." taking away
  // the piece before it (a ".." right after the root is dropped, and a
  // relative path's leading ".." stays): the path made normal by its text.
  Normal,
};

std::vector<std::string_view> path_pieces(std::string_view path, PathCut cut);

// Whether two paths name the same file by their text: their pieces are the
// same when cut by `cut` (PathCut::Named or PathCut::Normal).
bool same_path_text(std::string_view a, std::string_view b, PathCut cut);

}  // namespace zelto
