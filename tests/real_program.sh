#!/usr/bin/env bash
# Works the real executables from outside, on a display of their own: real_program.sh BUILD_FOLDER
set -euo pipefail
[[ ${PAVEX_OWN_DISPLAY:-} ]] || PAVEX_OWN_DISPLAY=1 exec xvfb-run -a -s '-screen 0 1366x768x24 -noreset' "$0" "$@"

HOME=$(mktemp -d)
export HOME XDG_RUNTIME_DIR=$HOME XDG_CONFIG_HOME=$HOME QT_QPA_PLATFORM=xcb CUPS_SERVER=/nonexistent LC_ALL=C.UTF-8
unset QT_IM_MODULE QT_SCALE_FACTOR
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$HOME"' EXIT
# Copies, so that an installation.ini in the build folder plays no part.
cp "$1/pavex" "$1/pavex-mkdb" "$HOME"
cd "$HOME"

wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@" 2>/dev/null; do
        ((SECONDS < deadline)) || { echo "gave up waiting for: $*" >&2; exit 1; }
        sleep 0.05
    done
}
in_front() { [[ $(xdotool getactivewindow getwindowname) == "$1" ]]; }
stored() { [[ $(sqlite3 -readonly pavex.mdb "$1") == "$2" ]]; }
main=TolmarPavexV2.0
click() { wait_for in_front $main; xdotool getactivewindow mousemove --window %1 "$1" "$2" click 1; }
answer() { wait_for in_front "$1"; xdotool key "${@:2}"; }
password=(4 0 2 6 1 9 3 7 Return)

./pavex-mkdb .
sqlite3 pavex.mdb "insert into t_pavex (xh, xm1, cq1, by1) values (1, 'a', '1', '0'), (2, 'b', '1', '0'), (3, 'c', '1', '1')"
openbox --startup 'touch managed' &
wait_for test -e managed
./pavex &
first=$!
wait_for in_front $main

./pavex &
second=$!
answer 注意 Return
wait $second && { echo "a second copy was not refused" >&2; exit 1; }

click 140 210 # rooms of session 1
xdotool key ctrl+a 2
click 150 495 # 保存
answer 'TolmarPavex V2.0' Return
wait_for stored 'select kc1 from t_kdxx' 2

click 750 20  # page 5
click 540 55  # the session list
xdotool key Down Return
click 890 55  # 开始抽签
answer 开始抽签 "${password[@]}"
wait_for in_front 监考员抽签结果

# Killed right behind the draw, it has lost nothing and starts again.
kill -KILL $first
wait $first || true
wait_for stored 'select sum(kc1), min(kc1), (select cqfs from t_kdxx) from t_pavex' '3|0|1'
wait_for eval '! xdotool search --name "^$main$" >/dev/null'
./pavex &
last=$!
click 750 20
click 890 93 # 清除抽签
answer 清除抽签 "${password[@]}"
answer 'TolmarPavex V2.0' Return
wait_for stored 'select max(kc1), (select cqfs from t_kdxx) from t_pavex' '-1|0'
click 890 495 # 退出
wait $last
