"""What the end-to-end tests share: where the programs are, sheets and data
folders made for a test and the printouts they give, free ports, waiting,
running the programs, and the program's own texts and screens.

The program, the sheet tool and the sample instruction files come from
THORNKEEPER_BIN, TKSHEET_BIN and THORNKEEPER_SAMPLE (ctest sets them);
without them, from the usual build folder. A program that is missing there
fails the test that needs it: a skip would hide a broken build.

    data = DataDir({"rules": "one line\\n"})
    self.assertPrinted(run_print(data, "rules", "out.prn"))
    term = start_at_title(self, ["--data-dir", data.path])
"""

import atexit
import os
import pwd
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "build"))

# --- Where the programs are --------------------------------------------------


def _built(variable, name, mode=os.X_OK):
    path = os.environ.get(variable) or os.path.join(BUILD_DIR, name)
    if not os.access(path, mode):
        raise RuntimeError(f"{path} is missing: build the project (./test.sh) or set {variable}")
    return path


def thornkeeper():
    return _built("THORNKEEPER_BIN", "thornkeeper")


def tksheet():
    return _built("TKSHEET_BIN", "tksheet")


def sample_dir():
    return _built("THORNKEEPER_SAMPLE", "sample", os.R_OK)


def helper_beside(program):
    """The print helper of a build: beside its program."""
    return os.path.join(os.path.dirname(program), "thornkeeper-print")


def require_tools():
    """For setUpModule of a terminal test: skips without tmux, fails at once
    without a build."""
    if shutil.which("tmux") is None:
        raise unittest.SkipTest("tmux is not installed")
    thornkeeper()
    tksheet()


# --- The program's own texts and screens -----------------------------------------

TAGLINE = "The ultimate role-playing game"
PAGE_PROMPT = "Press C to continue, S to stop, B for back"
ENTER_PROMPT = "Press ENTER to continue."
OUTPUT_CHOICE = "S-Screen  P-Printer  Q-Quit"
STOP_HINT = "Press S to stop printout"
TROUBLE = "Something is preventing printout."
TOO_SMALL = "Please make the terminal at least 80 columns by 25 rows."
# Sheet lines on one screen page.
PAGE_LINES = 22


def title_shown(screen):
    """The title screen is up: its tagline and the frame's corners."""
    return (screen.text(12, 25, len(TAGLINE)) == TAGLINE and screen.cell(1, 1).ch == "╔"
            and screen.cell(24, 80).ch == "╝")


def page_shown(lines, first=0):
    """A check of the screen: the page of `lines` from lines[first] is shown,
    with the page prompt."""
    def shown(screen):
        return (screen.text(24, 19, len(PAGE_PROMPT)) == PAGE_PROMPT
                and [screen.row_text(r).rstrip() for r in range(1, PAGE_LINES + 1)]
                == lines[first:first + PAGE_LINES])
    return shown


def start_at_title(test, args=(), env=None, settings=None, shown=title_shown, **term):
    """The program in a fresh terminal (tmuxterm.TmuxTerm, given `term`),
    once its title screen is up (`shown`; None: as soon as it runs); closed
    when the test ends. env: a whole environment (print_env(),
    CupsServer.env()), of which the program gets what differs from the
    test run's own; settings: variables for the program, TERM and LANG
    among them (None removes one)."""
    from tmuxterm import TmuxTerm
    terminal = TmuxTerm(args=args, env={**terminal_settings(env), **(settings or {})}, **term)
    test.addCleanup(terminal.close)
    terminal.start()
    if shown is not None:
        terminal.wait_screen(shown, message="no title screen")
    return terminal


def terminal_settings(env):
    """What a whole environment sets apart from the test run's own (None for
    what it removes), leaving TERM and LANG to the terminal: the terminal
    runs the program in the test run's environment with these changes."""
    if env is None:
        return {}
    changed = {name: value for name, value in env.items() if os.environ.get(name) != value}
    changed.update({name: None for name in os.environ if name not in env})
    for name in ("TERM", "LANG"):
        changed.pop(name, None)
    return changed


def wait_for_title(terminal, timeout=5.0):
    """Waits until the title screen is back (after a printout, a stop)."""
    return terminal.wait_screen(title_shown, timeout, "the title screen is not back")


def print_then_stop(terminal, sheet_key="r", stall=0.5):
    """From the title screen: prints the sheet, lets the printer stall for
    `stall` seconds (its pipe full, it takes nothing), presses S and gives
    how many seconds the title screen took to come back."""
    terminal.send_keys(sheet_key, "p")
    terminal.wait_for_text(STOP_HINT, row=24)
    time.sleep(stall)
    started = time.monotonic()
    terminal.send_keys("s")
    wait_for_title(terminal, 5)
    return time.monotonic() - started


# --- Waiting, ports, processes ----------------------------------------------------


