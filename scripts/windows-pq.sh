#!/bin/sh
# windows-pq.sh: prints the folder of PostgreSQL's client library (libpq)
# with OpenSSL for TLS, both static, for 64-bit Windows (MinGW-w64), building
# them first from Debian's own source packages (openssl, postgresql-15) when
# the cache has none for this script and this compiler. It sits in the cache
# beside the static Qt of windows-qt.sh and is made in the same step of
# windows.sh. Progress goes to stderr and to the build log; the last line on
# stdout is the prefix, which holds include/, lib/ and libpq.cmake (the
# imported target PostgreSQL::PostgreSQL with everything it links).
#
# With --cached it only looks: it prints the prefix when the cache has a
# complete build and otherwise exits with 3.
#
#   LAVRON3_CACHE   cache folder (default ~/.cache/lavron3)
#   LAVRON3_QT_JOBS parallel compile jobs (default: the number of cores)
set -e
cache="${LAVRON3_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lavron3}"
jobs="${LAVRON3_QT_JOBS:-$(nproc)}"
cc=x86_64-w64-mingw32-gcc-posix
host=x86_64-w64-mingw32

# The cache's key is this script and the compiler; the source versions taken
# are written into the build's .complete.
compiler=$($cc -dumpfullversion 2>/dev/null || echo none)
key=$(printf '%s\n' "$compiler" | cat - "$0" | sha256sum | cut -c1-12)
prefix="$cache/libpq-mingw-$key"

if [ -f "$prefix/.complete" ]; then
  echo "windows-pq: using the cached libpq in $prefix" >&2
  echo "$prefix"
  exit 0
fi
if [ "$1" = "--cached" ]; then
  echo "windows-pq: no complete libpq for MinGW in $prefix" >&2
  exit 3
fi

mkdir -p "$cache"
exec 9>"$cache/libpq-mingw.lock"
if ! flock -n 9; then
  echo "windows-pq: another build holds $cache/libpq-mingw.lock; waiting for it" >&2
  flock 9
fi
if [ -f "$prefix/.complete" ]; then echo "$prefix"; exit 0; fi

work="$prefix.build"
log="$work.log"
echo "windows-pq: building OpenSSL and libpq for MinGW into $prefix (log: $log)" >&2
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
start=$(date +%s)

# Fetches the newest version of source package $1 that the mirror still has
# (its index may name a version whose files are gone), unpacks it into folder
# $2 and prints the version.
fetch() {
  for v in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -Vru); do
    rm -rf "$2" "$1"_*
    if apt-get source --download-only "$1=$v" >&2 && dpkg-source -x "$1"_*.dsc "$2" >&2; then
      echo "$v"
      return 0
    fi
  done
  echo "windows-pq: no version of the source package $1 could be fetched (is there a deb-src entry?)" >&2
  return 1
}

build() {
  set -e
  cd "$work"
  sslver=$(fetch openssl openssl)
  pgver=$(fetch postgresql-15 postgresql)
  printf 'openssl %s\npostgresql %s\n' "$sslver" "$pgver" >versions

  # OpenSSL: the two libraries only (no programs, no tests, no engines or
  # loadable modules: nothing but what libpq's TLS needs).
  (cd openssl &&
    ./Configure mingw64 --cross-compile-prefix=$host- no-shared no-tests no-dso no-engine \
      --prefix="$prefix" --libdir=lib &&
    nice -n 15 make -j"$jobs" build_libs)
  cp openssl/libssl.a openssl/libcrypto.a "$prefix/lib/"
  cp -r openssl/include/openssl "$prefix/include/"

  # libpq: PostgreSQL's build makes it a DLL; the programmer links it
  # statically, as it links Qt, so its objects are archived here (all but the
  # DLL's version resource) beside the two helper libraries it links. On
  # Windows libpq brings six pthread functions of its own, on types of its
  # own (a mutex is a pointer to a critical section); the programmer links
  # MinGW's winpthreads, which defines the same names on other types: libpq's
  # are renamed, in its objects only, so each keeps its own.
  (cd postgresql &&
    ./configure --host=$host CC=$cc --without-readline --without-zlib --without-icu \
      --with-openssl --with-includes="$prefix/include" --with-libraries="$prefix/lib" \
      LIBS="-lcrypt32 -lws2_32 -lgdi32 -luser32 -ladvapi32" &&
    nice -n 15 make -C src/interfaces/libpq -j"$jobs")
  pq=postgresql/src/interfaces/libpq
  for f in self setspecific getspecific mutex_init mutex_lock mutex_unlock; do
    echo "pthread_$f libpq_pthread_$f"
  done >pthread.syms
  mkdir objects
  for o in $(ls $pq/*.o | grep -v '/win32ver\.o$'); do
    $host-objcopy --redefine-syms=pthread.syms "$o" "objects/$(basename "$o")"
  done
  $host-ar crs "$prefix/lib/libpq.a" objects/*.o
  cp postgresql/src/common/libpgcommon_shlib.a postgresql/src/port/libpgport_shlib.a "$prefix/lib/"
  cp $pq/libpq-fe.h $pq/libpq-events.h postgresql/src/include/postgres_ext.h \
    postgresql/src/include/pg_config_ext.h "$prefix/include/"

  cat >"$prefix/libpq.cmake" <<'EOF'
# PostgreSQL's client library for MinGW-w64, static, with OpenSSL (made by
# scripts/windows-pq.sh).
if(NOT TARGET PostgreSQL::PostgreSQL)
  get_filename_component(_pq "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
  add_library(PostgreSQL::PostgreSQL STATIC IMPORTED)
  set_target_properties(PostgreSQL::PostgreSQL PROPERTIES
    IMPORTED_LOCATION "${_pq}/lib/libpq.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_pq}/include"
    INTERFACE_LINK_LIBRARIES "${_pq}/lib/libpgcommon_shlib.a;${_pq}/lib/libpgport_shlib.a;${_pq}/lib/libssl.a;${_pq}/lib/libcrypto.a;secur32;shell32;ws2_32;crypt32;gdi32;user32;advapi32")
  unset(_pq)
endif()
set(PostgreSQL_FOUND TRUE)
EOF
}
# Run in the background, so that set -e holds inside it (it does not in a
# command whose status || tests).
build >"$log" 2>&1 &
wait $! || {
  echo "windows-pq: the build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}
end=$(date +%s)
{ cat "$work/versions"; printf 'key %s\nseconds %s\ncores %s\n' "$key" $((end - start)) "$jobs"; } >"$prefix/.complete"
rm -rf "$work"
mv "$log" "$prefix/build.log"
echo "windows-pq: built in $((end - start)) s" >&2
echo "$prefix"
