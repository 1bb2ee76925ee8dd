# Sourced by the setup scripts. apt_get runs apt-get (through $SUDO when set)
# and, while another program holds the package manager's lock, waits for it
# (at most APT_LOCK_WAIT seconds, default 600) instead of failing at once.
apt_get() {
    local deadline=$((SECONDS + ${APT_LOCK_WAIT:-600})) err status
    err=$(mktemp)
    while :; do
        status=0
        ${SUDO:-} apt-get -o DPkg::Lock::Timeout=10 "$@" 2>"$err" || status=$?
        cat "$err" >&2
        if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock\|Unable to lock\|Unable to acquire' "$err" ||
            [ "$SECONDS" -ge "$deadline" ]; then
            rm -f "$err"
            return "$status"
        fi
        echo "setup: the package manager is busy (another program holds its lock): waiting" >&2
        sleep 5
    done
}
