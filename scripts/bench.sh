#!/usr/bin/env bash
# Whole-process comparisons with the tools a user would run instead, as the README's performance
# table shows them: each row runs our command and its peer alternately RUNS times and prints the
# medians of CPU time (user + system of the child, from its rusage, in microseconds: measure_run),
# wall time and peak resident memory, with the ratios ours / peer.
#
#   scripts/bench.sh [BUILD_DIR]      (default build/dev; needs tallywise-cli and png_libpng built,
#                                      and tallywise and startup_qt_window for the start-up rows)
#   RUNS=9 scripts/bench.sh           (default 7 runs of each command)
#   ONLY=render|pdf|png|startup|db scripts/bench.sh  (one group of rows)
#
# Rows: `tallywise-cli pdf render` at 150 dpi against poppler's `pdftoppm` and, when installed,
# MuPDF's `mutool draw`, on our own reports and demo pages and on documents of other producers
# (groff, Ghostscript); a 100-page text-and-table document written by our PDF printer against Qt's
# QPdfWriter (bench/pdf/pages_tallywise.cpp, pages_qpdfwriter.cpp: the same pages, each program
# writing its file); `tallywise-cli png decode` against a libpng program (bench/png/png_libpng.cpp,
# libpng's low-level API, same output) on 4000 x 3000 pictures of each colour type; `tallywise`
# started until its main window is shown and then closed (TALLYWISE_AUTOCLOSE_MS=0) against a
# minimal Qt main-window program (bench/startup/startup_qt_window.cpp, same Qt), on the offscreen
# platform and on an X server (Xvfb, when installed); one counting stored by a new process,
# `tallywise-cli db add-counting` against Firebird's own `isql-fb` calling the same procedure with a
# values text of the same length on the same embedded file.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/dev}
RUNS=${RUNS:-7}
ONLY=${ONLY:-}
CLI=$BUILD/bin/tallywise-cli
LIBPNG=$BUILD/bin/png_libpng
APP=$BUILD/bin/tallywise
QTWINDOW=$BUILD/bin/startup_qt_window
PAGES=$BUILD/bin/pages_tallywise
QPDFWRITER=$BUILD/bin/pages_qpdfwriter
MEASURE=$BUILD/bin/measure_run
tools=("$MEASURE")
[ -z "$ONLY" ] || [ "$ONLY" = render ] && tools+=("$CLI" "$LIBPNG" pdftoppm)
[ -z "$ONLY" ] || [ "$ONLY" = pdf ] && tools+=("$PAGES" "$QPDFWRITER")
[ -z "$ONLY" ] || [ "$ONLY" = png ] && tools+=("$CLI" "$LIBPNG")
[ -z "$ONLY" ] || [ "$ONLY" = startup ] && tools+=("$APP" "$QTWINDOW")
[ -z "$ONLY" ] || [ "$ONLY" = db ] && tools+=("$CLI" isql-fb)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "bench.sh: missing $tool (build the targets, run scripts/setup.sh)" >&2; exit 1; }
done
HAVE_MUTOOL=0
command -v mutool >/dev/null && HAVE_MUTOOL=1

WORK=$(mktemp -d -t tallywise-bench.XXXXXX)
XVFB_PID=
trap '[ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
# The CLI's database, settings and lock files stay in the scratch folder.
export FIREBIRD_LOCK=$WORK XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_STATE_HOME=$WORK/state QT_QPA_PLATFORM=offscreen
mkdir -p "$WORK/config" "$WORK/data"

# run NAME CMD...: one timed run, appended to $WORK/NAME.times as "cpu wall kb".
run() {
  local name=$1
  shift
  "$MEASURE" "$WORK/$name.times" "$@" >/dev/null 2>"$WORK/err" || {
    echo "bench.sh: failed: $*" >&2
    cat "$WORK/err" >&2
    exit 1
  }
}

