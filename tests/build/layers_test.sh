#!/usr/bin/env bash
# layers_test.sh CMAKE LAYERS_FILE: the layer check on a small tree of its
# own. The tree as written passes: its folders link and include only what the
# "may use" column of its table allows (and what comes along through public
# links, which is not use). Each case then changes one thing and must stop the
# configuration with the sentence it names, or, for the "pass" cases, still
# pass. The cases share one build folder, so the compiler is looked for once.
set -euo pipefail
cmake_bin=$1
layers=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

table_rows() {
  cat <<'ROWS'
| `src/base` | the bottom | libfoo, the dynamic loader |
| `src/mid/inner` | a folder inside another | base |
| `src/mid` | the middle | base, `inner`; Bar only in `x/` [loaded late] |
| `src/top`, `src/side` | the top | everything above, GTK |
| `tools/` | a tool | mid |
| `tests/` | the tests | |
ROWS
}

write_tree() {
  rm -rf "$tree"
  mkdir -p "$tree/docs" "$tree/src/base" "$tree/src/mid/inner" "$tree/src/top" "$tree/src/side" \
    "$tree/tools/base"
  cat > "$tree/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(layers LANGUAGES CXX)
include($layers)
set(dirs src/base src/mid/inner src/mid src/top src/side tools)
foreach(dir IN LISTS dirs)
  add_subdirectory(\${dir})
endforeach()
zelto_check_layers(TABLE docs/table.md INCLUDE_ROOT src FOLDERS \${dirs})
CMAKE
  { printf '# Folders\n\nThe table.\n\n| folder | owns | may use |\n|---|---|---|\n'
    table_rows
    printf '\nAfter the table.\n\n| other | table |\n|---|---|\n| `src/top` | not read |\n'
  } > "$tree/docs/table.md"
  local name
  for name in base inner mid top side; do
    local dir=src/$name
    [ $name = inner ] && dir=src/mid/inner
    printf 'int %s();\n' $name > "$tree/$dir/$name.hpp"
    printf '#include "%s/%s.hpp"\nint %s() { return 1; }\n' "${dir#src/}" $name $name > "$tree/$dir/$name.cpp"
    printf 'add_library(f_%s STATIC %s.cpp)\nadd_library(f::%s ALIAS f_%s)\n' $name $name $name $name \
      > "$tree/$dir/CMakeLists.txt"
  done
  echo 'target_link_libraries(f_inner PUBLIC f::base)' >> "$tree/src/mid/inner/CMakeLists.txt"
  echo 'target_link_libraries(f_mid PUBLIC f::inner PRIVATE f::base)' >> "$tree/src/mid/CMakeLists.txt"
  echo 'target_link_libraries(f_top PUBLIC f::mid)' >> "$tree/src/top/CMakeLists.txt"
  echo 'target_link_libraries(f_side PRIVATE f::top f::base)' >> "$tree/src/side/CMakeLists.txt"
  printf '#include "mid/inner/inner.hpp"\n#include "base/base.hpp"\n' >> "$tree/src/mid/mid.cpp"
  printf '#include "mid/mid.hpp"\n#include "base/base.hpp"\n#include "mid/inner/inner.hpp"\n' \
    >> "$tree/src/top/top.cpp"
  # tools/base/local.hpp is the tool's own: the quoted name is found beside
  # the source before the include root.
  echo 'int local();' > "$tree/tools/base/local.hpp"
  cat > "$tree/tools/tool.cpp" <<'CPP'
#include <vector>
#include "mid/mid.hpp"
#include "base/local.hpp"
int main() { return 0; }
CPP
  cat > "$tree/tools/CMakeLists.txt" <<'CMAKE'
add_executable(f_tool tool.cpp)
# f::base comes along through f::mid: not the tool's use.
if(TARGET f::mid)
  target_link_libraries(f_tool PRIVATE f::mid)
endif()
CMAKE
}

# set_row FOLDER_CELL NEW_ROW: the table's row whose first cell is FOLDER_CELL.
set_row() {
  local rows
  rows=$(table_rows | awk -v cell="$1" -v row="$2" -F' [|] ' '$1 == "| " cell { print row; next } { print }')
  { printf '| folder | owns | may use |\n|---|---|---|\n'; printf '%s\n' "$rows"; } > "$tree/docs/table.md"
}