def wait_until(condition, timeout=5.0, message="condition not met", detail=None, pause=0.01):
    """Polls condition until it gives something true, which it returns; fails
    the test after `timeout` seconds, adding detail() to the message."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"{message} within {timeout} s"
                                 + (f"; {detail()}" if detail else ""))
        time.sleep(pause)


def free_port():
    """A port on 127.0.0.1 that nothing listens on (just now)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def alive(pid):
    """True while pid runs; a zombie waiting to be reaped counts as ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def children(pid):
    """(pid, state) of each child of a process, zombies among them."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            kids = [int(k) for k in f.read().split()]
    except OSError:
        return []
    found = []
    for kid in kids:
        try:
            with open(f"/proc/{kid}/stat") as f:
                found.append((kid, f.read().rsplit(")", 1)[1].split()[0]))
        except OSError:
            pass
    return found


HELPER = "thornkeeper-print"


def helpers_for(marker):
    """Pids of live print helpers whose command line holds `marker`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if state != "Z" and words and words[0].endswith(HELPER.encode()) and \
                any(marker.encode() in w for w in words):
            found.append(int(pid))
    return found


# --- Running the programs ----------------------------------------------------------

FAILED = "thornkeeper: printing failed: "
# Cleared from every run, so that no setting of the machine's chooses the
# destination or the character set behind a test's back.
PRINTER_SETTINGS = ("THORNKEEPER_PRINTER", "THORNKEEPER_PRINTER_CHARSET", "LPDEST", "PRINTER")


def print_env(base=None, **settings):
    """The environment (os.environ, or base) without the printing settings
    of the machine's, with `settings` added."""
    env = dict(os.environ if base is None else base)
    for name in PRINTER_SETTINGS:
        env.pop(name, None)
    env.update(settings)
    return env


def run(command, env=None, timeout=60, **popen):
    """Runs command to its end and gives the CompletedProcess: no standard
    input (unless input= is given), output and errors captured (as bytes
    unless text=True), the environment print_env() unless given."""
    if "input" not in popen:
        popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(list(command), env=print_env() if env is None else env,
                          timeout=timeout, **popen)


def run_program(*args, program=None, **kwargs):
    """thornkeeper with args, as run() runs it."""
    return run([program or thornkeeper(), *args], **kwargs)


def run_tksheet(*args, **kwargs):
    """tksheet with args, as run() runs it."""
    return run([tksheet(), *args], **kwargs)


def run_print(data, what, printer=None, env=None, timeout=60, program=None, **popen):
    """One batch printout of `what` from the DataDir data, as text;
    printer None leaves --printer out."""
    args = ["--data-dir", data.path]
    if printer is not None:
        args += ["--printer", printer]
    args += ["--print", what]
    popen.setdefault("text", True)
    return run_program(*args, program=program, env=env, timeout=timeout, **popen)


_reachable = {}


def reachable_program():
    """A copy of the program and its print helper in a folder of its own
    that every user can reach, whatever the folders above the build: a
    checkout in a private home folder keeps other users out of the build."""
    if "program" not in _reachable:
        folder = tempfile.mkdtemp(prefix="tk-reachable-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        program = thornkeeper()
        for source in (program, helper_beside(program)):
            shutil.copy2(source, folder)
        _reachable["program"] = os.path.join(folder, os.path.basename(program))
    return _reachable["program"]


def as_user():
    """Arguments for run_print (or run_program) that run the program as
    nobody where the tests run as root, for whom no file is read-only."""
    if os.geteuid() != 0:
        return {}
    nobody = pwd.getpwnam("nobody")
    return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": [],
            "program": reachable_program()}


# --- Sheets, data folders and printouts ---------------------------------------------

MARGIN = b"   "
CRLF = b"\r\n"
FF = b"\x0c"
# Printed lines on a page of paper.
LINES_PER_PAGE = 55

SHEET_NAMES = {"rules": "TKSUPT1", "character": "TKSUPT2", "sequence": "TKSUPT3",
               "universe": "TKSUPT4"}
TITLES = {"rules": "Thornkeeper rules", "character": "Thornkeeper character sheet",
          "sequence": "Thornkeeper sequence sheet", "universe": "Thornkeeper universe sheet",
          "instructions": "Thornkeeper instructions"}

# A small sheet with characters above 127: box drawing and an accented letter.
SMALL_LINES = ["Thornkeeper \u2550\u2557 sheet", "Second line: caf\u00e9", ""]


