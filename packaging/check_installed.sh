#!/usr/bin/env bash
# Runs loquax from an installed tree only, the way a new user would:
#   packaging/check_installed.sh ROOT PREFIX
# ROOT is where the tree was unpacked or installed (DESTDIR, or / for a
# real installation), PREFIX its installation prefix (/usr, /usr/local).
# Checks that the tree is complete, that share/loquax/loquax.conf runs once
# its channel and input lines are set and writes a UTF-8 page and its
# figures, that the
# example under share/doc/loquax/examples runs, and that
# share/loquax/header-utf8.html gives a well-formed page, as does a log that
# loquax-import converted, that the crontab and the systemd service name
# the programs under PREFIX, and that the crontab's lines, in a home that
# holds only the logs and the configuration, make a page from an archive
# and a verified copy of that archive;
# with LOQUAX_EXPECT_HOMEPAGE set, also that the
# pages link to that address. Exit status 0 when all of it holds.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ROOT PREFIX" >&2; exit 2; }
root=$(cd "$1" && pwd)
tree="$root$2"
loquax="$tree/bin/loquax"
share="$tree/share/loquax"
doc="$tree/share/doc/loquax"

fail() { echo "installed tree: $*" >&2; exit 1; }
for f in bin/loquax bin/loquax-import share/loquax/loquax.conf share/loquax/header-utf8.html \
         share/loquax/figures.schema.json \
         share/loquax/themes/default.css share/loquax/themes/valid-xhtml10.png \
         share/loquax/themes/valid-css.png share/doc/loquax/LICENSE \
         share/doc/loquax/examples/loquax.conf share/doc/loquax/examples/chan.log \
         share/doc/loquax/examples/photos.txt share/doc/loquax/examples/loquax.cron \
         share/doc/loquax/examples/loquax.service share/doc/loquax/examples/loquax.timer; do
  [ -e "$tree/$f" ] || fail "missing $f"
done
ls "$tree"/share/doc/loquax/README* >/dev/null 2>&1 || fail "missing share/doc/loquax/README"
ls "$tree"/share/man/man1/loquax.1* >/dev/null 2>&1 || fail "missing the manual page"
ls "$tree"/share/man/man1/loquax-import.1* >/dev/null 2>&1 || fail "missing the manual page of loquax-import"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
well_formed() {  # PAGE CHARSET
  iconv -f "$2" -t UTF-8 "$1" | xmllint --noout - || fail "$1 is not well-formed"
}

# The configuration to start from, edited at its channel and input lines.
mkdir "$work/start" && cd "$work/start"
cp "$doc/examples/chan.log" mylog.txt
sed -e 's/^channel : .*/channel : #mine/' -e 's/^input : .*/input : mylog.txt/' \
    "$share/loquax.conf" > my.conf
"$loquax" my.conf > out.txt 2> err.txt || fail "share/loquax/loquax.conf fails: $(cat err.txt)"
grep -q 'Statistics for #mine by' index.html || fail "share/loquax/loquax.conf wrote no page"
grep -q 'charset=UTF-8' index.html || fail "share/loquax/loquax.conf writes no UTF-8 page"
well_formed index.html UTF-8
grep -q '^{"version":1,' index.json || fail "share/loquax/loquax.conf writes no figures beside the page"

# The example, from the documentation's copy, with the themes beside it.
mkdir "$work/example" && cd "$work/example"
cp -r "$doc/examples/." . && cp "$share"/themes/* .
"$loquax" loquax.conf > out.txt 2> err.txt || fail "the example fails: $(cat err.txt)"
grep -q 'src="photos/alice.png"' index.html || fail "the example page shows no photos"
if [ -n "${LOQUAX_EXPECT_HOMEPAGE:-}" ]; then
  grep -qF "<a href=\"$LOQUAX_EXPECT_HOMEPAGE\">" index.html || fail "the page does not link to $LOQUAX_EXPECT_HOMEPAGE"
fi
well_formed index.html UTF-8

# The UTF-8 header template, for the configurations that still name it.
mkdir "$work/utf8" && cd "$work/utf8"
printf '10:00 <zo\303\253> d\303\251j\303\240 vu ? :)\n' > chan.log
printf 'debug : none\nheader : %s\ninput : chan.log\noutput : index.html\n' \
    "$share/header-utf8.html" > utf8.conf
"$loquax" utf8.conf || fail "a page with header-utf8.html fails"
grep -q 'charset=UTF-8' index.html || fail "header-utf8.html declares no UTF-8"
well_formed index.html UTF-8
# Another client's log, through the importer into a page.
mkdir "$work/import" && cd "$work/import"
printf '2026-01-12 10:00:00\t@zoe\td\303\251j\303\240 vu ? :)\n' > chan.weechatlog
"$tree/bin/loquax-import" --charset ISO-8859-1 -o chan.log chan.weechatlog || fail "loquax-import fails"
printf 'debug : none\ninput : chan.log\noutput : index.html\n' > import.conf
"$loquax" import.conf || fail "the imported log gives no page"
grep -q 'zoe' index.html || fail "the imported log's nick is not on the page"
well_formed index.html ISO-8859-1
# The schedules name the programs where this tree puts them.
for f in loquax.cron loquax.service; do
  grep -q "$2/bin/loquax-import " "$doc/examples/$f" || fail "$f does not name $2/bin/loquax-import"
  grep -q "$2/bin/loquax " "$doc/examples/$f" || grep -q "$2/bin/loquax %h" "$doc/examples/$f" ||
    fail "$f does not name $2/bin/loquax"
done
# The crontab's lines as cron runs them (a "\%" is a "%"), the programs
# where this tree has them, in a home of their own that holds only what the
# crontab says is the user's to give, the logs and the configuration: the
# page from the archive, then the archive's copy of the day, each line
# making its folders on its first run.
mkdir -p "$work/home/logs" && cd "$work/home"
printf '2026-01-12 10:00:00\tzoe\thello from the archive\n' > logs/chan.log
printf 'debug : none\ninput : ~/irc/chan.log\noutput : ~/index.html\n' > .loquax
grep '^[0-9]' "$doc/examples/loquax.cron" | sed -E -e 's/^([^ ]+ +){5}//' -e 's/\\%/%/g' \
    -e "s|$2/bin/|$tree/bin/|g" > jobs
[ "$(wc -l < jobs)" -ge 2 ] || fail "the crontab has no backup line"
while IFS= read -r job; do
  HOME="$work/home" sh -c "$job" || fail "a line of the crontab fails: $job"
done < jobs
grep -q 'zoe' index.html || fail "the crontab's page does not show the archive's log"
copy=$(ls irc/backup/chan.archive.[1-7]) || fail "the crontab made no copy of the archive"
"$tree/bin/loquax-import" --check --archive "$copy" > /dev/null || fail "the crontab's copy of the archive is damaged"
echo "installed tree: $tree runs on its own"
