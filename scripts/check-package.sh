#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it the way a till would receive it:
# lintian without errors, valid menu entry and AppStream metadata, the expected files and
# dependencies, and the programs run from the package's contents unpacked into a temporary folder,
# far from /usr, so they must find their bundled data relative to themselves.
# Usage: scripts/check-package.sh [PACKAGE.deb]   (without an argument the package is built first)
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# > 1)); then
  echo "usage: scripts/check-package.sh [PACKAGE.deb]" >&2
  exit 2
fi
if (($# == 1)); then
  deb=$(realpath -- "$1")
  [ -f "$deb" ] || { echo "check-package: no such package: $1" >&2; exit 2; }
else
  deb=$(scripts/package.sh | tail -n 1)
  deb=$(realpath -- "$deb")
fi

failures=0
fail() { echo "check-package: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-package: ok: $*"; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tallywise-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$tmp/control"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: $deb (version $version)"

# --- lintian: errors fail the check, warnings are listed --------------------------------------
lintian_out=$tmp/lintian.txt
# --fail-on none: the verdict is taken from the tags below; a non-zero status means lintian itself failed.
if ! lintian --display-info --fail-on none "$deb" >"$lintian_out" 2>"$tmp/lintian.err"; then
  fail "lintian did not run: $(cat "$tmp/lintian.err")"
elif grep -q '^E: ' "$lintian_out"; then
  fail "lintian reports errors:"
  grep '^E: ' "$lintian_out" >&2
else
  pass "lintian reports no errors"
fi
if grep -q '^W: ' "$lintian_out"; then
  echo "check-package: lintian warnings:"
  grep '^W: ' "$lintian_out" | sed 's/^/  /'
fi

# --- metadata validators ----------------------------------------------------------------------
if desktop-file-validate "$root/usr/share/applications/tallywise.desktop"; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate"
fi
metainfo=$root/usr/share/metainfo/org.tallywise.Tallywise.metainfo.xml
if appstreamcli validate --no-net "$metainfo"; then
  pass "appstreamcli validate --no-net"
else
  fail "appstreamcli validate --no-net"
fi
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream metadata does not list release $version"

# --- contents ---------------------------------------------------------------------------------
expect_files=(
  usr/bin/tallywise usr/bin/tallywise-cli usr/lib/tallywise/tallywise-cli-qt.so
  usr/share/tallywise/tallywise.lang usr/share/tallywise/tallywise-cli.lang
  usr/share/tallywise/Denominations.dat usr/share/tallywise/Currencies.dat usr/share/tallywise/Official.dat
  usr/share/tallywise/IMAGES80.png usr/share/tallywise/PROGRESS.png usr/share/tallywise/tallywise.png
  usr/share/tallywise/pdfdata/GLYPHS usr/share/tallywise/pdfdata/HELVETICA
  usr/lib/udev/rules.d/70-tallywise-kestrel.rules
  usr/share/applications/tallywise.desktop
  usr/share/icons/hicolor/scalable/apps/tallywise.svg
  usr/share/man/man1/tallywise.1.gz usr/share/man/man1/tallywise-cli.1.gz
  usr/share/bash-completion/completions/tallywise-cli
  usr/share/doc/tallywise/copyright usr/share/doc/tallywise/changelog.gz
)
missing=0
for f in "${expect_files[@]}"; do
  [ -f "$root/$f" ] || { fail "the package lacks /$f"; missing=1; }
done
((missing)) || pass "the package holds programs, data, udev rule, menu entry, icons, manuals, completion"
for size in 48 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tallywise.png
  if ! file "$icon" | grep -q "PNG image data, $size x $size,"; then
    fail "icon ${size}x${size} is missing or has another size: $(file -b "$icon" 2>&1)"
  fi
done
for exe in bin/tallywise bin/tallywise-cli lib/tallywise/tallywise-cli-qt.so; do
  if ! file "$root/usr/$exe" | grep -q ', stripped'; then fail "/usr/$exe is not stripped"; fi
done

# Dependencies: the linked libraries (from dpkg-shlibdeps) and the ones loaded at run time.
for dep in libqt6gui6 libqt6widgets6 libfbclient2 firebird3.0-server-core fonts-dejavu-core fonts-liberation2; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
pass "Depends: $depends"

# Maintainer scripts: present, executable, valid shell.
for script in postinst postrm; do
  if [ -x "$tmp/control/$script" ] && sh -n "$tmp/control/$script"; then
    grep -q 'udevadm trigger --subsystem-match=hidraw' "$tmp/control/$script" ||
      fail "$script does not re-trigger the scale's hidraw devices"
  else
    fail "$script is missing, not executable or not valid shell"
  fi
done

# Manual pages render without groff warnings.
for page in tallywise tallywise-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || fail "manual page $page(1): $warnings"
done

# Bash completion: command words and a command's options.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completions=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_line() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"
                      COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _tallywise_cli; echo "${COMPREPLY[*]}"; }
    complete_line tallywise-cli da
    complete_line tallywise-cli db ini
    complete_line tallywise-cli report 1 --l
    complete_line tallywise-cli scale read --fault ""' _ "$root/usr/share/bash-completion/completions/tallywise-cli")
  expected=$'dataset\ninit\n--logo\nbad-crc wrong-echo no-answer removal'
  [ "$completions" = "$expected" ] || fail "bash completion gave: $(echo "$completions" | tr '\n' '|')"
else
  echo "check-package: bash-completion is not installed; completion not exercised"
fi

# --- the unpacked programs, relocated ---------------------------------------------------------
# A fresh home, so neither settings nor data of the person running the check are read or changed.
export HOME=$tmp/user XDG_CONFIG_HOME=$tmp/user/config XDG_DATA_HOME=$tmp/user/data XDG_CACHE_HOME=$tmp/user/cache
export XDG_RUNTIME_DIR=$tmp/user/runtime QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
unset TALLYWISE_DATA_DIR TALLYWISE_PDFDATA TALLYWISE_HARVEST
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cli=$root/usr/bin/tallywise-cli
work=$tmp/work
mkdir -p "$work"

got=$("$root/usr/bin/tallywise" --version 2>&1) || fail "tallywise --version failed: $got"
[ "$got" = "tallywise $version" ] || fail "tallywise --version printed \"$got\", not \"tallywise $version\""
got=$("$cli" --version 2>&1) || fail "tallywise-cli --version failed: $got"
[ "$got" = "tallywise-cli $version" ] || fail "tallywise-cli --version printed \"$got\""

db=$work/counting.fdb
"$cli" db init --db "$db" >/dev/null 2>"$work/err" || fail "db init: $(cat "$work/err")"
user=$("$cli" db add-user "Alex Example" --db "$db" 2>"$work/err") || fail "db add-user: $(cat "$work/err")"
id=$("$cli" db add-counting --user "$user" --till T1 --company "Corner Shop" --currency EUR --total 125.50 \
  --when "2026-03-02 10:15" --db "$db" 2>"$work/err") || fail "db add-counting: $(cat "$work/err")"

"$cli" dataset dump "$root/usr/share/tallywise/Denominations.dat" >"$work/denominations.csv" 2>"$work/err" ||
  fail "dataset dump: $(cat "$work/err")"
head -n 1 "$work/denominations.csv" | grep -q 'Value:' || fail "dataset dump printed no dataset header"
"$cli" dataset dump "$root/usr/share/tallywise/Official.dat" --key quern >/dev/null 2>"$work/err" ||
  fail "dataset dump of Official.dat: $(cat "$work/err")"

# A one-page PDF that names the standard font Helvetica without widths, so drawing it needs the
# PDF font tables (glyph names and Helvetica's widths).
make_pdf() {
  local objects=(
    "<< /Type /Catalog /Pages 2 0 R >>"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 50] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>"
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
  )
  local content="BT /F1 24 Tf 10 15 Td (Tallywise) Tj ET"
  objects+=("<< /Length ${#content} >>"$'\n'"stream"$'\n'"$content"$'\n'"endstream")
  local pdf=$'%PDF-1.4\n' offsets=() i
  for i in "${!objects[@]}"; do
    offsets+=("${#pdf}")
    pdf+="$((i + 1)) 0 obj"$'\n'"${objects[i]}"$'\n'"endobj"$'\n'
  done
  local xref=${#pdf}
  pdf+="xref"$'\n'"0 $((${#objects[@]} + 1))"$'\n'"0000000000 65535 f "$'\n'
  for i in "${offsets[@]}"; do pdf+="$(printf '%010d' "$i") 00000 n "$'\n'; done
  pdf+="trailer"$'\n'"<< /Size $((${#objects[@]} + 1)) /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
  printf '%s' "$pdf" >"$1"
}
make_pdf "$work/helvetica.pdf"

# Each check below reads bundled data the program finds by itself; it prints what went wrong and
# returns non-zero. They run once with the unpacked data (must pass) and once with it hidden
# (must fail), which shows that the data used is the unpacked copy and not one found elsewhere.
data_checks() {
  local problems=0 out
  # Translations: the report's labels come from the unpacked tallywise-cli.lang (keys otherwise).
  if "$cli" report "$id" -o "$work/report.pdf" --csv "$work/report.csv" --db "$db" 2>"$work/err"; then
    head -c 5 "$work/report.pdf" | grep -q '%PDF-' || { echo "report did not write a PDF"; problems=1; }
    grep -q 'Corner Shop' "$work/report.csv" || { echo "the report's CSV lacks the company"; problems=1; }
    [ "$(head -n 1 "$work/report.csv" | tr -d '\r')" = "Till;T1" ] ||
      { echo "the report's labels are not translated: $(head -n 1 "$work/report.csv")"; problems=1; }
  else
    echo "report: $(cat "$work/err")"; problems=1
  fi
  out=$("$cli" lang check 2>&1) || { echo "lang check: $out"; problems=1; }
  # PDF font tables.
  if "$cli" pdf render "$work/helvetica.pdf" -o "$work/helvetica.png" >/dev/null 2>"$work/err"; then
    if grep -q 'PDFDATA table not found' "$work/err"; then echo "pdf render: $(cat "$work/err")"; problems=1; fi
  else
    echo "pdf render: $(cat "$work/err")"; problems=1
  fi
  return "$problems"
}
if out=$(data_checks); then
  pass "db init, dataset dump, report, lang check and pdf render use the unpacked data"
else
  fail "the unpacked programs do not find their unpacked data:"$'\n'"$out"
fi
# /usr/share/tallywise is a last resort of the PDF font table lookup, so the hidden run is
# conclusive only where the package is not installed.
if [ ! -e /usr/share/tallywise ]; then
  mv "$root/usr/share/tallywise" "$root/usr/share/tallywise.hidden"
  if data_checks >/dev/null; then
    fail "the data checks pass without the unpacked data: they cannot tell where the data came from"
  else
    pass "without the unpacked data the same checks fail"
  fi
  mv "$root/usr/share/tallywise.hidden" "$root/usr/share/tallywise"
else
  echo "check-package: /usr/share/tallywise exists on this machine; the hidden-data run is skipped"
fi

# The desktop program copies the bundled datasets into the user's (empty) data folder as it starts,
# each file atomically and Official.dat last.
"$root/usr/bin/tallywise" >"$work/gui.log" 2>&1 &
gui=$!
seeded=0
for _ in $(seq 1 60); do
  if [ -f "$XDG_DATA_HOME/Tallywise/Official.dat" ]; then seeded=1; break; fi
  kill -0 "$gui" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$gui" 2>/dev/null; then
  kill "$gui"
  wait "$gui" 2>/dev/null || true
else
  wait "$gui" && status=0 || status=$?
  fail "tallywise (offscreen) ended at start-up with status $status: $(tail -n 5 "$work/gui.log")"
fi
if ((seeded)); then
  for f in Denominations.dat Currencies.dat Official.dat; do
    cmp -s "$root/usr/share/tallywise/$f" "$XDG_DATA_HOME/Tallywise/$f" ||
      fail "tallywise seeded $f with other bytes than the unpacked file"
  done
  pass "tallywise starts offscreen and seeds the user's datasets from the unpacked data"
else
  fail "tallywise did not seed the user's datasets within 30 s: $(tail -n 5 "$work/gui.log")"
fi

if ((failures)); then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: all checks passed"
