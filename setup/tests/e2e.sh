#!/usr/bin/env bash
# End-to-end tests of vlsetup in a real terminal: tmux runs the installer in
# an 80 by 25 window, send-keys types, capture-pane reads the screen. Drives
# A: and C: are temporary directories (VLDRIVE_A, VLDRIVE_C).
#
#   e2e.sh VLSETUP CASE
#
# Exit status 0 passed, 1 failed, 77 skipped (the case needs what this
# machine does not allow, such as mounting a read-only RAM disk).
set -u
export LC_ALL=C.UTF-8

VLSETUP=$1
CASE=$2

# The read-only mount cases run in a private mount namespace, so nothing
# they mount is seen outside or outlives them.
if [[ $CASE == hard_error_mount_* && -z ${VLSETUP_E2E_NS:-} ]]; then
  if [[ $(id -u) -ne 0 ]] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: needs root and mount namespaces"
    exit 77
  fi
  VLSETUP_E2E_NS=1 exec unshare -m --propagation private "$BASH" "$0" "$@"
fi

WORK=$(mktemp -d /tmp/vlsetup_e2e.XXXXXX)
A=$WORK/a
C=$WORK/c
mkdir -p "$A" "$C"
SOCKET=$WORK/tmux.socket
MOUNTED=

cleanup() {
  tmux -S "$SOCKET" kill-server 2>/dev/null
  [[ -n $MOUNTED ]] && umount "$MOUNTED" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

FILES=(VLMGR.EXE VLFETCH.EXE VLWHO.EXE VLHIST.EXE VLSTORE.EXE VLCHECK.EXE VLDEL.EXE
       VLDIFF.EXE VLLABEL.EXE VLSHOW.EXE)

# The ten program files, each with its own content and date.
make_source() {
  local i=0
  for f in "${FILES[@]}"; do
    head -c $((1000 + i * 977)) /dev/urandom > "$A/$f"
    touch -d "1994-0$((i % 9 + 1))-1$i 10:00:00" "$A/$f"
    i=$((i + 1))
  done
}

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  tmux -S "$SOCKET" capture-pane -p -t setup 2>/dev/null
  exit 1
}

# Starts the installer with extra environment settings (NAME=value ...).
start() {
  tmux -S "$SOCKET" -u -f /dev/null new-session -d -s setup -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 VLDRIVE_A=$A VLDRIVE_C=$C $* $VLSETUP; echo \$? > $WORK/rc; sleep 600" \
    || fail "tmux did not start"
  wait_for "Press <ESC> to cancel installation"
}

screen() { tmux -S "$SOCKET" capture-pane -p -t setup; }

# Row text from a column on (both 0-based).
row() {
  local line
  line=$(screen | sed -n "$(($1 + 1))p")
  printf '%s' "${line:$2}"
}

