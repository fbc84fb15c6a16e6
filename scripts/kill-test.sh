#!/bin/bash
# Tills killed in the middle of storing must not freeze the database for the others, nor another
# database of the same user. Each round starts WRITERS embedded writers on one database file; each
# writer runs tallywise-cli `db add-counting` several times and SIGKILLs about a quarter of its own
# processes after 0-250 ms. Meanwhile a neighbour stores countings in a second database of the same
# user and a fresh database is made with `db init`. After the round every database must answer
# within a time limit, every counting a writer saw stored must be listed whole (its till, company
# and total as given) and no ID may appear twice.
#
# usage: scripts/kill-test.sh [ROUNDS] [WRITERS] [CLI]
#   ROUNDS   rounds (default 20)     WRITERS  writers per round (default 8)
#   CLI      the program (default build/dev/bin/tallywise-cli)
# KILLTEST_PER_WRITER (default 6) processes per writer and round; KILLTEST_MAX_MS (default 250) the
# latest kill (on a slow machine a command needs about a second: 1500 reaches into the engine's
# work more often); KILLTEST_LIMIT (default 60) the seconds a command may take before the database
# counts as frozen; KILLTEST_LOCK=shared puts every
# database's lock files into one folder of the run (as one FIREBIRD_LOCK for all would).
# Exit status 0 when every round held, 1 with the first failure on stderr.
set -u

ROUNDS=${1:-20}
WRITERS=${2:-8}
CLI=$(realpath "${3:-build/dev/bin/tallywise-cli}")
PER_WRITER=${KILLTEST_PER_WRITER:-6}
MAX_MS=${KILLTEST_MAX_MS:-250} # a kill comes 0..MAX_MS ms after the start of the process
LIMIT=${KILLTEST_LIMIT:-60} # seconds any one command may take before the database counts as frozen

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tallywise-kill.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_STATE_HOME=$WORK/state
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
unset FIREBIRD
if [ "${KILLTEST_LOCK:-}" = shared ]; then
    export FIREBIRD_LOCK=$WORK/lock
    mkdir -p "$FIREBIRD_LOCK"
else
    unset FIREBIRD_LOCK
fi

MAIN=$WORK/main.fdb
OTHER=$WORK/other.fdb

fail() {
    echo "kill-test: $*" >&2
    exit 1
}

cli() { timeout -k 5 "$LIMIT" "$CLI" "$@"; }

cli db init --db "$MAIN" >/dev/null || fail "db init of $MAIN failed"
cli db init --db "$OTHER" >/dev/null || fail "db init of $OTHER failed"

# One writer: PER_WRITER processes one after the other, some killed. Each stored counting is noted
# as "ID;till;company;total" in the writer's file.
writer() {
    local round=$1 w=$2 db=$3 out=$4 i pid wait total till company id
    for ((i = 0; i < PER_WRITER; ++i)); do
        till="r${round}w${w}"
        company="c${round}-${w}-${i}"
        total="$round.$((w * 10 + i % 10))"
        if ((RANDOM % 4 == 0)); then
            "$CLI" db add-counting --db "$db" --user -1 --till "$till" --company "$company" --currency EUR \
                --total "$total" >/dev/null 2>&1 &
            pid=$!
            wait=$((RANDOM % (MAX_MS + 1)))
            sleep "$(printf '%d.%03d' $((wait / 1000)) $((wait % 1000)))"
            kill -KILL "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        else
            if ! id=$(cli db add-counting --db "$db" --user -1 --till "$till" --company "$company" --currency EUR \
                --total "$total" 2>"$out.err.$i"); then
                echo "FAILED $till $company: $(cat "$out.err.$i")" >>"$out"
                continue
            fi
            printf '%s;%s;%s;%s\n' "$id" "$till" "$company" "$(printf '%.2f' "$total")" >>"$out"
        fi
    done
}

for ((round = 1; round <= ROUNDS; ++round)); do
    start=$SECONDS
    rm -f "$WORK"/stored.* "$WORK"/other.out*
    pids=()
    for ((w = 1; w <= WRITERS; ++w)); do
        writer "$round" "$w" "$MAIN" "$WORK/stored.$w" &
        pids+=($!)
    done
    # The neighbour: another database of the same user, used while the writers are killed.
    (
        PER_WRITER=3
        writer "$round" 0 "$OTHER" "$WORK/other.out"
    ) &
    neighbour=$!
    fresh=$WORK/fresh-$round.fdb
    cli db init --db "$fresh" >/dev/null 2>"$WORK/fresh.err" || fail "round $round: db init of a fresh database failed or hung: $(cat "$WORK/fresh.err")"
    rm -f "$fresh"
    for pid in "${pids[@]}" "$neighbour"; do
        wait "$pid"
    done
    if grep -h FAILED "$WORK"/stored.* "$WORK/other.out" 2>/dev/null; then
        fail "round $round: a writer failed (above)"
    fi

    for db in "$MAIN" "$OTHER"; do
        cli db countings --csv --db "$db" >"$WORK/list.csv" 2>"$WORK/list.err" ||
            fail "round $round: $db did not answer within ${LIMIT}s: $(cat "$WORK/list.err")"
        dups=$(tail -n +2 "$WORK/list.csv" | cut -d';' -f1 | sort | uniq -d)
        [ -z "$dups" ] || fail "round $round: IDs stored twice in $db: $dups"
        if [ "$db" = "$MAIN" ]; then notes=("$WORK"/stored.*); else notes=("$WORK/other.out"); fi
        for note in "${notes[@]}"; do
            [ -f "$note" ] || continue
            while IFS=';' read -r id till company total; do
                line=$(awk -F';' -v id="$id" '$1 == id' "$WORK/list.csv")
                [ -n "$line" ] || fail "round $round: counting $id was reported stored but is not listed in $db"
                IFS=';' read -r _ _ _ valuta drawer comp tv <<<"$line"
                [ "$valuta;$drawer;$comp;$tv" = "EUR;$till;$company;$total" ] ||
                    fail "round $round: counting $id is not whole: \"$line\", stored as $till;$company;$total"
            done <"$note"
        done
        # Countings whose writer was killed after the commit are listed too; each must be whole.
        tail -n +2 "$WORK/list.csv" | awk -F';' 'NF != 7 || $4 != "EUR" || $5 == "" || $6 == "" || $7 == "" { exit 1 }' ||
            fail "round $round: a counting in $db is not whole"
    done
    stored=$(cat "$WORK"/stored.* 2>/dev/null | wc -l)
    echo "round $round: $stored stored, $(($(wc -l <"$WORK/list.csv") - 1)) in the neighbour, $((SECONDS - start)) s"
done
total=$(($(cli db countings --csv --db "$MAIN" | wc -l) - 1))
echo "kill-test: $ROUNDS rounds of $WRITERS writers held; $total countings in the database"
