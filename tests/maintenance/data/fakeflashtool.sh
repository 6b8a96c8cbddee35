#!/bin/sh
# Stands in for the firmware flash tool. Records its arguments (NUL-separated)
# beside itself, and behaves as the firmware file's first line says:
#   a number      exit with that status
#   crash         end by a signal
#   progress N    print progress pieces the way the tool does, then exit N
dir=$(dirname "$0")
printf '%s\0' "$@" > "$dir/arguments.bin"
read -r what status < "$4"
case "$what" in
crash)
    kill -SEGV $$
    ;;
progress)
    printf 'Connecting\r\n\r\nsystem found\r\n'
    sleep 0.3
    printf '10%%\r\n20%%\r\n'
    sleep 0.3
    printf 'Check for  reconnect\r\n'
    exit "$status"
    ;;
*)
    exit "$what"
    ;;
esac
