#!/usr/bin/env bash
# A whole exam day on the real executables, worked from outside by mouse and keyboard on a display of their own:
# real_program.sh BUILD_FOLDER
#
# Every step waits on something that the operator would see or that is stored (a window in front, a file, a value in
# the database), never on a fixed time.
set -euo pipefail
[[ ${PAVEX_OWN_DISPLAY:-} ]] || PAVEX_OWN_DISPLAY=1 exec xvfb-run -a -s '-screen 0 1366x768x24 -noreset' "$0" "$@"

examples=$(cd "$(dirname "$0")/../examples" && pwd)
HOME=$(mktemp -d)
export HOME XDG_RUNTIME_DIR=$HOME XDG_CONFIG_HOME=$HOME QT_QPA_PLATFORM=xcb CUPS_SERVER=/nonexistent LC_ALL=C.UTF-8
unset QT_IM_MODULE QT_SCALE_FACTOR
# What the program writes to its error output is shown at the end; a sanitizer's report in it fails the test.
errors=$HOME/errors.log
trap 'kill $(jobs -p) 2>/dev/null || true; cat "$errors" >&2 2>/dev/null; rm -rf "$HOME"' EXIT
# Copies, so that an installation.ini in the build folder plays no part.
cp "$1/pavex" "$1/pavex-mkdb" "$1/libpavex_pdf.so" "$HOME"
# The file dialogs open in the data folder, where the operator has put the two lists.
cp "$examples"/*.xlsx "$HOME"
cd "$HOME"

fail() {
    echo "$*" >&2
    exit 1
}
wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@" 2>/dev/null; do
        ((SECONDS < deadline)) || fail "gave up waiting for: $*"
        sleep 0.05
    done
}
in_front() { [[ $(xdotool getactivewindow getwindowname) == "$1" ]]; }
stored() { [[ $(sqlite3 -readonly pavex.mdb "$1") == "$2" ]]; }
is_gone() { ! xdotool search --name "^$1\$" >/dev/null; }
is_shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null; }
main=TolmarPavexV2.0
title='TolmarPavex V2.0'
password=(4 0 2 6 1 9 3 7 Return)

# Characters that the keyboard lacks get keys of their own before the program starts. Typed through the key that
# xdotool maps anew for each of them, they would race with the program reading the new map, and come out wrong.
keyed=''
give_keys() {
    local text char keycode=255 bindings=()
    text=$(printf '%s' "$@")
    for ((i = 0; i < ${#text}; i++)); do
        char=${text:i:1}
        [[ $char == [[:ascii:]] || $keyed == *"$char"* ]] && continue
        keyed+=$char
        bindings+=(-e "keycode $((keycode--)) = $(printf 'U%04X' "'$char")")
    done
    xmodmap "${bindings[@]}"
}
type_text() {
    local remains=${1//[[:ascii:]]/}
    for ((i = 0; i < ${#remains}; i++)); do
        [[ $keyed == *"${remains:i:1}"* ]] || fail "no key was given to ${remains:i:1}"
    done
    xdotool type --delay 20 "$1"
}

# Positions on the main window, in pixels from the top left of its inside.
click() { wait_for in_front $main && xdotool getactivewindow mousemove --window %1 "$1" "$2" click 1; }
# A page's controls are placed in layout units: 32/7 to a pixel across and 4 down, from the page's corner.
click_on_page() { click $((10 + $1 * 7 / 32)) $((42 + $2 / 4)); }
# The middle of each tab's text, as the tabs are laid out for their font.
tab_x=(0 79 216 394 604 761)
tab() { click "${tab_x[$1]}" 24; }
# The tick box of session SESSION in row ROW of a grid whose first row is FIRST pixels down; rows are 22 pixels high.
tick() { click $((10 + (37 + 1029 + 265 * ($2 - 1) + 125) * 7 / 32)) $(($3 + 22 * ($1 - 1))); }
save_button() { click_on_page "$1" 1832; }
answer() { wait_for in_front "$1" && xdotool key "${@:2}"; }
# A file name typed into the file dialog named TITLE.
choose_file() { wait_for in_front "$1" && type_text "$2" && xdotool key Return; }
# The session list of the draw page: all sessions, or with Down the first session, with Down Down the second.
choose_session() { click 544 60 && xdotool key Home "${@}" Return; }
draw_button() { click_on_page 4015 "$1"; }
saved() {
    answer "$title" Return
    wait_for stored "$@"
}
close_display() {
    wait_for in_front 监考员抽签结果
    local width
    width=$(xdotool getactivewindow getwindowgeometry --shell | sed -n 's/^WIDTH=//p')
    xdotool getactivewindow mousemove --window %1 $((width - 50)) 21 click 1 # 返回
    wait_for is_gone 监考员抽签结果
}

./pavex-mkdb .
openbox --startup 'touch managed' &
wait_for test -e managed
give_keys 期末考试 第一中学考点 补考 监考员名单.xlsx 考场名称.xlsx 签到表.pdf 汇总表.pdf 抽签结果.csv 😀
./pavex 2>>"$errors" &
first=$!
wait_for in_front $main

./pavex 2>>"$errors" &
second=$!
answer 注意 Return
wait $second && fail "a second copy was not refused"

# The site: exam name, code, first room, site name, then the rooms of sessions 1 and 2, in the order of the Tab key.
click_on_page 1000 178
xdotool key ctrl+a
type_text 期末考试
xdotool key Tab && type_text 3301
xdotool key Tab && type_text 11
xdotool key Tab && type_text 第一中学考点
xdotool key Tab && type_text 12
xdotool key Tab && type_text 10
save_button 632
saved 'select kddm, kdmc, ksmc, kskch, kc1, kc2, kc3 from t_kdxx' '3301|第一中学考点|期末考试|11|12|10|0'

# The roster from the workbook, through the real file dialog; groups 3 and 5 don't invigilate session 2.
tab 2
click_on_page 515 1832 # 批量导入
choose_file 选择文件 监考员名单.xlsx
wait_for in_front $main
tick 3 2 87
tick 5 2 87
save_button 2098
saved "select count(*), sum(cq1), sum(cq2), max(by1), min(kc1), max(kc9) from t_pavex" '24|24|22|0|-1|-1'
stored "select group_concat(xh) from (select xh from t_pavex where cq2 = '0' order by xh)" 3,5 ||
    fail "the ticks of session 2 were not stored"
stored "select xm1, xm2 from t_pavex where xh = 2" '张志远|刘䶮' || fail "the roster was not read as it stands"

# Group 2 is a reserve in session 1, group 4 in session 2.
tab 3
tick 2 1 136
tick 4 2 136
save_button 493
saved "select group_concat(xh || ':' || by1 || by2) from (select * from t_pavex where '1' in (by1, by2) order by xh)" \
    '2:10,4:01'

# Room names, numbered from the first room.
tab 4
click_on_page 515 1832
choose_file 选择文件 考场名称.xlsx
wait_for in_front $main
save_button 2098
saved 'select count(*), min(xh), max(xh), (select kcmc from t_kcxx where xh = 11) from t_kcxx' '20|11|30|理工类第1考场'

# Session 1 in the second mode, behind the password; the display opens on it.
tab 5
click 243 60 && xdotool key Down Return # 抽签方式
choose_session Down
draw_button 78 # 开始抽签
answer 开始抽签 "${password[@]}"
wait_for in_front 监考员抽签结果
# Twelve rooms from 11 to the ticked groups that are not reserves; everyone else in session 1 has no room.
stored "select count(distinct kc1), min(kc1), max(kc1), (select cqfs from t_kdxx) from t_pavex where kc1 > 0" \
    '12|11|22|2' || fail "session 1 was not drawn into twelve rooms"
stored "select count(*) from t_pavex where kc1 = 0" 12 || fail "session 1 left the wrong groups without a room"
stored "select kc1 from t_pavex where xh = 2" 0 || fail "the reserve of session 1 got a room"
close_display

choose_session Down Down
draw_button 78
answer 开始抽签 "${password[@]}"
wait_for in_front 监考员抽签结果
stored "select count(distinct kc2), min(kc2), max(kc2) from t_pavex where kc2 > 0" '10|11|20' ||
    fail "session 2 was not drawn into ten rooms"
stored "select group_concat(xh || ':' || kc2) from (select * from t_pavex where kc2 < 0 or xh = 4 order by xh)" \
    '3:-1,4:0,5:-1' || fail "session 2 gave rooms outside its groups or to its reserve"
stored "select count(*) from t_pavex where kc1 = kc2 and kc1 > 0" 0 || fail "a group has the same room twice"
close_display

# Both sessions on the display at once.
choose_session
draw_button 382 # 全屏显示
close_display

# The sign-in sheet of session 1: with no printer in reach it is saved as a PDF file.
choose_session Down
draw_button 534 # 打印
answer 打印 alt+p
choose_file 没有打印机，保存为PDF文件 签到表.pdf
# Files are written whole under another name and then renamed, so one that is there is complete.
wait_for test -e 签到表.pdf
[[ $(pdfinfo 签到表.pdf | sed -n 's/^Pages: *//p') == 1 ]] || fail "the sign-in sheet is not one page"
sheet=$(pdftotext -layout 签到表.pdf -)
for text in 监考员抽签登记表 期末考试 中学考点 王建平 蒋美玲 第1场 "共 1"; do
    [[ $sheet == *"$text"* ]] || fail "the sign-in sheet lacks $text"
