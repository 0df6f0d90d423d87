#!/bin/sh
# The resize and stop scenarios in tmux, as a person would meet them: the
# program run from a shell in a tmux window, the window grown and shrunk at
# the questions, the program stopped and brought back with fg, and the
# screen read back with capture-pane.
#   field.sh PROGRAM
set -u
program=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/linelist-tmux.XXXXXX")
# A server of its own for each case: a new one on the socket of one that is
# still going away would fail to start.
cases=0
server=linelist-field-$$-0
t() { tmux -L "$server" -f /dev/null "$@"; }
# Ends the case's server and takes its socket away with it.
stop() {
  socket=$(t display -p '#{socket_path}' 2>/dev/null)
  t kill-server 2>/dev/null
  [ -n "$socket" ] && rm -f "$socket"
}
trap 'stop; rm -rf "$work"' EXIT
failed=0

# Prints the pane, each row with its number.
pane() { t capture-pane -p -t field | awk '{ printf "%2d |%s\n", NR, $0 }'; }
cursor() { t display -p -t field '#{cursor_y} #{cursor_x}'; }
# Each wait below is for what the program or tmux has done, looked at every
# 50 ms; the 60 s are only for a run that never gets there.
patience=1200
# Waits until the command (after the description) holds.
wait_until() {
  what=$1
  shift
  i=0
  while ! "$@"; do
    i=$((i + 1))
    if [ $i -gt $patience ]; then echo "  timed out waiting for $what"; pane; return 1; fi
    sleep 0.05
  done
}
shows() { t capture-pane -p -t field 2>/dev/null | grep -qF -- "$1"; }
# Row N of the pane (from 1), without its trailing blanks.
row_text() { t capture-pane -p -t field | sed -n "$1p" | sed 's/ *$//'; }
row_now() { [ "$(row_text "$1")" = "$2" ]; }
cursor_at() { [ "$(cursor)" = "$1" ]; }
# The pane shows the text; row N (from 1) is exactly the text; the cursor
# stands at "row column" (from 0).
wait_for() { wait_until "$1" shows "$1"; }
wait_row() { wait_until "row $1 to be |$2" row_now "$1" "$2"; }
wait_cursor() { wait_until "the cursor at $1" cursor_at "$1"; }
# The program the pane's shell runs, and the bytes it has written so far.
program_pid() { pgrep -P "$(t display -p -t field '#{pane_pid}')"; }
written() { awk '/^wchar:/ { print $2 }' "/proc/$1/io"; }
# Program $1 has written more than $2 bytes and waits for a key again
# (asleep in a poll or read): it has taken what came (a new size, a
# continue) and drawn its screen anew.
redrawn() {
  [ "$(written "$1")" -gt "$2" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = S ] &&
    case $(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) in 0 | 7 | 271) true ;; *) false ;; esac
}
# Runs the command and waits for the program to have drawn again after it.
redrawn_after() {
  pid=$(program_pid)
  before=$(written "$pid")
  "$@"
  wait_until "the program to draw again" redrawn "$pid" "$before"
}
# Resizes the window and waits for the program to have drawn for it.
resize() { redrawn_after t resize-window -t field -x "$1" -y "$2"; }
# Brings the stopped program back with the shell's fg and waits for it to
# have drawn its screen again.
fg_program() { redrawn_after t send-keys -t field "fg" Enter; }
# Row N of the pane (from 1) must be exactly the text.
row_is() {
  got=$(row_text "$1")
  if [ "$got" != "$2" ]; then
    echo "  row $1: expected |$2"
    echo "          got |$got"
    return 1
  fi
}
check() {
  name=$1
  shift
  if "$@"; then echo "PASS $name"; else
    echo "FAIL $name"
    pane
    failed=1
  fi
}
# A fresh window of 80x25 with a plain shell in the work folder.
start() {
  stop
  cases=$((cases + 1))
  server=linelist-field-$$-$cases
  t new-session -d -s field -x 80 -y 25 "cd '$work' && PS1='$ ' exec sh"
  t set -g window-size manual
  t send-keys -t field "clear; '$program'" Enter
  wait_for "Enter File Name:"
}

