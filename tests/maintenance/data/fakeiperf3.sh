#!/bin/sh
# Stands in for the iperf3 client; FAKE_IPERF3 says what it does:
#   args    print its arguments in brackets on standard output, exit 3
#   stderr  print an error on standard error, exit 1
#   crash   end by a signal
#   hang    keep running until it is ended
case "$FAKE_IPERF3" in
args)
    printf 'ARGS'
    for a in "$@"; do printf '[%s]' "$a"; done
    printf '\n'
    exit 3
    ;;
stderr)
    printf 'iperf3: error - unable to connect to server\n' >&2
    exit 1
    ;;
crash)
    kill -SEGV $$
    ;;
hang)
    exec sleep 60
    ;;
esac
exit 9