done
[[ $sheet != *第2场* ]] || fail "the sign-in sheet of session 1 shows session 2"

# Two copies of the summary of all sessions; a PDF file holds every copy.
choose_session
draw_button 534
wait_for in_front 打印
xdotool getactivewindow mousemove --window %1 $(((837 + 169) * 7 / 32)) $(((688 + 54) / 4)) click 1 # 打印份数
xdotool key ctrl+a 2 alt+p
choose_file 没有打印机，保存为PDF文件 汇总表.pdf
wait_for test -e 汇总表.pdf
page() { pdftotext -f "$1" -l "$1" -layout 汇总表.pdf -; }
[[ $(pdfinfo 汇总表.pdf | sed -n 's/^Pages: *//p') == 4 ]] || fail "the summary is not two copies of two pages"
[[ $(page 3) == "$(page 1)" && $(page 4) == "$(page 2)" ]] || fail "the second copy of the summary differs"
sheet=$(page 1)$(page 2)
for text in 监考员抽签汇总表 第1场 第2场 王建平 吕知 "共 2"; do
    [[ $sheet == *"$text"* ]] || fail "the summary lacks $text"
done

# The results of all sessions, as text separated by commas.
choose_session
draw_button 686 # 导出
choose_file 导出 抽签结果.csv
wait_for test -e 抽签结果.csv
header=$(printf '\357\273\277')$'组别,监考员甲,监考员乙,第1场,第2场\r'
[[ $(sed -n 1p 抽签结果.csv) == "$header" ]] || fail "the export has the wrong header"
(($(wc -l <抽签结果.csv) == 25)) || fail "the export does not hold one line for each group"
expected=$(sqlite3 -readonly pavex.mdb "select xh || ',' || xm1 || ',' || xm2 || ',' ||
    case when kc1 > 0 then kc1 else '' end || ',' || case when kc2 > 0 then kc2 else '' end from t_pavex order by xh")
[[ $(sed 1d 抽签结果.csv | tr -d '\r') == "$expected" ]] || fail "the export differs from the stored results"

# Killed, it has lost nothing, and started again it knows the draw: the settings stay locked until the clearing.
before=$(sqlite3 -readonly pavex.mdb 'select group_concat(kc1 || kc2) from t_pavex')
kill -KILL $first
wait $first 2>/dev/null || true
wait_for is_gone $main
./pavex 2>>"$errors" &
last=$!
wait_for in_front $main
stored 'select group_concat(kc1 || kc2) from t_pavex' "$before" || fail "the results changed across the restart"
rename_exam() {
    click_on_page 1000 178
    xdotool key ctrl+a && type_text 补考
    save_button 632
    answer "$title" Return
}
rename_exam
wait_for in_front $main
stored 'select ksmc from t_kdxx' 期末考试 || fail "the settings were changed under a stored draw"

# The display shows the hall the results until the clearing takes them off it.
tab 5
choose_session
draw_button 382 # 全屏显示
wait_for in_front 监考员抽签结果
xdotool key alt+Tab
draw_button 230 # 清除抽签
answer 清除抽签 "${password[@]}"
saved 'select max(kc1), max(kc2), min(kc1), (select cqfs from t_kdxx) from t_pavex' '-1|-1|-1|0'
wait_for is_gone 监考员抽签结果
tab 1
rename_exam
wait_for stored 'select ksmc from t_kdxx' 补考

# The program ends with its main window, and the display with it; kept open by the close guard, both stay.
tab 5
draw_button 382 # 全屏显示
wait_for in_front 监考员抽签结果
xdotool key alt+Tab
tab 1
click_on_page 1000 178
xdotool key ctrl+a && type_text 😀
click_on_page 4015 1832 # 退出
answer "$title" Escape # 否
wait_for in_front $main
is_shown 监考员抽签结果 || fail "the display closed with a main window that stays open"
click_on_page 4015 1832
answer "$title" Return
wait_for is_gone 监考员抽签结果
wait $last
! grep -Eq 'Sanitizer|runtime error' "$errors" || fail "the program has faults that a sanitizer found"
