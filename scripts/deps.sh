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

# Installs a package again when a program it provides has gone missing while
# dpkg still lists it as installed. Arguments: COMMAND:PACKAGE pairs.
hueh_need_commands() {
  local broken=()
  local pair
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || broken+=("${pair#*:}")
  done
  [ ${#broken[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "reinstalling: ${broken[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --reinstall --no-install-recommends "${broken[@]}" </dev/null
}

# help2man makes huehost's manual page from its --help; man-db shows it.
HUEH_LINUX_PACKAGES=(g++ cmake make libgtest-dev libbenchmark-dev binutils pkg-config libspng-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev help2man man-db)

# Adds a foreign dpkg architecture when missing; the next hueh_need that
# installs anything updates the package lists first.
hueh_need_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "adding architecture: $1"
  "${sudo[@]}" dpkg --add-architecture "$1"
}

# The Windows DLLs: both MinGW-w64 compilers, zlib for huehost's PNG writer,
# and Wine to test them (its 32-bit part comes from the i386 architecture).
HUEH_WINDOWS_ARCHITECTURE=i386
HUEH_WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine32:i386
  wine64)
HUEH_WINDOWS_COMMANDS=(
  i686-w64-mingw32-g++-posix:g++-mingw-w64-i686-posix
  i686-w64-mingw32-gcc-posix:gcc-mingw-w64-i686-posix
  i686-w64-mingw32-ar:binutils-mingw-w64-i686
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
  x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix
  x86_64-w64-mingw32-ar:binutils-mingw-w64-x86-64
  wine:wine
  wineserver:wine
)

# The WebAssembly module: clang's wasm32 target and wasm-ld, the C and C++
# headers and libraries for wasm32-wasi, and Node to test it.
HUEH_WASM_PACKAGES=(clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 nodejs)

# The page's tests: Debian's Chromium and its WebDriver, Selenium for
# Debian's python3, and a Japanese font for the page's screenshot.
HUEH_WEB_PACKAGES=(chromium chromium-driver python3 python3-selenium fonts-ipafont-gothic)

# The sanitizer, fuzzing and memcheck runs of scripts/test.
HUEH_CHECK_PACKAGES=(clang-14 libclang-rt-14-dev valgrind)

# bench/host_bench.sh: the tools huehost is measured against, GNU time for
# peak memory, and a real photograph to scale up (matplotlib's sample photo).
HUEH_BENCH_PACKAGES=(imagemagick libvips-tools time python-matplotlib-data)
