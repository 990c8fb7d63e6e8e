# Shared by scripts/test and scripts/run: package installation and build.
# shellcheck shell=bash

QUOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

quor_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the packages listed in scripts/packages that are not installed yet.
quor_install_packages() {
  local wanted native pkg installed missing=()
  wanted=$(grep -v '^\s*#' "$QUOR_ROOT/scripts/packages" | sed '/^\s*$/d')
  if grep -q ':arm64$' <<<"$wanted" && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    quor_as_root dpkg --add-architecture arm64
    quor_as_root apt-get update -qq
  fi
  # One query for the whole list: dpkg-query costs a good part of a second
  # per call on a busy machine. Names it does not know only make it complain.
  # shellcheck disable=SC2086 # one package name per word
  installed=$(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' $wanted 2>/dev/null |
    awk '$2 == "installed" { print $1 }' || true)
  native=$(dpkg --print-architecture)
  for pkg in $wanted; do
    # A name without an architecture means the machine's own, or "all".
    case $pkg in
      *:*) grep -qxF "$pkg" <<<"$installed" ;;
      *) grep -qxF -e "$pkg:$native" -e "$pkg:all" <<<"$installed" ;;
    esac || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  quor_as_root apt-get update -qq
  quor_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# quor_configure NAME [cmake options...]: configures build/NAME. A build
# already configured with the same options is left to ninja, which runs cmake
# again by itself when a CMakeLists.txt changes.
quor_configure() {
  local name=$1; shift
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  local launcher=()
  # Worktrees and clean clones rebuild the same sources: share the objects.
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  local dir=$QUOR_ROOT/build/$name
  local args=(-S "$QUOR_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_WERROR=$werror
    "${launcher[@]}" "$@")
  local stamp=$dir/.quor-configured-with
  [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${args[*]}" ] && return 0
  rm -f "$stamp"
  # Recorded only once cmake succeeded: a failed configure is tried again.
  CCACHE_BASEDIR=$QUOR_ROOT cmake "${args[@]}" || return
  printf '%s\n' "${args[*]}" > "$stamp"
}

# quor_compile NAME [TARGET...]: builds the TARGETs of build/NAME, or all of it.
quor_compile() {
  local name=$1; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  CCACHE_BASEDIR=$QUOR_ROOT cmake --build "$QUOR_ROOT/build/$name" -j "$(nproc)" "${targets[@]}"
}

# quor_build NAME [cmake options...]: configures and builds build/NAME.
quor_build() {
  quor_configure "$@" || return
  quor_compile "$1"
}
