#!/bin/sh
# Runs a Windows program under wine, the way the tests of a Windows build start it: wine's own
# diagnostics silenced (they would mix with the program's standard error), and no offer to install
# the .NET or HTML runtimes when wine first sets up its prefix.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
