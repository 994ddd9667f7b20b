# shellcheck shell=bash
# The build cache outside the clone, shared by every clone on this machine, so that CI's clone of
# a commit reuses what a local scripts/test of it built: ccache's objects, the sysroots of
# scripts/deps (one per key), the release test's minimal system and the sources scripts/lint's
# clang-tidy passed. Sourced by the build scripts; it sets
#   UPDATER_CACHE     the cache folder, ${XDG_CACHE_HOME:-$HOME/.cache}/vantorel-updater unless set
#   ccache's settings, complete here: the user's own ccache configuration is not read
#   compiler_launcher the CMake arguments that compile C and C++ through ccache
# Every part of the cache may be missing or stale: what is missing is built again.
updater_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export UPDATER_CACHE=${UPDATER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantorel-updater}
mkdir -p "$UPDATER_CACHE"

# With CCACHE_DIR set, ccache reads its configuration from that folder only.
export CCACHE_DIR=${CCACHE_DIR:-$UPDATER_CACHE/ccache}
# Paths inside the clone are hashed relative to it and the working folder not at all
# (RelWithDebInfo's -g would otherwise put it into every hash), so another clone of the same
# commit hits. Six configurations with debug information need more than ccache's default 5 GB.
export CCACHE_BASEDIR=$updater_repo CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
unset CCACHE_HASHDIR CCACHE_DISABLE CCACHE_READONLY CCACHE_RECACHE

# Given to every configure; the sysroots' recipes (nested CMake projects in fresh folders) take
# it from the environment.
# shellcheck disable=SC2034
compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

# require_tools COMMAND:PACKAGE...: fails naming every command that is missing and the Debian
# package that brings it (scripts/setup installs them all).
require_tools() {
  local tool missing=()
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool%%:*} (Debian package ${tool#*:})")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  printf '%s: missing: %s; run scripts/setup\n' "$(basename "$0")" "${missing[*]}" >&2
  return 1
}
