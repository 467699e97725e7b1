#!/usr/bin/env bash
# Runs a test program with an X display: the current one, or a private Xvfb server.
set -eu
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1920x1200x24" "$@"
