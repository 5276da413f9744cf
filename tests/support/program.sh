# Waiting on the program a test script started in the background ($pid), for
# the scripts that run the programs under Xvfb: source this file.

# await SECONDS COMMAND...: runs COMMAND every half second until it succeeds;
# false once SECONDS have passed, or as soon as the program has ended.
await() {
  await_tries=$(($1 * 2))
  shift
  until "$@"; do
    kill -0 "$pid" 2> /dev/null || return 1
    await_tries=$((await_tries - 1))
    [ "$await_tries" -gt 0 ] || return 1
    sleep 0.5
  done
}

# await_end SECONDS: waits for the program to end; false if it has not within
# SECONDS. Once it has, its exit status is in $status and $pid is empty.
await_end() {
  await_tries=$(($1 * 2))
  while kill -0 "$pid" 2> /dev/null; do
    await_tries=$((await_tries - 1))
    [ "$await_tries" -gt 0 ] || return 1
    sleep 0.5
  done
  status=0
  wait "$pid" || status=$?
  pid=
}