# Each case: a name, the change (shell run in the tree), and the sentences
# (between "|") the configuration must stop with, or "pass".
cases=(
  "as written"
  ":"
  "pass"

  "a folder links one after it"
  "echo 'target_link_libraries(f_base PRIVATE f::top)' >> src/base/CMakeLists.txt"
  "src/base/CMakeLists.txt:3: src/base (f_base) links f::top of src/top, which is not on its \"may use\" list (docs/table.md:7: libfoo, the dynamic loader)"

  "a private link to a folder above but not on the list"
  "echo 'target_link_libraries(f_tool PRIVATE f::base)' >> tools/CMakeLists.txt"
  "tools/CMakeLists.txt:6: tools (f_tool) links f::base of src/base, which is not on its \"may use\" list (docs/table.md:11: mid)"

  "the link's line is its use, not a test for the target"
  "sed -i 's/PRIVATE f::mid/PRIVATE f::mid f::inner/; s/TARGET f::mid/TARGET f::inner/' tools/CMakeLists.txt"
  "tools/CMakeLists.txt:4: tools (f_tool) links f::inner of src/mid/inner"

  "an include of a folder not on the list"
  "printf '#include \"base/base.hpp\"\n' >> tools/tool.cpp"
  "tools/tool.cpp:5: tools includes base/base.hpp of src/base, which is not on its \"may use\" list (docs/table.md:11: mid)"

  "an include of the folder inside a folder on the list"
  "sed -i '1i #include <mid/inner/inner.hpp>' tools/tool.cpp"
  "tools/tool.cpp:1: tools includes mid/inner/inner.hpp of src/mid/inner"

  "an include that climbs out of its folder"
  "printf '  #  include \"../../top/top.hpp\" // the top\n' >> src/mid/inner/inner.cpp"
  "src/mid/inner/inner.cpp:3: src/mid/inner includes ../../top/top.hpp of src/top, which is not on its \"may use\" list (docs/table.md:8: base)"

  "the files of a folder inside another are its own"
  "printf '#include \"mid/mid.hpp\"\n' >> src/mid/inner/inner.cpp"
  "src/mid/inner/inner.cpp:3: src/mid/inner includes mid/mid.hpp of src/mid"

  "the files of a folder inside another are not its outer folder's"
  "sed -i 's/| base, \`inner\`.*|\$/| inner |/' docs/table.md; grep -q '| inner |' docs/table.md; sed -i '/base/d' src/mid/mid.cpp; sed -i 's/ PRIVATE f::base//' src/mid/CMakeLists.txt; printf '#include \"base/base.hpp\"\n' >> src/mid/inner/inner.cpp"
  "pass"

  "a folder with nothing on its list"
  "printf '#include \"mid/mid.hpp\"\n' > src/base/x.hpp; sed -i 's/| libfoo, the dynamic loader |/| |/' docs/table.md"
  "src/base/x.hpp:1: src/base includes mid/mid.hpp of src/mid, which is not on its \"may use\" list (docs/table.md:7: nothing)"

  "the same row: a later folder may use an earlier one"
  "echo 'target_link_libraries(f_top PRIVATE f::side)' >> src/top/CMakeLists.txt"
  "src/top/CMakeLists.txt:4: src/top (f_top) links f::side of src/side"

  "every fault is told, not only the first"
  "printf '#include \"top/top.hpp\"\n' >> src/base/base.cpp; printf '#include \"base/base.hpp\"\n' >> tools/tool.cpp"
  "src/base/base.cpp:3: src/base includes top/top.hpp of src/top|tools/tool.cpp:5: tools includes base/base.hpp of src/base"

  "a list that names a folder below"
  "set_row '\`src/base\`' '| \`src/base\` | the bottom | mid |'"
  "docs/table.md:3: src/base may use mid, which is not above it in the folder table"

  "a list that names its own folder"
  "set_row '\`tools/\`' '| \`tools/\` | a tool | mid, tools |'"
  "docs/table.md:7: tools may use tools, which is not above it"

  "a folder by its path"
  "set_row '\`tools/\`' '| \`tools/\` | a tool | \`src/mid\` |'"
  "pass"

  "a folder the table lacks"
  "set_row '\`src/top\`, \`src/side\`' '| \`src/top\` | the top | everything above |'"
  "docs/table.md: the folder table has no row for src/side"

  "rows in another order than the build's"
  "set_row '\`src/top\`, \`src/side\`' '| \`src/side\`, \`src/top\` | the top | everything above |'"
  "the folder table lists the folders as src/base, src/mid/inner, src/mid, src/side, src/top, tools, the build as src/base, src/mid/inner, src/mid, src/top, src/side, tools: they must agree"

  "no table"
  "echo '# Folders' > docs/table.md"
  "docs/table.md has no folder table"

  "two folders of one name"
  "set_row '\`tests/\`' '| \`tests/\`, \`tests/base\` | the tests | |'"
  "two folders of the table are called base"
)

failed=0
for ((i = 0; i < ${#cases[@]}; i += 3)); do
  name=${cases[i]}
  change=${cases[i + 1]}
  want=${cases[i + 2]}
  write_tree
  (cd "$tree" && eval "$change")
  status=0
  "$cmake_bin" -S "$tree" -B "$work/build" > "$work/log" 2>&1 || status=$?
  # CMake folds long messages into lines; the sentence is looked for in one.
  said=$(tr '\n' ' ' < "$work/log" | tr -s ' ')
  if [ "$want" = pass ]; then
    if [ $status -ne 0 ]; then
      echo "FAIL: $name: the configuration stopped:"; cat "$work/log"; failed=1
    fi
  elif [ $status -eq 0 ]; then
    echo "FAIL: $name: the configuration went on"; failed=1
  else
    IFS='|' read -r -a sentences <<< "$want"
    for sentence in "${sentences[@]}"; do
      if [[ "$said" != *"$sentence"* ]]; then
        echo "FAIL: $name: no \"$sentence\" in:"; cat "$work/log"; failed=1
      fi
    done
  fi
done
exit $failed
