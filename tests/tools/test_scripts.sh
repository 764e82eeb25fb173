#!/usr/bin/env bash
# The start scripts' refusals and waits, run on copies with stand-in
# programs: run.sh without the network sandbox, install-deps.sh while
# another install holds the package manager's lock.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# ---- run.sh in a clone with no ../shared: refuses before building.
clone=$work/place/clone
mkdir -p "$clone/scripts"
cp "$source_dir/scripts/run.sh" "$clone/scripts/"
printf '#!/bin/sh\necho called >> "%s/built"\n' "$work" > "$clone/scripts/install-deps.sh"
for mode in "" --menu --client; do
  out=$(bash "$clone/scripts/run.sh" $mode 2>&1); status=$?
  [ "$status" -ne 0 ] || fail "run.sh $mode without the sandbox exited 0"
  grep -q "no network sandbox" <<<"$out" || fail "run.sh $mode does not say why: $out"
done
[ ! -e "$work/built" ] || fail "run.sh went on to install and build without the sandbox"
# Asked to use the host network, or with the sandbox beside the clone, it
# goes on (to the stand-in install; the build then fails in the empty copy).
CRAGMOOR_HOST_NETWORK=1 bash "$clone/scripts/run.sh" >/dev/null 2>&1
[ -e "$work/built" ] || fail "run.sh refused although CRAGMOOR_HOST_NETWORK=1 asked for the host network"
rm -f "$work/built"
mkdir -p "$work/place/shared/tools"
printf '#!/bin/sh\nexec "$@"\n' > "$work/place/shared/tools/netsandbox"
chmod +x "$work/place/shared/tools/netsandbox"
bash "$clone/scripts/run.sh" >/dev/null 2>&1
[ -e "$work/built" ] || fail "run.sh refused with the sandbox at ../shared/tools/netsandbox"

# ---- install-deps.sh: the lock held for three tries, then free.
bin=$work/bin
mkdir -p "$bin"
cat > "$bin/dpkg-query" <<'S'
#!/bin/sh
echo "unknown ok not-installed"
S
cat > "$bin/sudo" <<'S'
#!/bin/sh
exec "$@"
S
cat > "$bin/sleep" <<'S'
#!/bin/sh
exit 0
S
cat > "$bin/apt-get" <<S
#!/bin/sh
n=\$(cat "$work/tries" 2>/dev/null || echo 0)
echo \$((n + 1)) > "$work/tries"
if [ "\$n" -lt "\${LOCKED_TRIES:-0}" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
if [ -n "\${OTHER_ERROR:-}" ]; then echo "E: Unable to locate package nothing" >&2; exit 100; fi
echo "\$*" >> "$work/apt-calls"
S
chmod +x "$bin"/*
deps() { PATH="$bin:$PATH" bash "$source_dir/scripts/install-deps.sh" run 2>&1; }

rm -f "$work/tries" "$work/apt-calls"
out=$(LOCKED_TRIES=3 deps); status=$?
[ "$status" -eq 0 ] || fail "install-deps.sh failed while the lock was held for a while: $out"
grep -q "holds the package manager's lock; waiting" <<<"$out" || fail "install-deps.sh does not say it waits: $out"
[ "$(grep -c ' install ' "$work/apt-calls" 2>/dev/null)" = 1 ] || fail "the packages were not installed once the lock was free"

rm -f "$work/tries" "$work/apt-calls"
out=$(LOCKED_TRIES=1000 CRAGMOOR_LOCK_WAIT=20 deps); status=$?
[ "$status" -ne 0 ] || fail "install-deps.sh succeeded with the lock never free"
grep -q "still busy after 20s" <<<"$out" || fail "the bounded wait does not end with its reason: $out"
[ "$(cat "$work/tries")" -le 6 ] || fail "the wait was not bounded: $(cat "$work/tries") tries"

rm -f "$work/tries" "$work/apt-calls"
out=$(OTHER_ERROR=1 deps); status=$?
[ "$status" -ne 0 ] || fail "another apt-get failure was not reported"
[ "$(cat "$work/tries")" = 1 ] || fail "another failure was retried as if it were the lock"

[ "$failures" -eq 0 ] && echo "scripts: all checks passed"
exit "$failures"
