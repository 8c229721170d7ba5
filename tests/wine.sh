#!/bin/sh
# The Wine prefixes that the Windows programs' tests run in, one for this
# user and, as root, one owned by nobody for the runs that need a refusal.
# "start" makes each prefix once and keeps its server running; "stop" ends
# the servers and everything still running in the prefixes.
set -eu
prefix=$1 nobody_prefix=$2 action=$3
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups -- env HOME="$nobody_prefix" WINEPREFIX="$nobody_prefix" "$@"
}

case $action in
start)
  export WINEPREFIX="$prefix"
  mkdir -p "$prefix"
  wineserver -p < /dev/null > /dev/null 2>&1 || true  # or it runs already
  [ -f "$prefix/system.reg" ] || wineboot -i < /dev/null > /dev/null 2>&1
  # The prefix's own services start with the first program and outlive it:
  # started here, they hold none of a test's pipes open.
  wine cmd /c exit < /dev/null > /dev/null 2>&1
  if [ "$(id -u)" = 0 ]; then
    if [ ! -e "$nobody_prefix" ]; then
      mkdir -m 700 "$nobody_prefix"
      chown 65534:65534 "$nobody_prefix"
    fi
    if [ -L "$nobody_prefix" ] || [ "$(stat -c %u "$nobody_prefix")" != 65534 ]; then
      echo "$nobody_prefix is not a directory of nobody's own" >&2
      exit 1
    fi
    as_nobody wineserver -p < /dev/null > /dev/null 2>&1 || true
    [ -f "$nobody_prefix/system.reg" ] || as_nobody wineboot -i < /dev/null > /dev/null 2>&1
    as_nobody wine cmd /c exit < /dev/null > /dev/null 2>&1
  fi
  ;;
stop)
  WINEPREFIX="$prefix" wineserver -k || true
  if [ "$(id -u)" = 0 ]; then as_nobody wineserver -k || true; fi
  ;;
esac
