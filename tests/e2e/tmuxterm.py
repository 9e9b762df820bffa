"""The real program in a real terminal: a private tmux server at 80x25.

TmuxTerm starts its own tmux server (its own socket, in a temporary folder
that goes with it, and its own configuration),
runs thornkeeper in a pane of exactly 80 columns by 25 rows, copies every byte
the pane receives to a file, and reads the screen back as a grid of cells with
PC colour numbers.

The program runs under a small shell wrapper that keeps the pane open after
the program has ended and records the exit status and the terminal settings
before and after, so a test can see what the program left behind: the
wrapper's end marker is written in whatever mode and colours the program
left.

    with TmuxTerm(args=["--data-dir", folder]) as term:
        term.wait_for_text("The ultimate role-playing game", row=12)
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())

PtyTerm is the plainer terminal: the program on a pseudo-terminal of its
own, every byte it writes read as it comes (for measuring, and where tmux
would stand between the program and what a test looks at), or only its
chosen standard streams there, as a batch job's; PtyLine a pseudo-terminal
as a device the program writes to, its bytes read as PtyTerm reads.

Both are only terminals: what the program shows and where it is built come
from fixtures.
"""

import collections
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import tty
import unicodedata

import fixtures
from fixtures import alive as _alive

ROWS = 25
COLS = 80
END_MARKER = "END-OF-RUN"


# --- The screen as cells -----------------------------------------------------

Cell = collections.namedtuple("Cell", "ch fg bg attrs")
BLANK = Cell(" ", None, None, frozenset())

# ANSI colour n is PC colour ANSI_TO_PC[n]: ANSI counts red before blue.
ANSI_TO_PC = (0, 4, 2, 6, 1, 5, 3, 7)

_SGR_ATTRS = {1: "bold", 2: "dim", 3: "italics", 4: "underscore", 5: "blink", 7: "reverse",
              8: "hidden", 9: "strikethrough"}
_SGR_ATTRS_OFF = {21: ("bold", "dim"), 22: ("bold", "dim"), 23: ("italics",),
                  24: ("underscore",), 25: ("blink",), 27: ("reverse",), 28: ("hidden",),
                  29: ("strikethrough",)}


def _indexed_colour(n):
    if n < 8:
        return ANSI_TO_PC[n]
    if n < 16:
        return ANSI_TO_PC[n - 8] + 8
    return ("256", n)


def _extended_colour(params, i):
    """38/48 followed by 5;n or 2;r;g;b: the colour and the index after it."""
    if i + 1 < len(params) and params[i + 1] == 5 and i + 2 < len(params):
        return _indexed_colour(params[i + 2]), i + 3
    if i + 1 < len(params) and params[i + 1] == 2 and i + 4 < len(params):
        return ("rgb",) + tuple(params[i + 2:i + 5]), i + 5
    return None, len(params)


