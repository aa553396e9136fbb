#!/bin/sh
# Runs a Windows program under 64-bit Wine; the prefix and server come from the caller.
exec /usr/lib/wine/wine64 "$@"
