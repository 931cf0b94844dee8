# Console and log helpers shared by the Windows build scripts (sourced). The caller sets
# step_tag (the prefix of console lines) and logs (the folder for the step logs).

note() {
    printf '%s: %s\n' "$step_tag" "$*" >&2
}

die() {
    note "$*"
    exit 1
}

# step <log name> <label> <command...>: runs the command with its output in $logs/<log name>.log
# and prints the label with the time it took; on failure shows the end of the log and stops.
step() {
    local name=$1 label=$2 start=$SECONDS status
    shift 2
    set +e
    (
        set -e
        "$@"
    ) >"$logs/$name.log" 2>&1
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        note "$label: FAILED after $((SECONDS - start)) s (log: $logs/$name.log)"
        tail -n 30 "$logs/$name.log" >&2
        exit 1
    fi
    note "$label: $((SECONDS - start)) s"
}