# median NAME COLUMN: the median of one column (1 cpu, 2 wall, 3 memory) of NAME's runs.
median() {
  awk -v c="$2" '{ print $c }' "$WORK/$1.times" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare LABEL OURS_CMD -- PEER_NAME PEER_CMD [-- PEER2_NAME PEER2_CMD]: alternating runs, one
# table line per peer.
printf '%-40s %-10s %9s %9s %7s %9s %9s %7s %8s %8s\n' row peer "cpu ours" "cpu peer" ratio "wall ours" \
  "wall peer" ratio "MB ours" "MB peer"
row=0
compare() {
  local label=$1
  shift
  row=$((row + 1))
  local ours=() peers=() names=() current=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do ours+=("$1"); shift; done
  local cmds=()
  while [ $# -gt 0 ]; do
    shift # the --
    names+=("$1")
    shift
    current=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do current+=("$(printf '%q' "$1")"); shift; done
    cmds+=("${current[*]}")
  done
  local i p
  for ((i = 0; i < RUNS; i++)); do
    run "r$row-ours" "${ours[@]}"
    for p in "${!names[@]}"; do
      eval "run r$row-$p ${cmds[$p]}"
    done
  done
  for p in "${!names[@]}"; do
    local oc pc ow pw om pm
    oc=$(median "r$row-ours" 1) pc=$(median "r$row-$p" 1)
    ow=$(median "r$row-ours" 2) pw=$(median "r$row-$p" 2)
    om=$(median "r$row-ours" 3) pm=$(median "r$row-$p" 3)
    awk -v l="$label" -v n="${names[$p]}" -v oc="$oc" -v pc="$pc" -v ow="$ow" -v pw="$pw" -v om="$om" -v pm="$pm" 'BEGIN {
      printf "%-40s %-10s %8.4fs %8.4fs %6.2fx %8.4fs %8.4fs %6.2fx %8.1f %8.1f\n",
        l, n, oc, pc, (pc > 0 ? oc / pc : 0), ow, pw, (pw > 0 ? ow / pw : 0), om / 1024, pm / 1024 }'
  done
}

# A counting of 39 lines, as the cash sheet stores it.
{
  echo "Type:Integer;Name:AnsiString;Count:Integer;Total:Currency"
  for section in 0 1 2; do
    for i in $(seq 1 12); do echo "$section;Item $i;$((i * 7 % 90 + 1));$((i * (i * 7 % 90 + 1)))"; done
    echo "4;Subtotal;0;0"
  done
  echo "5;Total;0;0"
} >"$WORK/values.csv"

if [ -z "$ONLY" ] || [ "$ONLY" = render ]; then
  # Our documents: a two-page counting report from a fresh database, and the canvas demo.
  "$CLI" db init --db "$WORK/bench.fdb" >/dev/null
  id=$("$CLI" db add-counting --db "$WORK/bench.fdb" --user -1 --till T1 --company Bakery --currency EUR --total 100 \
    --values "$WORK/values.csv" --when "2026-12-12 13:02:03" | head -n 1)
  "$CLI" report "$id" --db "$WORK/bench.fdb" -o "$WORK/report.pdf" >/dev/null
  "$CLI" pdf demo -o "$WORK/demo.pdf" >/dev/null
  # Documents of other producers, as in the renderer's corpus test.
  printf '.TL\nCounting report\n.NH\nDenominations\n.PP\nThe scale counts coins, notes, rolls and bags by weight.\n.TS\nbox;\nl n n.\nCoin\tQuantity\tAmount\n2.00\t10\t20.00\n1.00\t25\t25.00\n.TE\n.PP\n\\fBBold\\fP, \\fIitalic\\fP and \\f(CWconstant width\\fP text.\n' >"$WORK/doc.ms"
  groff -ms -t -Tpdf "$WORK/doc.ms" >"$WORK/groff.pdf"
  printf '%%!PS\n/Times-Roman findfont 24 scalefont setfont 72 720 moveto (Tallywise counting report) show\n/Helvetica findfont 12 scalefont setfont 0 1 30 { /i exch def 72 680 i 18 mul sub moveto (Line of text in a table row) show } for\n0.8 0.1 0.1 setrgbcolor 72 100 moveto 300 100 lineto 186 250 lineto closepath fill showpage\n' >"$WORK/doc.ps"
  ps2pdf "$WORK/doc.ps" "$WORK/ps2pdf.pdf"

  for doc in report:1 report:2 demo:1 demo:5 demo:12 demo:30 groff:1 ps2pdf:1; do
    f=$WORK/${doc%%:*}.pdf p=${doc##*:}
    peers=(-- pdftoppm pdftoppm -r 150 -f "$p" -l "$p" -singlefile -png "$f" "$WORK/poppler")
    [ "$HAVE_MUTOOL" = 1 ] && peers+=(-- mutool mutool draw -q -r 150 -o "$WORK/mupdf.png" "$f" "$p")
    compare "pdf render 150dpi ${doc%%:*} p$p" "$CLI" pdf render "$f" -p "$p" -r 150 -o "$WORK/ours.png" "${peers[@]}"
  done
fi

if [ -z "$ONLY" ] || [ "$ONLY" = pdf ]; then
  compare "write a 100-page text-and-table PDF" "$PAGES" "$WORK/ours-pages.pdf" \
    -- QPdfWriter "$QPDFWRITER" "$WORK/qt-pages.pdf"
fi

if [ -z "$ONLY" ] || [ "$ONLY" = png ]; then
  for kind in "rgb8 6" "rgba8 6" "gray8 6" "palette8 6" "rgb16 6" "rgb8 1" "rgb8 9" "rgb8 6 interlaced"; do
    set -- $kind
    name=$(echo "$kind" | tr ' ' '-')
    "$LIBPNG" make "$WORK/$name.png" 4000 3000 "$@"
    compare "png decode 4000x3000 $name" "$CLI" png decode "$WORK/$name.png" -o "$WORK/ours.rgba" \
      -- libpng "$LIBPNG" decode "$WORK/$name.png" "$WORK/libpng.rgba"
  done
fi

if [ -z "$ONLY" ] || [ "$ONLY" = db ]; then
  "$CLI" db init --db "$WORK/db.fdb" >/dev/null
  first=$("$CLI" db add-counting --db "$WORK/db.fdb" --user -1 --till T1 --company Bakery --currency EUR --total 100 \
    --values "$WORK/values.csv" --when "2026-12-12 13:02:03" | head -n 1)
  # The peer stores a values text as long as the enciphered dataset ours stores.
  length=$(isql-fb -q -u sysdba -ch UTF8 "$WORK/db.fdb" <<<"set heading off; select char_length(\"VALUES\") from COUNTINGS where ID = $first;" |
    tr -dc '0-9')
  printf "select ID from ADDCOUNTING(-1, '2026-12-12 13:02:03', '%s', 'EUR', 'T1', 'Bakery', 10000);\ncommit;\n" \
    "$(head -c "$length" /dev/zero | tr '\0' 'x')" >"$WORK/add.sql"
  compare "store one counting ($length-byte values)" "$CLI" db add-counting --db "$WORK/db.fdb" --user -1 --till T1 \
    --company Bakery --currency EUR --total 100 --values "$WORK/values.csv" --when "2026-12-12 13:02:03" \
    -- isql-fb isql-fb -q -u sysdba -ch UTF8 -i "$WORK/add.sql" "$WORK/db.fdb"
fi

if [ -z "$ONLY" ] || [ "$ONLY" = startup ]; then
  # One start of each first, so the timed starts find the settings files the first one wrote.
  TALLYWISE_AUTOCLOSE_MS=0 "$APP" >/dev/null 2>&1
  TALLYWISE_AUTOCLOSE_MS=0 "$QTWINDOW" >/dev/null 2>&1
  compare "start-up to main window, offscreen" env TALLYWISE_AUTOCLOSE_MS=0 "$APP" \
    -- "Qt window" env TALLYWISE_AUTOCLOSE_MS=0 "$QTWINDOW"
  if command -v Xvfb >/dev/null; then
    # One X server for all runs of the row; its display number is the one it reports.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
    display=:$(head -n 1 "$WORK/display")
    compare "start-up to main window, Xvfb" env QT_QPA_PLATFORM=xcb DISPLAY="$display" TALLYWISE_AUTOCLOSE_MS=0 "$APP" \
      -- "Qt window" env QT_QPA_PLATFORM=xcb DISPLAY="$display" TALLYWISE_AUTOCLOSE_MS=0 "$QTWINDOW"
  fi
fi
