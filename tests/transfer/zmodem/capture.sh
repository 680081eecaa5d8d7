#!/bin/sh
# Captures real ZMODEM traffic between Debian's sz and rz for the header
# parser tests: NAME.sender holds what sz sent, NAME.receiver what rz sent.
# Run from this folder; needs lrzsz and socat. The files sent are random.
#
#   two_files     two files, CRC-32 headers, streaming
#   crc16_window  one file, CRC-16 (sz -o), a 1 KiB window: ZCRCQ, ZACKs
#   skip_first    the receiver has the first of two and skips it
#   resume        the receiver has 2500 bytes of the file; rz -r goes on
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/send"
head -c 6000 /dev/urandom >"$work/send/one.bin"
head -c 700 /dev/urandom >"$work/send/two.txt"

capture() {  # NAME "SZ ARGS" "RZ ARGS" FILE-THAT-ARRIVES [PARTIAL-ONE.BIN-BYTES]
    rm -rf "$work/receive" && mkdir "$work/receive"
    if [ -n "${5:-}" ]; then head -c "$5" "$work/send/one.bin" >"$work/receive/one.bin"; fi
    (cd "$work/send" && socat -r "$work/$1.sender" -R "$work/$1.receiver" \
        "SYSTEM:exec sz $2 2>/dev/null" "SYSTEM:cd ../receive && exec rz $3")
    cmp "$work/send/$4" "$work/receive/$4"
    cp "$work/$1.sender" "$work/$1.receiver" .
}

capture two_files "-q one.bin two.txt" "-q" two.txt
capture crc16_window "-q -o -w 1024 one.bin" "-q" one.bin
capture skip_first "-q one.bin two.txt" "-q" two.txt 100
capture resume "-q one.bin" "-q -r" one.bin 2500
