#!/usr/bin/env bash
# The layer machinery must catch what it is there for: a lower layer that
# calls into a higher one fails the build, one that includes a higher layer's
# header fails scripts/check-layers, and a source file outside every layer is
# named. A two-layer project (low, high) is built with cmake/layers.cmake.
# Usage: layers_enforced.sh <dunmere-basic> <scratch dir>
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dir=$2
rm -rf "$dir" && mkdir -p "$dir/src/low" "$dir/src/high" && cd "$dir" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >CMakeLists.txt <<EOF
cmake_minimum_required(VERSION 3.24)
project(layers_fixture LANGUAGES CXX)
include($repo/cmake/layers.cmake)
dunmere_layer(low DIRS low)
dunmere_layer(high DIRS high BELOW low)
dunmere_write_layer_map(\${CMAKE_BINARY_DIR}/dunmere_layers.txt)
EOF
printf '#pragma once\nint low_value();\n' >src/low/low.hpp
printf '#include "low/low.hpp"\n\nint low_value() { return 1; }\n' >src/low/low.cpp
printf '#pragma once\nconstexpr int HIGH_LIMIT = 2;\nint high_value();\n' >src/high/high.hpp
printf '#include "high/high.hpp"\n\n#include "low/low.hpp"\n\nint high_value() { return low_value() + 1; }\n' \
  >src/high/high.cpp
clean_low=$(cat src/low/low.cpp)

build() { cmake --build build -j2 >build.log 2>&1; }
check() { bash "$repo/scripts/check-layers" build/dunmere_layers.txt src >check.log 2>&1; }

cmake -S . -B build >configure.log 2>&1 || { cat configure.log; echo "FAIL: fixture does not configure"; exit 1; }
build || fail "the clean fixture does not build: $(grep -m1 error build.log)"
check || fail "the clean fixture fails the include check: $(cat check.log)"

# Case table: what low.cpp becomes | does the build fail | does the include check fail | text the failure names.
while IFS='|' read -r name body build_fails check_fails names; do
  printf '%b' "$body" >src/low/low.cpp
  build
  built=$?
  check
  checked=$?
  if [ "$build_fails" = yes ]; then
    [ "$built" -ne 0 ] || fail "$name: the build passes"
    grep -q "$names" build.log || fail "$name: the build failure does not name $names"
  else
    [ "$built" -eq 0 ] || fail "$name: the build fails: $(grep -m1 error build.log)"
  fi
  if [ "$check_fails" = yes ]; then
    [ "$checked" -ne 0 ] || fail "$name: the include check passes"
    grep -q "$names" check.log || fail "$name: the include check does not name $names ($(cat check.log))"
  else
    [ "$checked" -eq 0 ] || fail "$name: the include check fails: $(cat check.log)"
  fi
done <<'CASES'
call up, declared by hand|#include "low/low.hpp"\n\nint high_value();\nint low_value() { return high_value(); }\n|yes|no|high_value
include up, header only|#include "low/low.hpp"\n#include "high/high.hpp"\n\nint low_value() { return HIGH_LIMIT; }\n|no|yes|src/low/low.cpp:2: layer low includes high/high.hpp of layer high
include down and sideways in the layer|#include "low/low.hpp"\n\nint low_value() { return 1; }\n|no|no|
CASES
printf '%s\n' "$clean_low" >src/low/low.cpp

# A directory no layer claims.
mkdir -p src/stray && printf '#pragma once\n' >src/stray/loose.hpp
check && fail "a file outside every layer passes the include check"
grep -q "src/stray/loose.hpp: belongs to no layer" check.log || fail "the loose file is not named: $(cat check.log)"

[ "$failures" -eq 0 ] && echo "layer checks: all cases pass"
exit $((failures > 0))
