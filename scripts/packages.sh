# The Debian packages that the project needs, and the function that installs the missing ones. Sourced by ./run and ./check.

BUILD_PACKAGES=(g++ cmake ninja-build pkg-config zlib1g-dev libasio-dev libssl-dev libpugixml-dev libcli11-dev
  libbenchmark-dev libgtest-dev libgmock-dev)
TEST_PACKAGES=(clang libclang-rt-14-dev llvm-14 sip-tester)
FULL_CHECK_PACKAGES=(git clang-format clang-tidy openssl tshark wireshark-common nginx-light kamailio
  kamailio-presence-modules)

need_packages() {
  if ! command -v dpkg-query >/dev/null; then
    echo "This is not a Debian system; make sure that the equivalents of these are installed: $*" >&2
    return
  fi
  local package missing=() as_root=()
  for package in "$@"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  echo "Installing missing packages: ${missing[*]}" >&2
  ((EUID == 0)) || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# build PRESET [TARGET...]: configures on first use, then builds. Progress goes to the standard error.
build() {
  local preset=$1
  shift
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" --log-level=WARNING >&2
  cmake --build "build/$preset" --parallel "$(nproc)" ${1:+--target} "$@" >&2
}
