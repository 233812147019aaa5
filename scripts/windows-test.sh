#!/bin/sh
# windows-test.sh <windows-build-dir> <lavron3-panel-sim> [<setup.exe>]: runs the Windows
# build under Wine (the Linux build's lavron3-cli and net_relay are taken from
# beside the simulator). A Wine prefix of its own in a temporary folder (never the
# user's ~/.wine), Xvfb as the display, and the Linux panel simulator on a
# pseudo-terminal that the prefix maps to COM1 (dosdevices/com1). Then:
#  1. every test suite of the Windows build (ctest, through Wine), the Win32
#     port and the programmer's window against the simulator among them;
#  2. the built lavron3.exe itself: it must probe the simulated panel and
#     poll it, and write its database beside itself; lavron3-cli.exe ports
#     lists COM12 (mapped to the same panel) and a number bound to it;
#  3. a panel far away: a second simulated panel, strict about the gaps
#     between the bytes it receives, behind Debian's ser2net (RFC 2217 on
#     127.0.0.1), also behind net_relay's 50 ms ± 20 ms: lavron3-cli.exe
#     reads, programs, compares and enrols through it, and lavron3.exe with
#     its COM1 bound to the server probes and polls the panel;
#  4. the team server: a PostgreSQL server of the harness's own on
#     127.0.0.1; lavron3-cli.exe and lavron3.exe sync with it, against a
#     Linux laptop (the Linux lavron3-cli) syncing with the same server;
#  5. given the installer: a silent install (files, the Start-menu entry
#     «Программатор ЛАВРОН-3», the uninstall entry, README.txt in Russian
#     with a byte order mark) and a silent uninstall that removes them and
#     leaves the per-user data (%LOCALAPPDATA%\lavron3) alone.
# LAVRON3_WIN_SCREENSHOT=<file.png> also saves a picture of its window.
# Exits 0 only when all of it passed; 2 when the harness itself could not be
# set up (no Wine, no Xvfb, no simulator).
#
# Everything is bounded in time: each suite by its ctest time-out (and
# --timeout for any without one), every wait for Wine's server by `timeout`,
# and the prefix's server is killed (wineserver -k) after each step that
# leaves Windows processes behind.
set -e
. "$(dirname "$0")/lib.sh"
build="$(cd "$1" && pwd)"
sim="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
setup=""
[ -n "$3" ] && setup="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
for tool in "$wine" "$wineserver" "$sim"; do
  [ -x "$tool" ] || { echo "windows-test: $tool is missing" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "windows-test: Xvfb is missing" >&2; exit 2; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/lavron3-wine.XXXXXX")
# No Mono, no Gecko, and no winemenubuilder (it would stay behind to make
# desktop menu entries for the prefix's shortcuts).
export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
simpid=""; xpid=""; apppid=""; netpids=""; pgdir=""
cleanup() {
  set +e
  [ -n "$apppid" ] && kill "$apppid" 2>/dev/null
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null
  for p in $netpids; do kill "$p" 2>/dev/null; done
  [ -n "$pgdir" ] && pg_stop
  [ -n "$pgdir" ] && rm -rf "$pgdir"
  "$wineserver" -k 2>/dev/null
  timeout 10 "$wineserver" -w 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits at most $1 seconds for the prefix's processes to end, then ends
# them (a Windows program, a service or explorer.exe may stay behind).
settle() {
  timeout "$1" "$wineserver" -w || { "$wineserver" -k; timeout 10 "$wineserver" -w; }
  return 0
}


echo "windows-test: Wine prefix in $tmp"
t0=$(date +%s)
timeout 300 "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1 || { cat "$tmp/wineboot.log" >&2; exit 2; }
settle 60
echo "windows-test: prefix ready in $(( $(date +%s) - t0 )) s"

Xvfb -displayfd 3 -br -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xpid=$!
lavron3_wait_until '[ -s "$tmp/display" ]' 100 || { echo "windows-test: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 2; }
export DISPLAY=":$(cat "$tmp/display")"

mkdir -p "$tmp/sim"
"$sim" --dir "$tmp/sim" --port 1 --key-every 2 --key "01 A2 B3 C4 D5 E6 07" >"$tmp/sim.log" 2>&1 &
simpid=$!
lavron3_wait_until 'grep -q "^ready: " "$tmp/sim.log"' 100 || { echo "windows-test: the simulator did not start" >&2; cat "$tmp/sim.log" >&2; exit 2; }
pts=$(sed -n 's/^ready: .* -> //p' "$tmp/sim.log" | head -n1)
# Wine's mount manager makes dosdevices/comN itself when it starts, from the
# serial devices it finds (com1 -> /dev/ttyS0) unless the registry names the
# device: name the pty there, restart the server, and check the link.
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$pts" /f >/dev/null
# The same panel as COM12 too: a port beyond the field's 1 to 9, as USB
# adapters get them (tst_win_com12 binds it through the port menu).
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$pts" /f >/dev/null
"$wineserver" -k; timeout 30 "$wineserver" -w
timeout 120 "$wine" cmd /c exit >/dev/null 2>&1
if [ "$(readlink "$WINEPREFIX/dosdevices/com1")" != "$pts" ]; then
  echo "windows-test: Wine did not map COM1 to $pts" >&2; ls -l "$WINEPREFIX/dosdevices" >&2; exit 2
fi
if [ "$(readlink "$WINEPREFIX/dosdevices/com12")" != "$pts" ]; then
  echo "windows-test: Wine did not map COM12 to $pts" >&2; ls -l "$WINEPREFIX/dosdevices" >&2; exit 2
fi
echo "windows-test: COM1 and COM12 are the simulated panel on $pts"

# The harness is up; from here every check sets status itself.
set +e

# 1. The suites (Wine runs each test executable: CMAKE_CROSSCOMPILING_EMULATOR).
export LAVRON3_SIM_LOG="Z:$tmp/sim.log"
status=0
# Every suite has its own time-out (cmake/Lavron3.cmake; cmake/WineTest.cmake
# runs it through Wine and prints its Qt Test log); --timeout bounds any
# without one.
t1=$(date +%s)
(cd "$build" && ctest --output-on-failure --parallel 2 --timeout 300) || status=1
echo "windows-test: the suites under Wine took $(( $(date +%s) - t1 )) s"
settle 20

# 2. The programmer itself, as a user starts it: in a folder of its own.
mkdir -p "$tmp/app"
cp "$build/bin/lavron3.exe" "$tmp/app/"
before=$(wc -c <"$tmp/sim.log")
(cd "$tmp/app" && exec "$wine" lavron3.exe) >"$tmp/app.log" 2>&1 &
apppid=$!
since() { tail -c +"$((before + 1))" "$tmp/sim.log"; }
if lavron3_wait_until 'since | grep -q "probe D1 -> 5A" && since | grep -q "key poll A5 ->"' 600 &&
   [ -f "$tmp/app/VavoVedi3_F.dat" ]; then
  echo "windows-test: lavron3.exe probed the panel on COM1, polls it, and keeps its database beside itself"
  if [ -n "$LAVRON3_WIN_SCREENSHOT" ]; then
    sleep 3   # a key or two enrolled, the window settled
    import -window root "$tmp/screen.png" &&
      convert "$tmp/screen.png" -trim +repage "$LAVRON3_WIN_SCREENSHOT" &&
      echo "windows-test: picture of the window in $LAVRON3_WIN_SCREENSHOT"
  fi
else
  echo "windows-test: lavron3.exe did not probe and poll the panel within 60 s" >&2
  since >&2; cat "$tmp/app.log" >&2
  status=1
fi
kill "$apppid" 2>/dev/null || true; apppid=""
settle 20

# 2b. lavron3-cli.exe ports: every port of the system, COM12 among them
# (no number in the field's 1 to 9); once ports\map.txt binds 5 to it, as
# the window's port menu does, COM5 opens COM12.
if [ -f "$build/bin/lavron3-cli.exe" ]; then
  mkdir -p "$tmp/cli"
  cp "$build/bin/lavron3-cli.exe" "$tmp/cli/"
  clidb="Z:$tmp/cli/VavoVedi3_F.dat"
  (cd "$tmp/cli" && timeout 120 "$wine" lavron3-cli.exe ports --db "$clidb") >"$tmp/cli/ports1.txt" 2>&1
  mkdir -p "$tmp/cli/ports" && printf 'COM5=COM12\r\n' >"$tmp/cli/ports/map.txt"
  (cd "$tmp/cli" && timeout 120 "$wine" lavron3-cli.exe ports --db "$clidb") >"$tmp/cli/ports2.txt" 2>&1
  if grep -q "без номера  COM12 " "$tmp/cli/ports1.txt" && grep -q "COM5  COM12 .*\[назначен\]" "$tmp/cli/ports2.txt"; then
    echo "windows-test: lavron3-cli.exe ports lists COM12, and COM5 bound to it"
  else
    echo "windows-test: lavron3-cli.exe ports did not list COM12 as expected" >&2
    cat "$tmp/cli/ports1.txt" "$tmp/cli/ports2.txt" >&2
    status=1
  fi
  settle 20
fi

# Whether something listens on 127.0.0.1:$1.
listening() { bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
# A TCP port that nothing listens on (the caller retries when it is taken
# meanwhile).
some_port() {
  while :; do
    _p=$(shuf -i 20000-59999 -n 1)
    listening "$_p" || { echo "$_p"; return 0; }
  done
}
lincli="$(dirname "$sim")/lavron3-cli"
relay="$(dirname "$sim")/net_relay"
wincli() { (cd "$1" && shift && timeout 300 "$wine" lavron3-cli.exe "$@"); }

# 3. A panel far away, through ser2net.
net=0
netfail() { echo "windows-test: network port: $1" >&2; net=1; status=1; }
if ! command -v ser2net >/dev/null || [ ! -x "$relay" ] || [ ! -f "$build/bin/lavron3-cli.exe" ]; then
  netfail "ser2net, net_relay or lavron3-cli.exe is missing"
else
  mkdir -p "$tmp/net/sim" "$tmp/net/cli"
  cp "$build/bin/lavron3-cli.exe" "$tmp/net/cli/"
  "$sim" --dir "$tmp/net/sim" --port 2 --strict-gaps --key-every 1 --key "01 A2 B3 C4 D5 E6 07" >"$tmp/net/sim.log" 2>&1 &
  netpids="$netpids $!"
  lavron3_wait_until 'grep -q "^ready: " "$tmp/net/sim.log"' 100 || netfail "the second simulator did not start"
  netpts=$(sed -n 's/^ready: .* -> //p' "$tmp/net/sim.log" | head -n1)
  for attempt in 1 2 3; do
    sport=$(some_port)
    printf '%%YAML 1.1\n---\nconnection: &panel\n    accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n    connector: serialdev,%s,9600n81,local\n    options:\n      kickolduser: true\n' \
      "$sport" "$netpts" >"$tmp/net/ser2net.yaml"
    ser2net -n -u -c "$tmp/net/ser2net.yaml" -P "$tmp/net/ser2net.pid" >"$tmp/net/ser2net.log" 2>&1 &
    s2n=$!
    if lavron3_wait_until 'listening "$sport"' 50; then netpids="$netpids $s2n"; break; fi
    kill "$s2n" 2>/dev/null; sport=""
  done
  [ -n "$sport" ] || netfail "ser2net did not start: $(cat "$tmp/net/ser2net.log")"
  # The relay takes a free port itself and names it.
  "$relay" relay "$sport" 50 20 >"$tmp/net/relay.log" 2>&1 &
  netpids="$netpids $!"
  lavron3_wait_until 'grep -q "^listening " "$tmp/net/relay.log"' 50 || netfail "net_relay did not start: $(cat "$tmp/net/relay.log")"
  rport=$(sed -n 's/^listening //p' "$tmp/net/relay.log" | head -n1)
fi
if [ $net -eq 0 ]; then
  db="Z:$tmp/net/cli/VavoVedi3_F.dat"
  direct="rfc2217://127.0.0.1:$sport"
  slow="rfc2217://127.0.0.1:$rport"
  simsince() { tail -c +"$(( $1 + 1 ))" "$tmp/net/sim.log"; }
  # A programming through $1: the panel confirms the checksum, and no two
  # of its bytes came closer than 30 ms.
  program_through() {
    _before=$(wc -c <"$tmp/net/sim.log")
    wincli "$tmp/net/cli" program "Дача" --device 7 --port "$1" --db "$db" >"$tmp/net/program.txt" 2>&1 ||
      { netfail "program through $1 failed: $(tail -n 5 "$tmp/net/program.txt")"; return; }
    lavron3_wait_until 'simsince $_before | grep -q "programming: [0-9]* bytes received, checksum .. OK"' 100 ||
      { netfail "the panel did not confirm the programming through $1"; return; }
    _least=$(simsince "$_before" | sed -n 's/.*programming gaps: [0-9]*, min \([0-9.]*\) ms.*/\1/p' | head -n1)
    if [ -z "$_least" ] || awk -v g="$_least" 'BEGIN { exit !(g < 30) }'; then
      netfail "through $1 the panel saw a gap of ${_least:-?} ms (least allowed 30)"; return
    fi
    echo "windows-test: programmed through $1: $(sed -n 's/.*записан в прибор (\(.*\))\./\1/p' "$tmp/net/program.txt"), least gap $_least ms"
  }
  if ! wincli "$tmp/net/cli" read --save "Дом" --port "$direct" --db "$db" >"$tmp/net/read.txt" 2>&1 ||
     ! grep -q "Сохранено в базе как «Дом»" "$tmp/net/read.txt"; then
    netfail "read --save through ser2net: $(tail -n 5 "$tmp/net/read.txt")"
  else
    wincli "$tmp/net/cli" export "Дом" --db "$db" 2>&1 |
      sed -e 's/"GlitchDelay": [0-9]*/"GlitchDelay": 300/' -e 's/"name": "Дом"/"name": "Дача"/' >"$tmp/net/cli/dacha.json"
    wincli "$tmp/net/cli" import dacha.json --db "$db" >"$tmp/net/import.txt" 2>&1 ||
      netfail "import: $(cat "$tmp/net/import.txt")"
    program_through "$direct"
    program_through "$slow"
    wincli "$tmp/net/cli" compare "Дача" --port "$direct" --db "$db" >"$tmp/net/compare.txt" 2>&1 ||
      netfail "the panel does not hold what was programmed: $(tail -n 5 "$tmp/net/compare.txt")"
    wincli "$tmp/net/cli" enrol "Дача" --slot 5 --timeout 20 --port "$slow" --db "$db" >"$tmp/net/enrol.txt" 2>&1 &&
      grep -q "Ключ 07 E6 D5 C4 B3 A2 01 записан в ячейку 05 объекта «Дача»" "$tmp/net/enrol.txt" ||
      netfail "enrol through the relay: $(tail -n 5 "$tmp/net/enrol.txt")"
  fi
  settle 20
  # The window, its COM1 bound to the server as "Сетевой порт…" binds it.
  mkdir -p "$tmp/net/app/ports"
  cp "$build/bin/lavron3.exe" "$tmp/net/app/"
  printf '%s\n' "$direct" >"$tmp/net/app/ports/COM1-server.txt"
  before=$(wc -c <"$tmp/net/sim.log")
  (cd "$tmp/net/app" && exec "$wine" lavron3.exe) >"$tmp/net/app.log" 2>&1 &
  apppid=$!
  if lavron3_wait_until 'simsince $before | grep -q "probe D1 -> 5A" && simsince $before | grep -q "key poll A5 ->"' 600; then
    echo "windows-test: lavron3.exe probed and polls the panel through ser2net"
  else
    netfail "lavron3.exe did not probe and poll the panel through ser2net within 60 s: $(simsince "$before" | tail -n 5)"
  fi
  kill "$apppid" 2>/dev/null || true; apppid=""
  settle 20
  [ $net -eq 0 ] && echo "windows-test: the network port works under Wine (read, program, compare, enrol; the window)"
fi

# 4. The team server. PostgreSQL refuses to run as root: as root the server
# runs as nobody, in a folder of its own.
pgbin=/usr/lib/postgresql/15/bin
pg_as() { if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
pg_stop() { pg_as "$pgbin/pg_ctl" -D "$pgdir/data" -m immediate -w stop >/dev/null 2>&1; }
sync=0
syncfail() { echo "windows-test: team server: $1" >&2; sync=1; status=1; }
if [ ! -x "$pgbin/initdb" ] || [ ! -x "$lincli" ]; then
  syncfail "PostgreSQL ($pgbin) or the Linux lavron3-cli is missing"
else
  pgdir=$(mktemp -d "${TMPDIR:-/tmp}/lavron3-wine-pg.XXXXXX")
  [ "$(id -u)" -eq 0 ] && chown nobody "$pgdir"
  pg_as "$pgbin/initdb" -D "$pgdir/data" -U postgres --auth=trust -E UTF8 --locale=C --no-sync >"$tmp/initdb.log" 2>&1 ||
    syncfail "initdb failed: $(tail -n 5 "$tmp/initdb.log")"
  pgport=""
  for attempt in 1 2 3; do
    [ $sync -eq 0 ] || break
    pgport=$(some_port)
    if pg_as "$pgbin/pg_ctl" -D "$pgdir/data" -l "$pgdir/log" -w -t 60 \
         -o "-p $pgport -k $pgdir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1; then
      break
    fi
    pgport=""
  done
  [ -n "$pgport" ] || syncfail "the PostgreSQL server did not start: $(tail -n 5 "$pgdir/log" 2>/dev/null)"
fi
if [ $sync -eq 0 ]; then
  uri="postgresql://postgres@127.0.0.1:$pgport/postgres"
  lin="$tmp/sync/linux/VavoVedi3_F.dat"
  mkdir -p "$tmp/sync/linux" "$tmp/sync/win" "$tmp/sync/app"
  cp "$build/bin/lavron3-cli.exe" "$tmp/sync/win/"
  windb="Z:$tmp/sync/win/VavoVedi3_F.dat"
  json() { sed -e "s/\"name\": \"[^\"]*\"/\"name\": \"$1\"/" -e "s/\"GlitchDelay\": [0-9]*/\"GlitchDelay\": $2/" \
             "$tmp/net/cli/dacha.json"; }
  [ -f "$tmp/net/cli/dacha.json" ] || syncfail "no object to start from (the network step made none)"
fi
if [ $sync -eq 0 ]; then
  "$lincli" server init --server "$uri" --db "$lin" >"$tmp/sync/init.txt" 2>&1 || syncfail "server init: $(cat "$tmp/sync/init.txt")"
  # The Linux laptop stores Склад and sends it.
  json "Склад" 200 >"$tmp/sync/sklad.json"
  "$lincli" import "$tmp/sync/sklad.json" --db "$lin" >/dev/null 2>&1 &&
    "$lincli" sync --server "$uri" --db "$lin" >"$tmp/sync/lin1.txt" 2>&1 ||
    syncfail "the Linux laptop's first sync: $(cat "$tmp/sync/lin1.txt")"
  # The Windows laptop: the address kept beside its database, Склад taken,
  # Офис stored and sent.
  wincli "$tmp/sync/win" server set "$uri" --db "$windb" >"$tmp/sync/set.txt" 2>&1 ||
    syncfail "server set: $(cat "$tmp/sync/set.txt")"
  wincli "$tmp/sync/win" sync --db "$windb" >"$tmp/sync/win1.txt" 2>&1 &&
    grep -q "получено 1," "$tmp/sync/win1.txt" ||
    syncfail "lavron3-cli.exe sync did not take the Linux laptop's record: $(cat "$tmp/sync/win1.txt")"
  wincli "$tmp/sync/win" export "Склад" --db "$windb" 2>/dev/null | grep -q '"GlitchDelay": 200,' ||
    syncfail "Склад did not reach the Windows laptop as stored on the Linux one"
  json "Офис" 400 >"$tmp/sync/win/ofis.json"
  wincli "$tmp/sync/win" import ofis.json --db "$windb" >/dev/null 2>&1 &&
    wincli "$tmp/sync/win" sync --db "$windb" >"$tmp/sync/win2.txt" 2>&1 &&
    grep -q "отправлено записей 1," "$tmp/sync/win2.txt" ||
    syncfail "lavron3-cli.exe sync did not send Офис: $(cat "$tmp/sync/win2.txt")"
  # The Linux laptop takes it, with the Windows laptop's user and host.
  "$lincli" sync --server "$uri" --db "$lin" >"$tmp/sync/lin2.txt" 2>&1 &&
    "$lincli" export "Офис" --db "$lin" 2>/dev/null | grep -q '"GlitchDelay": 400,' ||
    syncfail "the Linux laptop did not take Офис from the Windows one: $(cat "$tmp/sync/lin2.txt")"
  "$lincli" history "Офис" --db "$lin" >"$tmp/sync/history.txt" 2>&1 &&
    grep -q "Импорт .*@" "$tmp/sync/history.txt" ||
    syncfail "history of Офис on the Linux laptop: $(cat "$tmp/sync/history.txt")"
  # The window syncs at start: a laptop with only the server's address.
  cp "$build/bin/lavron3.exe" "$tmp/sync/app/"
  wincli "$tmp/sync/win" server set "$uri" --db "Z:$tmp/sync/app/VavoVedi3_F.dat" >/dev/null 2>&1 &&
    [ -f "$tmp/sync/app/VavoVedi3_F.sync" ] || syncfail "server set kept no VavoVedi3_F.sync"
  (cd "$tmp/sync/app" && exec "$wine" lavron3.exe) >"$tmp/sync/app.log" 2>&1 &
  apppid=$!
  if lavron3_wait_until '"$lincli" objects --db "$tmp/sync/app/VavoVedi3_F.dat" 2>/dev/null | grep -q "Офис"' 600; then
    echo "windows-test: lavron3.exe took the team's objects from the server at start"
  else
    syncfail "lavron3.exe did not sync at start within 60 s: $(cat "$tmp/sync/app.log" | tail -n 5)"
  fi
  kill "$apppid" 2>/dev/null || true; apppid=""
  settle 20
  # The server gone: exit 3, nothing local changed.
  pg_stop
  cp "$tmp/sync/win/VavoVedi3_F.dat" "$tmp/sync/before.dat"
  wincli "$tmp/sync/win" sync --db "$windb" >"$tmp/sync/down.txt" 2>&1
  code=$?
  [ $code -eq 3 ] || syncfail "sync with the server down ended with $code, not 3: $(cat "$tmp/sync/down.txt")"
  cmp -s "$tmp/sync/before.dat" "$tmp/sync/win/VavoVedi3_F.dat" || syncfail "a failed sync changed the database"
  [ $sync -eq 0 ] && echo "windows-test: the Windows build syncs with the team server (CLI and window, both ways, server down: exit 3)"
  settle 20
fi

# 5. The installer.
if [ -n "$setup" ]; then
  c="$WINEPREFIX/drive_c"
  inst="$c/Program Files/lavron3"
  menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Программатор ЛАВРОН-3.lnk"
  data=$(ls -d "$c"/users/*/AppData/Local 2>/dev/null | head -n1)/lavron3
  key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\lavron3'
  installer=0
  fail() { echo "windows-test: installer: $1" >&2; installer=1; status=1; }
  timeout 180 "$wine" "$setup" /S || fail "the silent install failed or did not end within 180 s"
  settle 30
  [ -f "$inst/lavron3.exe" ] && [ -f "$inst/uninstall.exe" ] || fail "no lavron3.exe and uninstall.exe in Program Files"
  [ -f "$menu" ] || fail "no Start-menu entry «Программатор ЛАВРОН-3»"
  [ "$(head -c 3 "$inst/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no byte order mark"
  grep -q "lavron3-cli.exe" "$inst/README.txt" && grep -q "lavron3-report.exe" "$inst/README.txt" &&
    grep -q "VavoVedi3_F.journal" "$inst/README.txt" || fail "README.txt does not name the CLI, the report tool and the journal"
  timeout 60 "$wine" reg query "$key" >/dev/null 2>&1 || fail "no uninstall entry"
  mkdir -p "$data" && printf 'kept\r\n' >"$data/VavoVedi3_F.dat"
  # The uninstaller copies itself to a temporary folder and goes on from
  # there: wait for its files to go, then end the prefix's processes.
  timeout 180 "$wine" "C:\\Program Files\\lavron3\\uninstall.exe" /S ||
    fail "the silent uninstall failed or did not end within 180 s"
  lavron3_wait_until '[ ! -e "$inst/uninstall.exe" ]' 600 || true
  settle 30
  [ ! -e "$inst" ] || fail "Program Files\\lavron3 is still there after uninstalling"
  [ ! -e "$menu" ] || fail "the Start-menu entry is still there after uninstalling"
  timeout 60 "$wine" reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
  [ "$(cat "$data/VavoVedi3_F.dat" 2>/dev/null)" = "$(printf 'kept\r')" ] || fail "uninstalling touched the per-user data"
  [ $installer -eq 0 ] && echo "windows-test: the installer installs, and uninstalls leaving the per-user data alone"
fi

[ $status -eq 0 ] && echo "windows-test: all passed under Wine"
exit $status