i=1
while [ $i -le 30 ]; do printf 'Line %d\r\n' $i; i=$((i + 1)); done >"$work/LINES.TXT"
i=1
while [ $i -le 130 ]; do printf 'Line %d\r\n' $i; i=$((i + 1)); done >"$work/L130.TXT"

grow_at_delete() {
  start
  t send-keys -t field "LINES.TXT" Enter
  wait_for "Enter line number to delete:" || return 1
  resize 80 40 || return 1
  t send-keys -t field "7"
  wait_for "delete: 7" || return 1
  row_is 1 "Line 8" && row_is 23 "Line 30" && row_is 24 "" &&
    row_is 25 "Enter line number to delete: 7" && row_is 26 "" &&
    [ "$(cursor)" = "24 30" ] || { echo "  cursor $(cursor)"; return 1; }
}
check grow-at-delete-question grow_at_delete

shrink_then_grow_at_insert() {
  start
  t send-keys -t field "LINES.TXT" Enter
  wait_for "Enter line number to delete:" || return 1
  t send-keys -t field "7" Enter
  wait_for "Insert string before what line?" || return 1
  resize 80 5 || return 1
  resize 80 25 || return 1
  t send-keys -t field "1"
  wait_for "line? 1" || return 1
  row_is 1 "Line 28" && row_is 3 "Line 30" && row_is 5 "Insert string before what line? 1" &&
    row_is 6 "" && [ "$(cursor)" = "4 33" ] || { echo "  cursor $(cursor)"; return 1; }
}
check shrink-then-grow-at-insert-question shrink_then_grow_at_insert

# Stops the program the pane's shell runs, as a SIGTSTP from outside would,
# and waits for the shell to say so.
stop_program() {
  kill -TSTP "$(program_pid)"
  wait_for "Stopped"
}

stop_and_fg_at_delete() {
  start
  t send-keys -t field "LINES.TXT" Enter
  wait_for "Enter line number to delete:" || return 1
  stop_program || return 1
  fg_program || return 1
  t send-keys -t field "7"
  wait_for "delete: 7" || return 1
  row_is 1 "Line 8" && row_is 23 "Line 30" && row_is 25 "Enter line number to delete: 7" &&
    ! t capture-pane -p -t field | grep -q Stopped
}
check stop-and-fg-at-delete-question stop_and_fg_at_delete

# What is shown of an answer is what is used: 12 typed in a tall window,
# the window shrunk to 30 columns, 3 typed. The prompt and 123 are laid out
# again from the prompt's row at the new width, Backspace takes the 3 off.
shrink_while_answer_typed() {
  start
  resize 80 140 || return 1
  t send-keys -t field "L130.TXT" Enter
  wait_for "Enter line number to delete:" || return 1
  t send-keys -t field "12"
  wait_for "delete: 12" || return 1
  resize 30 6 || return 1
  t send-keys -t field "3"
  wait_for "23" || return 1
  row_is 4 "" && row_is 5 "Enter line number to delete: 1" && row_is 6 "23" &&
    [ "$(cursor)" = "5 2" ] || { echo "  cursor $(cursor)"; return 1; }
  t send-keys -t field BSpace
  wait_row 6 "2" && wait_cursor "5 1" && row_is 5 "Enter line number to delete: 1"
}
check shrink-while-answer-typed shrink_while_answer_typed

# Stopped with 12 typed, the window made 20 columns wide meanwhile, brought
# back with fg: the prompt wraps, and 12 stands after it, as typed.
stop_narrow_and_fg_while_answer_typed() {
  start
  t send-keys -t field "LINES.TXT" Enter
  wait_for "Enter line number to delete:" || return 1
  t send-keys -t field "12"
  wait_for "delete: 12" || return 1
  stop_program || return 1
  # Stopped, it draws nothing: the window's new size is tmux's at once.
  t resize-window -t field -x 20 -y 8
  fg_program || return 1
  t send-keys -t field "5"
  wait_for "delete: 125" || return 1
  row_is 7 "Enter line number to" && row_is 8 " delete: 125" &&
    [ "$(cursor)" = "7 12" ] || { echo "  cursor $(cursor)"; return 1; }
  t send-keys -t field BSpace
  wait_row 8 " delete: 12" && wait_cursor "7 11"
}
check stop-narrow-and-fg-while-answer-typed stop_narrow_and_fg_while_answer_typed

exit $failed
