"""The terminal is the user's: every signal gives it back, a stop and a
continue take it again, Ctrl-S is a key, and keys arrive as typed even when
a slow link splits their escape sequences."""

import os
import resource
import shlex
import shutil
import signal
import tempfile
import time
import unittest

from fixtures import (OUTPUT_CHOICE, TAGLINE, page_shown, require_tools, sheet_folder,
                      start_at_title, thornkeeper, title_shown, wait_until)
from tmuxterm import PtyTerm, TmuxTerm

LINES = [f"Sheet line {n:02d}" for n in range(1, 61)]
RAW_MODES = {"-icanon", "-echo", "-ixon", "isig"}

_folder = None


def setUpModule():
    global _folder
    require_tools()
    _folder = sheet_folder({"TKSUPT2": LINES}, prefix="tk-modes-")


class Case(unittest.TestCase):
    def start(self, where="title", env=None):
        term = start_at_title(self, ["--data-dir", _folder], settings=env)
        if where == "page":
            term.send_keys("C", "S")
            term.wait_screen(page_shown(LINES, 0), message="no sheet page")
        return term

    def assertBeepsOnce(self, term, before, settle=0.3):
        term.wait_until(lambda: term.bells() > before, 3, "no beep")
        time.sleep(settle)
        self.assertEqual(before + 1, term.bells())


class EndingSignalTest(Case):
    # Every signal whose default action ends a program, by key or from outside.
    SIGNALS = [("Ctrl-C", signal.SIGINT, "C-c"), ("Ctrl-\\", signal.SIGQUIT, "C-\\")] + [
        (s.name, s, None) for s in (
            signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
            signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGIO, signal.SIGPWR,
            signal.SIGTRAP, signal.SIGSYS, signal.SIGSEGV, signal.SIGRTMIN, signal.SIGRTMAX)]

    def test_every_ending_signal_gives_the_terminal_back_then_ends_by_it(self):
        for name, sig, key in self.SIGNALS:
            for where in (("title", "page") if sig in (signal.SIGQUIT, signal.SIGUSR1) else
                          ("title",)):
                with self.subTest(signal=name, where=where):
                    term = self.start(where)
                    if key:
                        term.send_keys(key)
                    else:
                        term.signal(sig)
                    # The shell that ran it sees the signal: 128 plus its number.
                    self.assertEqual(128 + sig, term.wait_exit())
                    self.assertEqual([], term.restoration_faults())

    def test_signals_that_are_not_about_ending_never_end_it(self):
        term = self.start("page")
        for sig in (signal.SIGWINCH, signal.SIGCHLD, signal.SIGPIPE, signal.SIGXFSZ,
                    signal.SIGURG):
            term.signal(sig)
        time.sleep(0.3)
        self.assertTrue(term.running())
        term.wait_screen(page_shown(LINES, 0), message="the page is not shown any more")
        term.send_keys("C")
        term.wait_screen(page_shown(LINES, 22), message="keys are not taken any more")
        term.send_keys("S")
        term.wait_screen(title_shown, message="no title screen")
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())

    def test_ctrl_backslash_dumps_core_where_core_dumps_are_on(self):
        # Whether this machine writes core files at all is its own business:
        # the program must end as a plain process ends on SIGQUIT.
        folder = tempfile.mkdtemp(prefix="tk-core-")
        self.addCleanup(shutil.rmtree, folder, True)
        reference = _killed_on_a_pty(["sleep", "30"], signal.SIGQUIT, folder)
        ours = _killed_on_a_pty([os.path.abspath(thornkeeper()), "--data-dir", _folder],
                                signal.SIGQUIT, folder,
                                ready=TAGLINE.encode())
        self.assertEqual((True, signal.SIGQUIT), ours[:2])
        self.assertEqual(reference[2], ours[2], "core dumped: sleep %s, thornkeeper %s"
                         % (reference[2], ours[2]))


def _killed_on_a_pty(argv, sig, cwd, ready=None):
    """Runs argv on a pseudo-terminal with core dumps as on as they can be,
    sends sig once it is ready, and gives (signalled, signal, core dumped)."""
    def core_dumps_on():
        _soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
    with PtyTerm(argv, cwd, preexec_fn=core_dumps_on) as term:
        pid = term.process.pid
        if ready:
            term.wait_for(ready, timeout=10)
        else:
            # Without a text to wait for, ready once the child runs argv itself.
            wait_until(lambda: _command_of(pid) == argv[0], 10, f"{argv[0]} did not start")
        os.kill(pid, sig)
        # Read until the terminal closes, then take the wait status itself
        # (Popen's return code leaves the core dump out); a process the
        # signal did not end is killed, so that the test fails instead of
        # hanging.
        term.wait_closed(10)
        status = term.wait_status(5)
    return (os.WIFSIGNALED(status), os.WTERMSIG(status) if os.WIFSIGNALED(status) else None,
            os.WCOREDUMP(status))


def _command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode()
    except OSError:
        return None


