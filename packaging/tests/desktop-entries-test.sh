#!/bin/sh
# Installs the build into a temporary prefix (one with a blank in its name,
# not the configured one), validates the installed desktop entries and starts
# the programs by their Exec lines, as a desktop would.
#   desktop-entries-test.sh BUILD_DIR
set -eu
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/some prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install"; }
apps="$prefix/share/applications"
for entry in scrivel3.desktop register.desktop; do
  [ -f "$apps/$entry" ] || fail "$entry not installed"
  desktop-file-validate "$apps/$entry" || fail "$entry is not valid"
done

# The editor's file types are registered with the desktop.
if command -v update-desktop-database >/dev/null; then
  grep -q '^text/x-perl=.*scrivel3.desktop' "$apps/mimeinfo.cache" || fail "text/x-perl not registered"
  grep -q '^text/html=.*scrivel3.desktop' "$apps/mimeinfo.cache" || fail "text/html not registered"
fi
grep -qx 'Exec=scrivel3 %f' "$apps/scrivel3.desktop" || fail "scrivel3 Exec line"

# The Exec line of an entry as words, the file code replaced by the argument
# given (the desktop's own quoting: words in double quotes may hold blanks).
exec_line() {
  sed -n 's/^Exec=//p' "$1"
}

# scrivel3 from the prefix's bin on the search path, %f standing for an argument.
line="$(exec_line "$apps/scrivel3.desktop")"
case "$line" in *' %f') ;; *) fail "no %f in: $line" ;; esac
out="$(PATH="$prefix/bin:$PATH" sh -c "${line% %f} --version")" || fail "scrivel3 did not start"
[ "$out" = "scrivel3 (Scrivel 3.5) 3.5.0" ] || fail "scrivel3 --version said: $out"

# register through its launcher, by the full path its entry names, in a home
# of its own: it copies the sample register.dat and keeps running.
line="$(exec_line "$apps/register.desktop")"
launcher="$(printf '%s' "$line" | sed -n 's/^"\(.*\)"$/\1/p')"
[ -n "$launcher" ] || fail "register Exec line is not one quoted path: $line"
case "$launcher" in "$prefix"/*) ;; *) fail "register Exec does not point into the prefix: $launcher" ;; esac
home="$work/home"
mkdir -p "$home"
status=0
HOME="$home" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=offscreen timeout 5 "$launcher" >"$work/register.log" 2>&1 || status=$?
[ "$status" = 124 ] || { cat "$work/register.log" >&2; fail "register ended by itself ($status)"; }
cmp -s "$home/data/register/register.dat" "$prefix/share/register/register.dat" || fail "the sample register.dat was not copied"

# register-decipher loads its modules (MIME, digest, IMAP, PostgreSQL) from its
# own install when a run needs them.
decipher="$prefix/bin/register-decipher"
printf 'Subject: Our offers\nContent-Transfer-Encoding: quoted-printable\n\nCaf=C3=A9\n' >"$work/offer.eml"
(cd "$work" && "$decipher" --ledger "$work/ledger.sqlite" --all "$work/offer.eml") >"$work/decipher.log" 2>&1 ||
  { cat "$work/decipher.log" >&2; fail "the installed register-decipher did not read a MIME mail"; }
for source in "--csv --imap imaps://vendor@127.0.0.1:1/INBOX" "--ledger postgresql://vendor@127.0.0.1:1/ledger --mbox /dev/null"; do
  # shellcheck disable=SC2086  # the words of $source are the arguments
  (cd "$work" && "$decipher" $source) >"$work/decipher.log" 2>&1 && fail "register-decipher reached a closed port"
  if grep -q "cannot load" "$work/decipher.log"; then
    cat "$work/decipher.log" >&2
    fail "the installed register-decipher did not find its modules"
  fi
done
echo "desktop entries: ok"
