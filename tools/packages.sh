# Installs the Debian packages the build needs when any is missing. Sourced by ./run and ./test.
RPLX2_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libqcustomplot-dev
                libpugixml-dev libgtest-dev libgmock-dev libbenchmark-dev
                # the headless simulator's JSON reader and its command line
                nlohmann-json3-dev libcli11-dev
                # the spectrum of a trace
                libfftw3-dev
                # the desktop files' validators and the MIME database the install test uses
                desktop-file-utils appstream libxml2-utils shared-mime-info libglib2.0-bin
                # dpkg-shlibdeps, which finds the Debian package's dependencies, and
                # dpkg-buildflags; the package's checker and the clean root it is installed on
                dpkg-dev lintian debootstrap
                # the circuit simulator the tests run exported netlists on
                ngspice
                # the picture generator the tests rerun, and tools/format.sh
                python3 clang-format
                # fuzzing: clang with libFuzzer, and curl for the pugixml source it instruments
                clang libclang-rt-14-dev curl)

ensure_packages() {
  local missing=()
  local p
  for p in "${RPLX2_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The German locale lets the tests prove that files never follow the user's decimal comma.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends locales >&2 || return 0
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 >&2 || true
}
