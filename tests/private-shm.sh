#!/bin/sh
# Runs a command with a /dev/shm of its own.
#
# JACK registers every server in a machine-wide table in /dev/shm that holds eight and never
# reclaims the entry of a server that was killed under another name. A few interrupted test runs
# would leave every later JACK test on the machine unable to start a server. A private tmpfs
# gives each test an empty table and takes whatever it leaves behind away with it.
if [ "$(id -u)" -eq 0 ]; then
  namespace="--mount"
else
  namespace="--mount --map-root-user"
fi

# shellcheck disable=SC2086 # the options are meant to split
if unshare $namespace --propagation private true 2>/dev/null; then
  exec unshare $namespace --propagation private \
    sh -c 'mount -t tmpfs -o mode=1777 tarnwick-shm /dev/shm && exec "$@"' private-shm "$@"
fi

echo "private-shm: no private mount namespace here; using the machine's /dev/shm" >&2
exec "$@"
