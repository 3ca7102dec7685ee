#!/usr/bin/env bash
# layers_test.sh CMAKE LAYERS_FILE: configures two small projects of two
# folders each with the layer check; the one whose first folder links the
# second must fail with a sentence naming both, the other must pass.
set -euo pipefail
cmake_bin=$1
layers=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_project DIR FIRST_LINKS SECOND_LINKS
make_project() {
  local dir=$1
  mkdir -p "$dir/first" "$dir/second"
  cat > "$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(layers LANGUAGES CXX)
include($layers)
add_subdirectory(first)
add_subdirectory(second)
zelto_check_layers(first second)
CMAKE
  echo 'int first() { return 1; }' > "$dir/first/first.cpp"
  echo 'int second() { return 2; }' > "$dir/second/second.cpp"
  cat > "$dir/first/CMakeLists.txt" <<CMAKE
add_library(zelto_first STATIC first.cpp)
add_library(zelto::first ALIAS zelto_first)
$2
CMAKE
  cat > "$dir/second/CMakeLists.txt" <<CMAKE
add_library(zelto_second STATIC second.cpp)
add_library(zelto::second ALIAS zelto_second)
$3
CMAKE
}

make_project "$work/wrong" 'target_link_libraries(zelto_first PRIVATE zelto::second)' ''
if "$cmake_bin" -S "$work/wrong" -B "$work/wrong/build" > "$work/wrong.log" 2>&1; then
  echo "a folder linking a later one was accepted"
  exit 1
fi
if ! grep -q "first: zelto_first links zelto_second of second, a folder listed after it" "$work/wrong.log"; then
  echo "the refusal does not name both folders:"
  cat "$work/wrong.log"
  exit 1
fi

make_project "$work/right" '' 'target_link_libraries(zelto_second PUBLIC zelto::first)'
if ! "$cmake_bin" -S "$work/right" -B "$work/right/build" > "$work/right.log" 2>&1; then
  echo "a folder linking an earlier one was refused:"
  cat "$work/right.log"
  exit 1
fi
