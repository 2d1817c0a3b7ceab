# Sourced by the scripts: installs the Debian packages they need, when missing.
hueh_need() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

HUEH_LINUX_PACKAGES=(g++ cmake make libgtest-dev libbenchmark-dev binutils)
# The sanitizer, fuzzing and memcheck runs of scripts/test.
HUEH_CHECK_PACKAGES=(clang-14 libclang-rt-14-dev valgrind)
