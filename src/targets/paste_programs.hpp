// The program names that automatic paste waits for. The page names a
// target's programs by their Windows file names ("code.exe"); this table
// gives, for each such name, the Linux programs and window classes of the
// same application.
#pragma once

#include <string_view>
#include <vector>

namespace zelto {

struct PasteProgram {
  std::string_view sent;                    // as the page sends it, in lower case
  std::vector<std::string_view> programs;   // file names of the running program
  std::vector<std::string_view> classes;    // window class names, in lower case
};

// Every row, one per name the page sends.
const std::vector<PasteProgram>& paste_programs();

// The row of a name the page sends (already lower-cased), or null.
const PasteProgram* paste_program(std::string_view sent);

}  // namespace zelto
