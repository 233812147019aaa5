# lib.sh: what the scripts share. A script sources it after changing to the
# repository's root:   . scripts/lib.sh

# sudo when not root (a fresh machine's root has no sudo).
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# lavron3_install PACKAGE...: installs those of the Debian packages that are
# missing. With LAVRON3_APT_UPDATE set, the package lists are refreshed even
# when nothing is missing (a source entry was just added).
lavron3_install() {
  _l3_missing=""
  for _l3_p in "$@"; do
    dpkg-query -W -f='${Status}' "$_l3_p" 2>/dev/null | grep -q "ok installed" || _l3_missing="$_l3_missing $_l3_p"
  done
  if [ -n "$_l3_missing" ] || [ -n "${LAVRON3_APT_UPDATE:-}" ]; then
    $SUDO apt-get update
  fi
  if [ -n "$_l3_missing" ]; then
    echo "Installing:$_l3_missing"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $_l3_missing
  fi
}

# The compiler launcher option when ccache is there (nothing otherwise).
lavron3_launcher() {
  command -v ccache >/dev/null 2>&1 && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  return 0
}

# lavron3_configure DIR [cmake options...]: configures DIR (RelWithDebInfo
# unless the options name a build type); a folder configured before gets the
# options given again, so an option added later is never lost.
lavron3_configure() {
  _l3_dir="$1"; shift
  if [ ! -f "$_l3_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$_l3_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(lavron3_launcher) "$@"
  elif [ $# -gt 0 ]; then
    cmake -S . -B "$_l3_dir" "$@" >/dev/null
  fi
}

# lavron3_build DIR [TARGET...]: builds DIR's targets (all by default) on
# every core.
lavron3_build() {
  _l3_dir="$1"; shift
  _l3_targets=""
  for _l3_t in "$@"; do _l3_targets="$_l3_targets --target $_l3_t"; done
  cmake --build "$_l3_dir" -j"$(nproc)" $_l3_targets
}

# lavron3_wait_until TEST TENTHS: a wait of at most TENTHS tenths of a second
# for the shell test TEST (a string evaluated each time); 1 when it never
# held.
lavron3_wait_until() {
  _l3_i=0
  while ! eval "$1"; do
    _l3_i=$((_l3_i + 1)); [ $_l3_i -le "$2" ] || return 1
    sleep 0.1
  done
}