class _Pen:
    """The SGR state; tmux's capture carries it from one line to the next."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.attrs = set()

    def apply(self, text):
        params = [int(p) if p.isdigit() else 0 for p in re.split("[;:]", text)] or [0]
        i = 0
        while i < len(params):
            p = params[i]
            i += 1
            if p == 0:
                self.reset()
            elif p in _SGR_ATTRS:
                self.attrs.add(_SGR_ATTRS[p])
            elif p in _SGR_ATTRS_OFF:
                self.attrs.difference_update(_SGR_ATTRS_OFF[p])
            elif 30 <= p <= 37:
                self.fg = ANSI_TO_PC[p - 30]
            elif 90 <= p <= 97:
                self.fg = ANSI_TO_PC[p - 90] + 8
            elif 40 <= p <= 47:
                self.bg = ANSI_TO_PC[p - 40]
            elif 100 <= p <= 107:
                self.bg = ANSI_TO_PC[p - 100] + 8
            elif p == 39:
                self.fg = None
            elif p == 49:
                self.bg = None
            elif p in (38, 48):
                colour, i = _extended_colour(params, i - 1)
                if p == 38:
                    self.fg = colour
                else:
                    self.bg = colour

    def cell(self, ch):
        return Cell(ch, self.fg, self.bg, frozenset(self.attrs))


# CSI (SGR among them), OSC, a character set choice, or any other escape.
_ESCAPE = re.compile(r"\x1b(?:\[([0-9;:?]*)([@-~])|\][^\x07\x1b]*(?:\x07|\x1b\\)"
                     r"|[()][\x20-\x7e]|.)", re.S)


def parse_capture(text, rows=ROWS, cols=COLS):
    """`capture-pane -p -e -N` output to a Screen."""
    pen = _Pen()
    grid = []
    for line in text.split("\n")[:rows]:
        cells = []
        pos = 0
        while pos < len(line):
            if line[pos] == "\x1b":
                m = _ESCAPE.match(line, pos)
                if m is None:
                    pos += 1
                    continue
                if m.group(2) == "m":
                    pen.apply(m.group(1))
                pos = m.end()
                continue
            ch = line[pos]
            pos += 1
            if unicodedata.combining(ch) and cells:
                last = cells[-1]
                cells[-1] = last._replace(ch=last.ch + ch)
                continue
            cells.append(pen.cell(ch))
            if unicodedata.east_asian_width(ch) in ("W", "F"):
                cells.append(pen.cell(""))
        cells = cells[:cols] + [BLANK] * (cols - len(cells))
        grid.append(cells)
    while len(grid) < rows:
        grid.append([BLANK] * cols)
    return Screen(grid)


class Screen:
    """A snapshot of the pane; rows and columns count from 1, as on the PC."""

    def __init__(self, grid):
        self.grid = grid
        self.rows = len(grid)
        self.cols = len(grid[0]) if grid else 0

    def cell(self, row, col):
        return self.grid[row - 1][col - 1]

    def text(self, row, col=1, length=None):
        end = self.cols if length is None else col - 1 + length
        return "".join(c.ch for c in self.grid[row - 1][col - 1:end])

    def row_text(self, row):
        return self.text(row)

    def colours(self, row, col, length):
        """The set of (fg, bg) pairs over a run of cells."""
        return {(c.fg, c.bg) for c in self.grid[row - 1][col - 1:col - 1 + length]}

    def attrs(self, row, col, length):
        return set().union(*(c.attrs for c in self.grid[row - 1][col - 1:col - 1 + length]))

    def find(self, text):
        """(row, col) of the first occurrence of text on one row, or None."""
        for row in range(1, self.rows + 1):
            col = self.row_text(row).find(text)
            if col >= 0:
                return row, col + 1
        return None

    def dump(self):
        return "\n".join(f"{row:2d}|{self.row_text(row)}|" for row in range(1, self.rows + 1))


# --- The terminal -------------------------------------------------------------

_WRAPPER = r"""#!/bin/sh
# Runs the program, then records how it ended and keeps the pane open so the
# terminal it left can be looked at. The traps only keep this shell alive
# (they do not pass on to the program): signals sent to the pane's process
# group end the program alone.
d=$1
shift
trap : INT TERM HUP QUIT
stty -g >"$d/stty.before" 2>/dev/null
/bin/sh -c 'echo $$ >"$0/pid.tmp" && mv "$0/pid.tmp" "$0/pid" && exec "$@"' "$d" "$@"
status=$?
stty -g >"$d/stty.after" 2>/dev/null
printf '%s' "$status" >"$d/status.tmp" && mv "$d/status.tmp" "$d/status"
printf '%s' '""" + END_MARKER + r"""'
exec sleep 3600
"""

_CONF = """set -g default-terminal tmux-256color
set -g default-shell /bin/sh
set -g status off
set -g history-limit 0
set -g remain-on-exit on
"""

# OSC sequences end with BEL; only a BEL outside them is a beep.
_OSC = re.compile(rb"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)")

# The harness's own marks in the pane's output (see sync): a device control
# string, which tmux takes in and ignores. raw() leaves them out.
_SYNC_MARK = b"\x1bPtk-sync %d\x1b\\"
_SYNC = re.compile(rb"\x1bPtk-sync \d+\x1b\\")

_INFO_FIELDS = ("cursor_x", "cursor_y", "cursor_flag", "alternate_on", "pane_dead",
                "pane_pid", "pane_width", "pane_height", "keypad_cursor_flag", "keypad_flag",
                "insert_flag", "wrap_flag", "origin_flag", "scroll_region_upper",
                "scroll_region_lower", "pane_title")


class TmuxTerm:
    def __init__(self, args=(), cwd=None, env=None, width=COLS, height=ROWS, program=None):
        """env: settings for the program (LANG and TERM have defaults); None
        removes one from its environment."""
        self.program = program or fixtures.thornkeeper()
        self.args = list(args)
        self.cwd = cwd or fixtures.sample_dir()
        self.env = dict(env or {})
        self.width = width
        self.height = height
        self.dir = None
        self.socket = None
        self.raw_path = None
        self.pid = None
        self.pane_pid = None
        self.server_pid = None
        self._raw = bytearray()
        self._raw_file = None
        self._syncs = 0
        self._tty_fd = None

    # Life cycle ---------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="tk-term-")
        # A socket of its own: tmux leaves socket files behind when its server
        # ends, so they go with the folder.
        self.socket = os.path.join(self.dir, "tmux.sock")
        conf = self._write("tmux.conf", _CONF)
        wrapper = self._write("run.sh", _WRAPPER)
        os.chmod(wrapper, 0o755)
        self.raw_path = os.path.join(self.dir, "pane.raw")
        open(self.raw_path, "wb").close()
        self._raw_file = open(self.raw_path, "rb")
        # tmux gives every pane its own TERM: the settings go through env(1),
        # and a setting of None is removed from the program's environment.
        settings = {"LANG": "C.UTF-8", "TERM": "tmux-256color", **self.env}
        env_command = ["env"]
        for name, value in settings.items():
            env_command += ["-u", name] if value is None else []
        env_command += [f"{k}={v}" for k, v in settings.items() if v is not None]
        command = "exec " + " ".join(shlex.quote(a) for a in
                                     env_command + [wrapper, self.dir, self.program] + self.args)
        self._run_tmux(["-f", conf, "new-session", "-d", "-s", "t", "-x", str(self.width),
                        "-y", str(self.height), "-c", self.cwd, command, ";",
                        "pipe-pane", "-t", "t", "-o", "cat >> " + shlex.quote(self.raw_path)])
        self.server_pid = int(self.tmux("display", "-p", "#{pid}").strip())
        self.pane_pid = int(self.info()["pane_pid"])
        pid_file = os.path.join(self.dir, "pid")
        self.wait_until(lambda: os.path.exists(pid_file), 10, "the program did not start")
        with open(pid_file) as f:
            self.pid = int(f.read())

    def close(self):
        """Stops the server and waits until its processes have gone."""
        if self.dir is None:
            return
        self._run_tmux(["kill-server"], check=False)
        # The program ends by itself when its terminal goes; the wrapper may
        # outlive a hang-up, so it is stopped once the program has gone.
        _wait_gone([self.pid], 5)
        _wait_gone([self.pane_pid], 5, kill=True)
        _wait_gone([self.server_pid], 5)
        _wait_gone([self.pid, self.server_pid], 5, kill=True)
        if self._raw_file:
            self._raw_file.close()
        if self._tty_fd is not None:
            os.close(self._tty_fd)
            self._tty_fd = None
        shutil.rmtree(self.dir, ignore_errors=True)
        self.dir = None

    # tmux -----------------------------------------------------------------------

    def _write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def _run_tmux(self, args, check=True):
        env = {k: v for k, v in os.environ.items()
               if k not in ("TMUX", "TMUX_PANE", "LC_ALL", "LC_CTYPE")}
        env["LANG"] = "C.UTF-8"
        result = subprocess.run(["tmux", "-u", "-S", self.socket] + args, env=env,
                                capture_output=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def tmux(self, *args):
        return self._run_tmux(list(args))

    def info(self):
        """The pane's state as tmux sees it, as strings (coordinates from 0)."""
        out = self.tmux("display", "-p", "-t", "t",
                        "\t".join("#{%s}" % name for name in _INFO_FIELDS)).rstrip("\n")
        return dict(zip(_INFO_FIELDS, out.split("\t", len(_INFO_FIELDS) - 1)))

    def screen(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "t"),
                             self.height, self.width)

    def send_keys(self, *keys):
        """Keys by tmux name (Enter, Escape, F1, C-c) or single characters."""
        self.tmux("send-keys", "-t", "t", *keys)

    def type_text(self, text):
        self.tmux("send-keys", "-t", "t", "-l", text)

    def send_bytes(self, data):
        """Bytes exactly as given, as a terminal sends them."""
        self.tmux("send-keys", "-t", "t", "-H", *(f"{b:02x}" for b in data))

    def tty(self):
        return self.tmux("display", "-p", "-t", "t", "#{pane_tty}").strip()

    def modes(self):
        """The terminal's modes now, as `stty -a` names them ("-echo", "ixon")."""
        result = subprocess.run(["stty", "-F", self.tty(), "-a"], capture_output=True,
                                text=True, timeout=10)
        return set(result.stdout.replace(";", " ").split())

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def hang_up(self):
        """Closes the terminal under the program, as closing its window does."""
        self.tmux("kill-pane", "-t", "t")

    def signal(self, sig):
        os.kill(self.pid, sig)

    # Waiting ----------------------------------------------------------------------

    def wait_until(self, condition, timeout=5.0, message="condition not met"):
        """Polls condition until it gives a true value, which it returns; the
        failure shows the screen."""
        return fixtures.wait_until(condition, timeout, message,
                                   lambda: "screen:\n" + self._dump_or_note())

    def _dump_or_note(self):
        try:
            return self.screen().dump()
        except Exception as e:  # the server may be gone already
            return f"(no screen: {e})"

    def wait_for_text(self, text, row=None, col=None, timeout=5.0):
        """Waits until text shows (on row, at col if given); gives the screen
        as wait_screen does."""
        def shown(screen):
            if row is None:
                return screen.find(text) is not None
            line = screen.row_text(row)
            if col is None:
                return text in line
            return line[col - 1:col - 1 + len(text)] == text
        where = f" on row {row}" if row else ""
        return self.wait_screen(shown, timeout, f"{text!r} not shown{where}")

    def wait_screen(self, predicate, timeout=5.0, message="screen not as expected"):
        """Waits until predicate(screen) holds; gives that screen, drawn in
        full: tmux takes a frame in pieces, so a snapshot can show its first
        rows before the rest. Once the predicate holds, the frame is let
        finish (sync) and the screen taken again; if the program has moved
        on by then, the first snapshot is given."""
        def check():
            screen = self.screen()
            return screen if predicate(screen) else None
        first = self.wait_until(check, timeout, message)
        if not self.sync(timeout):
            return first
        return check() or first

    def sync(self, timeout=5.0):
        """Waits until tmux has taken in everything the program has written
        so far: frames it is still writing included. A mark written to the
        pane's terminal queues behind the program's writes (a write to a
        terminal waits for the one under way), and tmux copies the mark out
        once it has drawn everything before it. False when the terminal has
        gone or takes nothing."""
        self._syncs += 1
        mark = whole = _SYNC_MARK % self._syncs
        deadline = time.monotonic() + timeout
        before = len(self._read_copy())
        try:
            # Held open until the end, so that the terminal's name cannot
            # pass to another one meanwhile.
            if self._tty_fd is None:
                self._tty_fd = os.open(self.tty(), os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
            while mark:
                try:
                    mark = mark[os.write(self._tty_fd, mark):]
                except BlockingIOError:
                    # The program is writing a frame: the mark follows it. A
                    # terminal whose output is held takes no mark at all.
                    if time.monotonic() >= deadline:
                        return False
                    time.sleep(0.001)
        except (OSError, RuntimeError):
            return False
        while self._read_copy().find(whole, before) < 0:
            if time.monotonic() >= deadline:
                raise AssertionError(f"tmux did not take in the program's output within "
                                     f"{timeout} s")
            time.sleep(0.001)
        return True

    # Output copy -------------------------------------------------------------------

    def _read_copy(self):
        chunk = self._raw_file.read()
        if chunk:
            self._raw.extend(chunk)
        return self._raw

    def raw(self):
        """Every byte the pane has received so far (the copy may lag a little,
        except behind a wait for the screen or a sync)."""
        return _SYNC.sub(b"", self._read_copy())

    def bells(self):
        return _OSC.sub(b"", self.raw()).count(b"\x07")

    def wait_for_output(self, data, timeout=5.0):
        """Waits until the copy holds data; everything written before it is in."""
        self.wait_until(lambda: data in self.raw(), timeout,
                        f"{data!r} not in the output copy")

    # The end of the program ------------------------------------------------------------

    def running(self):
        return _alive(self.pid)

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        path = os.path.join(self.dir, "status")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return int(f.read())

    def wait_exit(self, timeout=5.0):
        """Waits for the end of the program and of its output; gives the status."""
        self.wait_until(lambda: self.exit_status() is not None, timeout, "the program did not end")
        self.wait_for_output(END_MARKER.encode())
        return self.exit_status()

    def restoration_faults(self):
        """After the end: what the program left changed in the terminal."""
        faults = []
        info = self.info()
        expected = {"alternate_on": "0", "cursor_flag": "1", "keypad_cursor_flag": "0",
                    "keypad_flag": "0", "insert_flag": "0", "wrap_flag": "1", "origin_flag": "0",
                    "scroll_region_upper": "0",
                    "scroll_region_lower": str(int(info["pane_height"]) - 1)}
        for name, value in expected.items():
            if info[name] != value:
                faults.append(f"{name} is {info[name]}, not {value}")
        before, after = (self._read_state(n) for n in ("stty.before", "stty.after"))
        if not before or before != after:
            faults.append(f"terminal settings {before!r} became {after!r}")
        found = self.screen().find(END_MARKER)
        if found is None:
            faults.append("the text written after the end is not shown")
        else:
            cell = self.screen().cell(*found)
            if (cell.fg, cell.bg, cell.attrs) != (None, None, frozenset()):
                faults.append(f"text after the end is drawn in {cell}")
        return faults

    def _read_state(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read().strip()
        except OSError:
            return None


def _wait_gone(pids, timeout, kill=False):
    """Waits until the processes have ended; with kill, ends them first."""
    pids = [p for p in pids if p]
    if kill:
        for p in pids:
            if _alive(p):
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
    deadline = time.monotonic() + timeout
    while any(_alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.01)


class _PtyReader:
    """The near end of a pseudo-terminal, every byte that comes read into
    `output`. Times are time.perf_counter()'s."""

    def _open(self):
        self.master, slave = pty.openpty()
        self.output = bytearray()
        self.closed = False
        return slave

    def read(self, timeout):
        """Takes what came within timeout seconds; False when nothing came."""
        if self.closed:
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 1 << 16)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.output += data
        return True

    def wait_for(self, marker, since=0, timeout=30.0):
        """Time at which `marker` first stands in the output after offset `since`."""
        self.wait_for_any([marker], since, timeout)
        return time.perf_counter()

    def wait_for_any(self, markers, since=0, timeout=30.0):
        """The first of `markers`, in their order, that stands in the output
        after offset `since`, once one does."""
        deadline = time.perf_counter() + timeout
        while True:
            for marker in markers:
                if self.output.find(marker, since) >= 0:
                    return marker
            if time.perf_counter() > deadline or self.closed:
                shown = markers[0] if len(markers) == 1 else markers
                raise AssertionError(f"no {shown!r} in the output within {timeout} s; "
                                     f"it ends {bytes(self.output[-300:])!r}")
            self.read(0.05)

    def settle(self, quiet=0.15, timeout=10.0):
        """Reads until nothing came for `quiet` seconds."""
        deadline = time.perf_counter() + timeout
        while self.read(quiet) and time.perf_counter() < deadline:
            pass

    def read_while_running(self, process, timeout):
        """Reads until `process` has ended, then what it left; kills it and
        fails after timeout seconds. Gives the whole output."""
        deadline = time.perf_counter() + timeout
        while True:
            if time.perf_counter() > deadline:
                process.kill()
                process.wait()
                raise AssertionError(f"the program did not end in {timeout} s; "
                                     f"the output ends {bytes(self.output[-200:])!r}")
            ended = process.poll() is not None
            # Once it has ended, only what is already there is read.
            if not self.read(0 if ended else 0.05):
                if ended:
                    return bytes(self.output)
                if self.closed:
                    time.sleep(0.01)


class PtyLine(_PtyReader):
    """A pseudo-terminal as a device a program writes to, as to a line
    printer's line (raw: every byte passes as it is); `name` is its far
    end's, `slave` that end opened here."""

    def __init__(self, raw=True):
        self.slave = self._open()
        if raw:
            tty.setraw(self.slave)
        self.name = os.ttyname(self.slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for fd in (self.master, self.slave):
            os.close(fd)


class PtyTerm(_PtyReader):
    """A program on a pseudo-terminal of cols x rows (0 x 0: a terminal that
    cannot tell its size), its output read continuously (a program whose
    output is not read blocks when the terminal's buffer fills). env:
    settings added to the test run's environment (None removes one);
    environ: the whole environment instead (TERM and LANG as it has them).
    streams: the standard streams (0, 1, 2) that are the terminal, the others
    /dev/null; own: the terminal is the program's own, in a session of its
    own, as a terminal window's is (else it runs as a batch job started from
    here, the terminal only where its streams go)."""

    def __init__(self, command, cwd=None, rows=ROWS, cols=COLS, env=None, preexec_fn=None,
                 environ=None, streams=(0, 1, 2), own=True):
        slave = self._open()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        if environ is None:
            env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", **(env or {}))
            env = {name: value for name, value in env.items() if value is not None}
        else:
            env = environ

        def child():
            if own:
                fcntl.ioctl(streams[0], termios.TIOCSCTTY, 0)
            if preexec_fn:
                preexec_fn()
        self.start = time.perf_counter()
        ends = [slave if n in streams else subprocess.DEVNULL for n in (0, 1, 2)]
        self.process = subprocess.Popen(command, cwd=cwd, stdin=ends[0], stdout=ends[1],
                                        stderr=ends[2], env=env, start_new_session=own,
                                        preexec_fn=child)
        os.close(slave)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()

    def read_to_end(self, timeout):
        """Everything the program writes to the terminal until it ends, as
        text; kills it and fails after timeout seconds."""
        return self.read_while_running(self.process, timeout).decode("utf-8")

    def send(self, data):
        os.write(self.master, data)
        return time.perf_counter()

    def wait_closed(self, timeout=10.0):
        """Reads until the program and everything it started have closed the
        terminal, or timeout; gives the time."""
        deadline = time.perf_counter() + timeout
        while not self.closed and time.perf_counter() < deadline:
            self.read(0.05)
        return time.perf_counter()

    def wait_status(self, timeout=5.0):
        """The program's whole wait status (a core dump's bit too, which
        Popen's return code leaves out) once it ends; killed after timeout."""
        deadline = time.monotonic() + timeout
        pid = self.process.pid
        while not (ended := os.waitpid(pid, os.WNOHANG))[0]:
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                ended = os.waitpid(pid, 0)
                break
            time.sleep(0.01)
        self.process.returncode = os.waitstatus_to_exitcode(ended[1])
        return ended[1]

    def end(self):
        """Ends the program if it still runs; gives its wait status."""
        if self.master is None:
            return self.process.returncode
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)
        self.master = None
        return self.process.returncode