# Waits until the screen shows the text (a guard against hanging, not a
# measure of speed).
wait_for() {
  for _ in $(seq 1 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed: $1"
}

wait_gone() {
  for _ in $(seq 1 200); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  fail "screen still shows: $1"
}

wait_exit() {
  for _ in $(seq 1 200); do
    [[ -f $WORK/rc ]] && return 0
    sleep 0.05
  done
  fail "vlsetup did not end"
}

keys() { tmux -S "$SOCKET" send-keys -t setup "$@"; }
type_text() { tmux -S "$SOCKET" send-keys -t setup -l "$1"; }

# Text at row and column, exactly.
expect_at() {
  local got
  got=$(row "$1" "$2")
  got=${got:0:${#3}}
  [[ $got == "$3" ]] || fail "row $1 column $2: expected '$3', got '$got'"
}

# A row from a column on, up to the right frame line: the text and blanks.
expect_row() {
  local got
  got=$(row "$1" "$2")
  got=${got%%║*}
  got=${got%"${got##*[! ]}"}
  [[ $got == "$3" ]] || fail "row $1 from column $2: expected '$3', got '$got'"
}

expect_copied() {
  local f
  for f in "$@"; do
    [[ -f $C/VL/$f ]] || fail "$f was not copied"
    cmp -s "$A/$f" "$C/VL/$f" || fail "$f differs from its source"
    [[ $(stat -c %Y "$A/$f") == "$(stat -c %Y "$C/VL/$f")" ]] || fail "$f lost its date"
  done
}

expect_exit() {
  wait_exit
  [[ $(cat "$WORK/rc") == 0 ]] || fail "exit status $(cat "$WORK/rc")"
}

crlf() { printf '%s\r\n' "$@"; }

# The file holds exactly these lines, each ended with CR LF.
expect_file() {
  local file=$1
  shift
  crlf "$@" > "$WORK/expected"
  cmp -s "$file" "$WORK/expected" || fail "$file: $(cat -A "$file" 2>&1)"
}

# Copy from and Copy to as offered, the user name, the AUTOEXEC.BAT answer.
answer_fields() {
  keys Enter
  keys Enter
  wait_for "User name:"
  type_text "$1"
  keys Enter
  keys "$2" Enter
  wait_for "Are these details Correct?"
}

case_full_install() {
  make_source
  crlf CLS 'PATH C:\DOS' 'SET TEMP=C:\TEMP' > "$C/AUTOEXEC.BAT"
  cp "$C/AUTOEXEC.BAT" "$WORK/old"
  start
  [[ $(screen | sed -n 1p) == "╔══════════════════════════ VORLAND SETUP - Ver 1.1 ═══════════════════════════╗" ]] \
    || fail "title line"
  expect_at 3 3 "Copy from: A:\\"
  expect_at 5 3 "Copy to:   C:\\VL"
  expect_at 9 3 "Modify AUTOEXEC.BAT? [Y]es/[N]o:"
  keys Enter
  keys Enter
  wait_for "Directory does not exist, do you wish to create it? [Y]es/[N]o:"
  expect_at 15 33 " CONFIRMATION "
  keys y Enter
  wait_gone "CONFIRMATION"
  type_text "anna"
  keys Enter
  keys y Enter
  wait_for "Are these details Correct? [Y]es/[N]o:"
  expect_at 7 3 "User name: anna"
  expect_at 9 3 "Modify AUTOEXEC.BAT? [Y]es/[N]o: Y"
  keys Y Enter
  expect_exit
  expect_row 12 3 "Installation complete - reboot the machine before using the utilities"
  expect_row 21 3 ""
  expect_row 18 3 ""
  expect_copied "${FILES[@]}"
  expect_file "$C/AUTOEXEC.BAT" CLS 'PATH C:\VL;C:\DOS' 'set VLUSERNAME=anna' 'SET TEMP=C:\TEMP'
  cmp -s "$C/AUTOEXEC.KRB" "$WORK/old" || fail "backup differs from the old file"
  [[ ! -e $C/AUTOEXEC.TMP ]] || fail "temporary file left"
}

case_answer_no() {
  make_source
  mkdir "$C/VL"
  crlf CLS 'SET TEMP=C:\TEMP' > "$C/AUTOEXEC.BAT"
  cp "$C/AUTOEXEC.BAT" "$WORK/old"
  start
  answer_fields anna N
  keys Y Enter
  expect_exit
  expect_row 12 3 "Installation complete"
  expect_row 14 3 "You will have to make the following changes to AUTOEXEC.BAT"
  expect_row 15 3 "before using the utilities:"
  expect_row 17 5 "Add \"C:\\VL\" to your path"
  expect_row 19 5 "Add \"set VLUSERNAME=anna\""
  expect_row 21 3 "You will then need to reboot the machine"
  expect_copied "${FILES[@]}"
  cmp -s "$C/AUTOEXEC.BAT" "$WORK/old" || fail "AUTOEXEC.BAT changed"
  [[ ! -e $C/AUTOEXEC.KRB && ! -e $C/AUTOEXEC.TMP ]] || fail "backup or temporary file made"
}

case_nothing_to_change() {
  make_source
  mkdir "$C/VL"
  crlf 'PATH C:\DOS;c:\vl' 'set VLUSERNAME=Anna' > "$C/AUTOEXEC.BAT"
  cp "$C/AUTOEXEC.BAT" "$WORK/old"
  start
  expect_at 7 3 "User name: Anna"
  keys Enter
  keys Enter
  wait_for "User name:"
  keys BSpace BSpace BSpace BSpace
  type_text "ANNA"
  keys Enter
  keys Y Enter
  wait_for "Are these details Correct?"
  keys Y Enter
  expect_exit
  expect_row 12 3 "Installation complete"
  expect_row 14 3 ""
  cmp -s "$C/AUTOEXEC.BAT" "$WORK/old" || fail "AUTOEXEC.BAT changed"
  [[ ! -e $C/AUTOEXEC.KRB && ! -e $C/AUTOEXEC.TMP ]] || fail "backup or temporary file made"
}

case_third_copy_fails() {
  make_source
  rm "$A/VLWHO.EXE"
  mkdir "$C/VL"
  crlf CLS > "$C/AUTOEXEC.BAT"
  start
  answer_fields anna Y
  keys Y Enter
  wait_for "Can't open A:\\VLWHO.EXE"
  expect_at 15 36 " ERROR "
  expect_at 17 6 "Can't open A:\\VLWHO.EXE"
  expect_at 19 6 "Press any key to continue"
  expect_at 12 3 "Copying VLWHO.EXE"
  keys x
  expect_exit
  expect_row 12 3 "Installation Aborted"
  expect_row 17 3 ""
  expect_copied VLMGR.EXE VLFETCH.EXE
  [[ $(ls "$C/VL" | wc -l) == 2 ]] || fail "more than two files copied: $(ls "$C/VL")"
  expect_file "$C/AUTOEXEC.BAT" CLS
}

case_esc_in_field() {
  make_source
  crlf CLS > "$C/AUTOEXEC.BAT"
  start
  keys Escape
  expect_exit
  expect_at 3 3 "Copy from: A:\\"
  expect_at 21 3 "Press <ESC> to cancel installation"
  [[ ! -e $C/VL ]] || fail "destination made"
  expect_file "$C/AUTOEXEC.BAT" CLS
}

case_create_destination() {
  make_source
  mkdir -p "$WORK/empty"
  start
  # A source without the programs: back to the same field, no message.
  keys BSpace BSpace BSpace
  type_text "c:\\"
  keys Enter
  # Had an error box come up, this key would only dismiss it.
  type_text "z"
  wait_for "Copy from: C:\\Z "
  keys BSpace BSpace BSpace BSpace
  type_text "a:\\"
  keys Enter
  keys BSpace BSpace BSpace BSpace BSpace
  type_text "c:\\tools\\vl"
  keys Enter
  wait_for "Directory does not exist, do you wish to create it?"
  keys N Enter
  wait_gone "CONFIRMATION"
  expect_at 5 3 "Copy to:   C:\\TOOLS\\VL"
  [[ ! -e $C/TOOLS ]] || fail "directory made after N"
  keys Enter
  wait_for "Directory does not exist, do you wish to create it?"
  keys Y Enter
  wait_gone "CONFIRMATION"
  [[ -d $C/TOOLS/VL ]] || fail "directories not created"
  # Esc in the User name field ends the installer; the directories stay.
  keys Escape
  expect_exit
  [[ -d $C/TOOLS/VL && -z $(ls "$C/TOOLS/VL") ]] || fail "files copied after Esc"
  [[ ! -e $C/AUTOEXEC.BAT ]] || fail "AUTOEXEC.BAT made"
}

case_bad_destinations() {
  make_source
  start
  keys Enter
  local dest msg
  while IFS='|' read -r dest msg; do
    keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
    type_text "$dest"
    keys Enter
    wait_for "$msg"
    expect_at 17 6 "$msg"
    keys Enter
    wait_gone "Press any key to continue"
  done <<'LIST'
C:|A full pathname must be specified
CX\VL|Drive letter must be specified
C:\VL\|Directory name is invalid
Q:\VL|Drive letter is invalid
LIST
  keys Escape
  expect_exit
}

# A drive's root has no parent: neither field reaches beside the directory
# of drive A or C, and nothing is made or copied there.
case_above_drive_root() {
  make_source
  start
  keys BSpace BSpace BSpace
  type_text 'a:\..\a'
  keys Enter
  wait_for "Directory does not exist"
  expect_at 17 6 "Directory does not exist"
  keys Enter
  wait_gone "Press any key to continue"
  keys BSpace BSpace BSpace BSpace
  keys Enter
  local dest
  for dest in 'c:\..\out' 'c:\vl\..\..\out'; do
    keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
    type_text "$dest"
    keys Enter
    wait_for "Directory does not exist, do you wish to create it?"
    keys Y Enter
    wait_for "Can't create directory"
    expect_at 17 6 "Can't create directory"
    keys Enter
    wait_gone "Press any key to continue"
  done
  keys Escape
  expect_exit
  [[ ! -e $WORK/OUT && ! -e $WORK/out ]] || fail "made beside the drives: $(ls "$WORK")"
  # C:\VL, made on the way up, is inside the drive and stays empty.
  [[ $(ls "$C") == VL && -z $(ls "$C/VL") ]] || fail "made on drive C: $(ls -R "$C")"
}

# Arrows, function keys, Home, Delete and the like arrive as extended keys:
# they beep and change nothing, and are never taken for Esc.
case_extended_keys() {
  make_source
  start
  type_text "x"
  keys Left F1 Home Delete Up PageDown F12 Insert End
  type_text "y"
  wait_for "Copy from: A:\\XY "
  keys BSpace BSpace Enter
  keys Escape
  expect_exit
  [[ ! -e $C/VL/VLMGR.EXE ]] || fail "files copied"
}

# Bells the installer rang since the pane's output began to be collected.
bells() { tr -cd '\a' < "$WORK/output" | wc -c; }

# Alt and a key arrives as Esc and the key at once: one extended key, which
# beeps and changes nothing; a character of several UTF-8 bytes is one key
# and beeps once. Esc alone still ends the installer.
case_alt_keys() {
  make_source
  start
  : > "$WORK/output"
  tmux -S "$SOCKET" pipe-pane -o -t setup "cat >> $WORK/output"
  type_text "x"
  keys M-x
  wait_for "Copy from: A:\\X "
  keys M-Enter
  type_text "é"
  keys M-é
  type_text "y"
  wait_for "Copy from: A:\\XY "
  for _ in $(seq 1 100); do
    [[ $(bells) -ge 4 ]] && break
    sleep 0.05
  done
  [[ $(bells) == 4 ]] || fail "$(bells) bells for four keys"
  keys Escape
  expect_exit
  [[ ! -e $C/VL ]] || fail "destination made"
}

# A device error on a real read-only disk: the destination is a read-only
# RAM disk; the "HARD ERROR" box asks, and the test answers.
mount_readonly_destination() {
  mkdir "$C/VL"
  mount -t tmpfs -o ro,size=2m tmpfs "$C/VL" 2>/dev/null || { echo "SKIP: cannot mount"; exit 77; }
  MOUNTED=$C/VL
}

expect_hard_error_box() {
  wait_for "$1"
  expect_at 15 34 " HARD ERROR "
  expect_at 17 6 "$1"
  expect_at 19 6 "[A]bort/[R]etry: "
}

case_hard_error_mount_retry() {
  make_source
  mount_readonly_destination
  crlf CLS > "$C/AUTOEXEC.BAT"
  start
  answer_fields anna Y
  keys Y Enter
  expect_hard_error_box "Disk is write-protected"
  keys x Enter  # neither A nor R: beeps
  mount -o remount,rw "$C/VL" || fail "remount"
  keys r Enter
  expect_exit
  expect_row 12 3 "Installation complete - reboot the machine before using the utilities"
  expect_row 17 3 ""
  expect_copied "${FILES[@]}"
}

case_hard_error_mount_abort() {
  make_source
  mount_readonly_destination
  crlf CLS > "$C/AUTOEXEC.BAT"
  start
  answer_fields anna Y
  keys Y Enter
  expect_hard_error_box "Disk is write-protected"
  keys a Enter
  expect_exit
  expect_row 12 3 "Installation Aborted"
  expect_row 17 3 ""
  screen | grep -qF "ERROR" && fail "an error box after Abort"
  expect_file "$C/AUTOEXEC.BAT" CLS
}

# The same dialog for an I/O error injected into the copy's first write
# (test builds only), for machines where nothing can be mounted.
case_hard_error_hook_retry() {
  make_source
  mkdir "$C/VL"
  start VLSETUP_FAULTS=copy-write-eio
  answer_fields anna N
  keys Y Enter
  expect_hard_error_box "Write error"
  keys R Enter
  expect_exit
  expect_row 12 3 "Installation complete"
  expect_copied "${FILES[@]}"
}

case_hard_error_hook_abort() {
  make_source
  mkdir "$C/VL"
  start VLSETUP_FAULTS=copy-write-eio
  answer_fields anna N
  keys Y Enter
  expect_hard_error_box "Write error"
  keys A Enter
  expect_exit
  expect_row 12 3 "Installation Aborted"
  screen | grep -qF "Out of disk space" && fail "an error box after Abort"
}

case_small_terminal() {
  local out
  out=$(tmux -S "$SOCKET" -u -f /dev/null new-session -d -s setup -x 60 -y 20 \
    "env TERM=xterm-256color $VLSETUP 2> $WORK/err; echo \$? > $WORK/rc; sleep 600")
  wait_exit
  [[ $(cat "$WORK/rc") == 1 ]] || fail "exit status $(cat "$WORK/rc")"
  [[ $(cat "$WORK/err") == "VLSETUP needs a screen of at least 80 columns by 25 rows; this one is 60 by 20" ]] \
    || fail "message: $(cat "$WORK/err")"
}

# Ctrl-C (SIGINT) and SIGTERM end the installer with the terminal given back:
# line mode and echo on, the cursor shown, default colours.
expect_terminal_restored() {
  wait_exit
  [[ $(tmux -S "$SOCKET" display -p -t setup '#{cursor_flag}') == 1 ]] || fail "cursor still hidden"
  grep -qw icanon "$WORK/stty" && grep -qw echo "$WORK/stty" || fail "terminal mode: $(cat "$WORK/stty")"
  local bg
  bg=$(tmux -S "$SOCKET" capture-pane -p -e -t setup | tail -1)
  [[ $bg != *$'\e[44m'* ]] || fail "colours not reset"
}

case_ctrl_c_restores_terminal() {
  tmux -S "$SOCKET" -u -f /dev/null new-session -d -s setup -x 80 -y 25 \
    "trap true INT; env TERM=xterm-256color LANG=C.UTF-8 VLDRIVE_A=$A VLDRIVE_C=$C $VLSETUP; stty -a > $WORK/stty; echo \$? > $WORK/rc; printf 'after\\n'; sleep 600" \
    || fail "tmux did not start"
  wait_for "Press <ESC> to cancel installation"
  keys C-c
  expect_terminal_restored
}

case_sigterm_restores_terminal() {
  tmux -S "$SOCKET" -u -f /dev/null new-session -d -s setup -x 80 -y 25 \
    "env TERM=xterm-256color LANG=C.UTF-8 VLDRIVE_A=$A VLDRIVE_C=$C $VLSETUP </dev/tty & echo \$! > $WORK/pid; wait; stty -a > $WORK/stty; echo \$? > $WORK/rc; printf 'after\\n'; sleep 600" \
    || fail "tmux did not start"
  wait_for "Press <ESC> to cancel installation"
  kill -TERM "$(cat "$WORK/pid")"
  expect_terminal_restored
}

"case_$CASE"
echo "PASS: $CASE"