class ShellSession:
    """An interactive bash with job control in the pane, as a user has it:
    the program runs as its job, so Ctrl-Z, fg and a stop from outside work
    as they do at a real prompt."""

    def __init__(self, case):
        self.dir = tempfile.mkdtemp(prefix="tk-shell-")
        case.addCleanup(shutil.rmtree, self.dir, True)
        self.term = TmuxTerm(program="/bin/bash", args=["--norc", "--noprofile", "-i"],
                             env={"PS1": "$ ", "HISTFILE": "/dev/null"})
        case.addCleanup(self.term.close)
        self.term.start()
        self.term.wait_for_text("$", row=1)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, line):
        self.term.type_text(line)
        self.term.send_keys("Enter")

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read().strip()

    def run_and_wait(self, line, made):
        """Runs a command line that writes the file `made`; gives what it wrote."""
        self.run(line)
        self.term.wait_until(lambda: os.path.exists(self.path(made + ".done")), 5,
                             f"{line!r} did not run")
        return self.read(made)

    def recording(self, command, name):
        """A command line that writes command's output to the file `name`."""
        path = shlex.quote(self.path(name))
        return f"{command} > {path}; touch {path}.done"

    def start_program(self):
        self.run_and_wait(self.recording("stty -g", "before"), "before")
        launch = f"echo $$ > {shlex.quote(self.path('pid'))}; exec {shlex.quote(thornkeeper())} " \
                 f"--data-dir {shlex.quote(_folder)}"
        self.run("sh -c " + shlex.quote(launch))
        self.term.wait_screen(title_shown, message="no title screen")
        with open(self.path("pid")) as f:
            self.pid = int(f.read())

    def state(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None


class StopAndContinueTest(Case):
    def test_stopped_and_continued_the_program_takes_its_keys_one_by_one_again(self):
        for how in ("SIGSTOP from outside", "Ctrl-Z"):
            with self.subTest(how):
                shell = ShellSession(self)
                term = shell.term
                shell.start_program()
                self.assertLessEqual(RAW_MODES, term.modes())
                if how == "Ctrl-Z":
                    term.send_keys("C-z")
                else:
                    os.kill(shell.pid, signal.SIGSTOP)
                term.wait_until(lambda: shell.state() == "T", 5, "not stopped")
                term.wait_for_text("Stopped")
                if how == "Ctrl-Z":
                    # Ctrl-Z gives the terminal back while the program waits.
                    info = term.info()
                    self.assertEqual(("0", "1"), (info["alternate_on"], info["cursor_flag"]))
                    stopped = shell.run_and_wait(shell.recording("stty -g", "stopped"), "stopped")
                    self.assertEqual(shell.read("before"), stopped)
                shell.run("fg")
                term.wait_until(lambda: shell.state() not in ("T", None), 5, "not continued")
                # Drawn again, with the shell's lines gone.
                term.wait_screen(lambda s: title_shown(s) and s.find("Stopped") is None,
                                 message="not drawn again")
                term.wait_until(lambda: RAW_MODES <= term.modes(), 5,
                                "the program's modes are not back")
                info = term.info()
                self.assertEqual(("1", "0"), (info["alternate_on"], info["cursor_flag"]))
                before = term.bells()
                term.send_keys("x")
                self.assertBeepsOnce(term, before)
                term.send_keys("q")
                term.wait_until(lambda: shell.state() is None, 5, "Q did not end it")
                self.assertEqual("0", shell.run_and_wait(shell.recording("echo $?", "status"),
                                                         "status"))
                after = shell.run_and_wait(shell.recording("stty -g", "after"), "after")
                self.assertEqual(shell.read("before"), after)
                info = term.info()
                self.assertEqual(("0", "1"), (info["alternate_on"], info["cursor_flag"]))


class KeysTest(Case):
    def test_ctrl_s_is_a_key_not_a_freeze(self):
        term = self.start()
        self.assertIn("-ixon", term.modes())
        for key in ("C-s", "C-q"):
            before = term.bells()
            term.send_keys(key)
            self.assertBeepsOnce(term, before)
        # Output goes on after Ctrl-S: the menu still answers at once.
        term.send_keys("C")
        term.wait_for_text(OUTPUT_CHOICE, row=12)
        term.send_keys("Q")
        term.wait_screen(title_shown, message="no title screen")
        term.send_keys("q")
        self.assertEqual(0, term.wait_exit())
        self.assertEqual([], term.restoration_faults())

    def test_sequences_split_by_a_slow_link_are_one_key(self):
        cases = [("PgDn", b"\x1b[", b"6~"), ("Down", b"\x1b", b"[B"), ("Down", b"\x1b[", b"B"),
                 ("Up", b"\x1bO", b"A")]
        term = self.start("page")
        for name, first, rest in cases:
            with self.subTest(key=name, split=first):
                before = term.bells()
                term.send_bytes(first)
                time.sleep(0.4)
                term.send_bytes(rest)
                # One key, rejected with one beep; never a B (back) or a page.
                self.assertBeepsOnce(term, before)
                self.assertTrue(page_shown(LINES, 0)(term.screen()), term.screen().dump())

    def test_a_lone_escape_waits_for_the_escape_delay(self):
        cases = [({}, 0.5, 5.0), ({"ESCDELAY": "50"}, 0.0, 1.5), ({"ESCDELAY": "2500"}, 1.5, 8.0),
                 ({"ESCDELAY": "soon"}, 0.5, 5.0)]
        for env, quiet, within in cases:
            with self.subTest(env=env):
                term = self.start("page", env=env)
                before = term.bells()
                sent = time.monotonic()
                term.send_keys("Escape")
                if quiet:
                    time.sleep(quiet)
                    self.assertEqual(before, term.bells(), "beeped before the escape delay")
                term.wait_until(lambda: term.bells() == before + 1, within, "no beep")
                self.assertLess(time.monotonic() - sent, within)
                self.assertTrue(page_shown(LINES, 0)(term.screen()))


if __name__ == "__main__":
    unittest.main()
