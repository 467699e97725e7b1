# Sourced by the scripts that run the standalone application without a desktop: a private dummy
# JACK server at 48 kHz / 512 and a private Xvfb display. Each sets jack_pid or xvfb_pid, which
# the caller stops when it is done.

# Starts a dummy JACK server named after the caller and its process, and waits until it answers.
start_private_jack() {
    export JACK_DEFAULT_SERVER="halvane-$1-$$"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    jack_pid=$!
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
}

# Starts Xvfb on the first free display number and points DISPLAY at it; fails when none starts.
start_private_xvfb() {
    for n in $(seq 90 190); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
        if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
        xvfb_pid=""
    done
    return 1
}
