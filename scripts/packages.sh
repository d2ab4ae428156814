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
    is_installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "Install these packages as root, then try again: ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo)
  fi

  local service new_services=()
  for service in "${!PEER_SERVICES[@]}"; do
    is_installed "${PEER_SERVICES[$service]}" || new_services+=("$service")
  done
  echo "Installing missing packages: ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  for service in "${new_services[@]}"; do
    if is_installed "${PEER_SERVICES[$service]}"; then quiet_service "$service"; fi
  done
}

# The peers whose packages start a system service. The tests run their own instances, and the system's would hold the
# ports that they and the example use (5060 and 80), so a service that came with this installation is stopped and
# disabled. One that was there before stays as it was. Each service with the package that brings it: a package that was
# removed but not purged leaves its files behind, so only its state tells whether the user had the service.
declare -A PEER_SERVICES=([kamailio]=kamailio [nginx]=nginx-common)

is_installed() {
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null) == installed ]]
}

# Uses the caller's as_root.
quiet_service() {
  echo "Stopping and disabling the system service $1, which the tests do not need" >&2
  if [[ -d /run/systemd/system ]]; then
    "${as_root[@]}" systemctl disable --now --quiet "$1.service" ||
      echo "Could not stop and disable $1: do it by hand" >&2
  else
    "${as_root[@]}" service "$1" stop >/dev/null 2>&1 || true  # it may not have started
    "${as_root[@]}" update-rc.d "$1" disable >/dev/null 2>&1 || echo "Could not disable $1: stop it by hand" >&2
    # Also for a system that boots with systemd later.
    if command -v systemctl >/dev/null; then
      "${as_root[@]}" systemctl disable --quiet "$1.service" 2>/dev/null || true
    fi
  fi
}

# build PRESET [TARGET...]: configures on first use, then builds. Progress goes to the standard error, and a build that
# is up to date says nothing, so that what follows it comes first.
build() {
  local preset=$1
  shift
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" --log-level=WARNING >&2
  local idle='^(ninja: no work to do\.|\[0/[0-9]+\] Re-checking globbed directories\.\.\.)$'
  cmake --build "build/$preset" --parallel "$(nproc)" ${1:+--target} "$@" | { grep --line-buffered -vE "$idle" || true; } >&2
}