def encode_sheet(text, out_path):
    """Writes the sheet file out_path from UTF-8 text (form feed: a stored
    page break), or from a list of lines."""
    if not isinstance(text, str):
        text = "\n".join(text) + "\n"
    source = out_path + ".txt"
    with open(source, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    try:
        result = run_tksheet("encode", source, out_path, text=True, timeout=30)
    finally:
        os.remove(source)
    if result.returncode != 0:
        raise RuntimeError(f"tksheet encode failed: {result.stderr}")


def sheet_folder(sheets, prefix="tk-e2e-"):
    """For setUpModule: a data folder of the module's own holding `sheets`
    ({"TKSUPT2": [line, ...]}), removed when the module's tests are done."""
    folder = tempfile.mkdtemp(prefix=prefix)
    os.chmod(folder, 0o755)
    unittest.addModuleCleanup(shutil.rmtree, folder, ignore_errors=True)
    for name, lines in sheets.items():
        encode_sheet(lines, os.path.join(folder, name))
    return folder


class DataDir:
    """A folder of sheet and instruction files made for a test; removed by
    cleanup(). sheets: {"rules": text}; instructions: the sample's
    INSTRUCT.DOC and CATALOG too."""

    def __init__(self, sheets=None, instructions=True, prefix="tk-print-data-"):
        self.path = tempfile.mkdtemp(prefix=prefix)
        # Readable by the user a test may run the program as.
        os.chmod(self.path, 0o755)
        for name, text in (sheets or {}).items():
            self.add_sheet(name, text)
        if instructions:
            for name in ("INSTRUCT.DOC", "CATALOG"):
                shutil.copy(os.path.join(sample_dir(), name), self.file(name))

    @classmethod
    def made_for(cls, owner, sheets=None, instructions=True):
        """One removed with the test class (in setUpClass) or the test."""
        data = cls(sheets, instructions)
        (owner.addClassCleanup if isinstance(owner, type) else owner.addCleanup)(data.cleanup)
        return data

    def file(self, name):
        return os.path.join(self.path, name)

    def add_sheet(self, name, text):
        """Writes the sheet for a --print name from UTF-8 text (a form feed is
        a stored page break)."""
        encode_sheet(text, self.file(SHEET_NAMES[name]))

    def add_sample(self):
        """The sample's four sheets and two instruction files."""
        for name in list(SHEET_NAMES.values()) + ["INSTRUCT.DOC", "CATALOG"]:
            shutil.copy(os.path.join(sample_dir(), name), self.file(name))
        return self

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def big_sheet_text(mebibytes):
    line = "The hedge grows where the wardens sleep; 0123456789 abcdefghijklmnopqrstuvw"
    return (line + "\n") * (mebibytes * 1024 * 1024 // (len(line) + 1))


def sheet_printout(lines, encoding="utf-8"):
    """What a sheet of these lines, each with its line end and no stored
    page break, gives: every line after the margin, a form feed and its line
    end after every 55, then the margin and the form feed that end the
    printout."""
    out = bytearray()
    for n, line in enumerate(lines, 1):
        out += MARGIN + line.encode(encoding) + CRLF
        if n % LINES_PER_PAGE == 0:
            out += FF + CRLF
    return bytes(out + MARGIN + FF + CRLF)


def text_lines(data):
    """The lines of a text file as the printout takes them: CR LF or LF
    ends a line, and a last line may have no line end."""
    lines = data.replace(b"\r\n", b"\n").split(b"\n")
    return lines[:-1] if lines[-1] == b"" else lines


def instructions_printout(instruct, catalog, paged=False):
    """The instructions' printout; `paged` as a PDF or a queue gets it, in
    pages of 55 lines with a form feed before the next one (lines no longer
    than the printer's width)."""
    lines = text_lines(instruct) + text_lines(catalog)
    out = b""
    for number, line in enumerate(lines):
        if paged and number > 0 and number % LINES_PER_PAGE == 0:
            out += FF + CRLF
        out += line + CRLF
    return out


# What a batch printout to a print queue or printer says, as lp says its
# request id: "thornkeeper: job raw-12 sent to raw: 6 pages", and with
# --copies ", 3 copies" after the pages.
JOB_SENT = re.compile(r"thornkeeper: job (\S+) sent to (.+): (\d+) pages?(?:, \d+ copies)?\n")


class PrintAssertions:
    """Mixed into test cases."""

    def assertPrinted(self, result):
        """Status 0, and on standard error nothing but, for a print queue or
        printer, the line that tells the job sent."""
        told = result.stderr if isinstance(result.stderr, str) else result.stderr.decode()
        self.assertEqual(result.returncode, 0, told)
        if told:
            self.assertRegex(told, r"\A" + JOB_SENT.pattern + r"\Z")

    def assertPrinterFailure(self, result, detail):
        """Exit status 1 (not a signal) and a message that says what went wrong."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(FAILED), result.stderr)
        self.assertIn(detail, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertOneSentence(result.stderr.split("\n")[0])

    def assertOneSentence(self, line):
        """The form of every failure message: one sentence, its cause once,
        then the error code and location."""
        self.assertRegex(line, r"^thornkeeper: [^ ].*[^ ]\.$")
        self.assertNotIn("  ", line)
        self.assertEqual(1, len(re.findall(r"\berror \d+ at location \d+\.$", line)), line)
        depth = 0
        for ch in line:
            depth += {"(": 1, ")": -1}.get(ch, 0)
            self.assertIn(depth, (0, 1), line)
        self.assertEqual(0, depth, line)
