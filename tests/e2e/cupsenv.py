"""A private print server for end-to-end tests.

CupsServer starts its own cupsd in a fresh temporary folder (configuration,
spool, state, logs and backends all inside it, listening on 127.0.0.1 at a
free port), so tests never touch the machine's own print service. Queues
print through a small capture backend that writes each job's bytes to a file;
a test reads those files back.

    with CupsServer() as cups:
        cups.add_raw_queue("raw")
        subprocess.run(["lp", "-d", "raw", "file"], env=cups.env())
        data = cups.wait_for_job_output("raw")

PrintServerTest is the base of a test class that prints to a server of its
own, started once for the class with the queues the class names;
private_server() gives a test one of its own.
"""

import contextlib
import grp
import http.client
import os
import pwd
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

from fixtures import PrintAssertions, free_port, print_env, wait_until

SYSTEM_SERVER_BIN = "/usr/lib/cups"
DATA_DIR = "/usr/share/cups"
PDF_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
CAPTURE_SCHEME = "capture"

# Called with no arguments a backend describes itself; otherwise it gets
# job-id user title copies options [file] and the device URI in DEVICE_URI.
# The job is written under a temporary name and renamed, so a file appears
# only once complete; the title goes beside it first.
CAPTURE_BACKEND = """#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Test capture"'
  exit 0
fi
dir=${DEVICE_URI#*:}
printf '%s' "$3" > "$dir/.job-$1.title" && mv "$dir/.job-$1.title" "$dir/job-$1.title" || exit 1
if [ $# -ge 6 ]; then
  cat "$6" > "$dir/.job-$1" || exit 1
else
  cat > "$dir/.job-$1" || exit 1
fi
mv "$dir/.job-$1" "$dir/job-$1" || exit 1
exit 0
"""


def _server_user():
    """cupsd refuses to run its jobs as root; another user runs them itself."""
    if os.geteuid() == 0:
        return "lp", "lp", "root"
    user = pwd.getpwuid(os.geteuid()).pw_name
    group = grp.getgrgid(os.getegid()).gr_name
    return user, group, group


class CupsServer:
    """A cupsd of its own; start() and stop(), or use it as a context manager."""

    def __init__(self, timeout=20.0):
        self.timeout = timeout
        self.root = None
        self.port = None
        self.process = None
        self._capture_dirs = {}

    # -- lifecycle -----------------------------------------------------------

    def start(self):
        cupsd = shutil.which("cupsd") or shutil.which("cupsd", path="/usr/sbin:/sbin")
        if not cupsd:
            raise unittest.SkipTest("cupsd is not installed (Debian package cups)")
        for tool in ("lpadmin", "lpstat", "cupsreject"):
            if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin"):
                raise unittest.SkipTest(f"{tool} is not installed (Debian packages cups-client, cups-bsd)")
        self.root = tempfile.mkdtemp(prefix="tk-cups-")
        # The server drops to its own user for backends and filters; they
        # must reach into this folder.
        os.chmod(self.root, 0o755)
        self.port = free_port()
        self._write_config()
        self._start_daemon(cupsd)
        return self

    def _path(self, *parts):
        return os.path.join(self.root, *parts)

    def _write_config(self):
        user, group, system_group = _server_user()
        for sub in ("spool", "spool/tmp", "cache", "state", "log", "ppd", "ssl", "capture",
                    "client"):
            os.makedirs(self._path(sub), exist_ok=True)
        os.chmod(self._path("capture"), 0o777)
        self._make_server_bin()
        for name in ("raw.types", "raw.convs"):
            if os.path.exists(os.path.join("/etc/cups", name)):
                shutil.copy(os.path.join("/etc/cups", name), self._path(name))
        files_conf = f"""ServerRoot {self.root}
RequestRoot {self._path("spool")}
TempDir {self._path("spool/tmp")}
CacheDir {self._path("cache")}
StateDir {self._path("state")}
ServerBin {self._path("bin")}
DataDir {DATA_DIR}
DocumentRoot {DATA_DIR}/doc-root
AccessLog {self._path("log/access_log")}
ErrorLog {self._path("log/error_log")}
PageLog {self._path("log/page_log")}
Printcap {self._path("printcap")}
User {user}
Group {group}
SystemGroup {system_group}
"""
        cupsd_conf = f"""Listen 127.0.0.1:{self.port}
LogLevel info
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
DefaultEncryption Never
ErrorPolicy abort-job
JobRetryLimit 0
PreserveJobHistory Yes
PreserveJobFiles Yes
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""
        with open(self._path("cups-files.conf"), "w") as f:
            f.write(files_conf)
        with open(self._path("cupsd.conf"), "w") as f:
            f.write(cupsd_conf)

    def _make_server_bin(self):
        """The system's filters and helpers, with the capture backend added."""
        server_bin = self._path("bin")
        os.makedirs(server_bin)
        for entry in os.listdir(SYSTEM_SERVER_BIN):
            if entry != "backend":
                os.symlink(os.path.join(SYSTEM_SERVER_BIN, entry), os.path.join(server_bin, entry))
        os.makedirs(os.path.join(server_bin, "backend"))
        backend = os.path.join(server_bin, "backend", CAPTURE_SCHEME)
        with open(backend, "w") as f:
            f.write(CAPTURE_BACKEND)
        # Not writable by group or others, or the server will not run it.
        os.chmod(backend, 0o755)

    def _start_daemon(self, cupsd):
        args = [cupsd, "-f", "-c", self._path("cupsd.conf"), "-s", self._path("cups-files.conf")]
        check = subprocess.run(args[:1] + ["-t"] + args[2:], capture_output=True, text=True)
        if check.returncode != 0:
            raise RuntimeError(f"cupsd rejects its configuration: {check.stdout}{check.stderr}")
        self._daemon_output = open(self._path("log/cupsd.out"), "w")
        self.process = subprocess.Popen(
            args, stdin=subprocess.DEVNULL, stdout=self._daemon_output,
            stderr=subprocess.STDOUT, env=self._clean_env())
        try:
            wait_until(self._answers, self.timeout, "cupsd did not answer", pause=0.02)
        except AssertionError:
            self.stop()
            raise

    def _answers(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"cupsd exited with {self.process.returncode}: {self.log()}")
        out = subprocess.run(["lpstat", "-r"], capture_output=True, text=True, env=self.env())
        return "scheduler is running" in out.stdout and "not running" not in out.stdout

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """SIGTERM, then reap, so that no zombie still looks alive."""
        self._end(signal.SIGTERM)

    def kill(self):
        """The server dies at once, as in a crash, jobs in flight and all."""
        self._end(signal.SIGKILL)

    def freeze(self):
        """The server stops answering but keeps its connections open; kill()
        ends it."""
        self.process.send_signal(signal.SIGSTOP)

    def bytes_being_received(self):
        """How much of a document the server has taken so far, while it is
        still coming in; -1 when no document is on its way. (The server spools
        it under a name of digits and renames it once complete.)"""
        spool = self._path("spool")
        sizes = []
        for name in os.listdir(spool):
            with contextlib.suppress(OSError):
                if name.isdigit():
                    sizes.append(os.path.getsize(os.path.join(spool, name)))
        return max(sizes, default=-1)

    def _end(self, sig):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(sig)
            # A frozen server takes a SIGTERM only once it runs again.
            self.process.send_signal(signal.SIGCONT)
            try:
                self.process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "_daemon_output", None):
            self._daemon_output.close()
            self._daemon_output = None

    def cleanup(self):
        self.stop()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()
        return False

    # -- clients -------------------------------------------------------------

    @staticmethod
    def _clean_env():
        env = dict(os.environ)
        for name in ("CUPS_SERVER", "LPDEST", "PRINTER", "CUPS_USER", "CUPS_ENCRYPTION"):
            env.pop(name, None)
        return env

    def env(self, **extra):
        """An environment in which print clients talk to this server only."""
        env = self._clean_env()
        env["CUPS_SERVER"] = f"127.0.0.1:{self.port}"
        # No client.conf or lpoptions of the user's or the machine's may point
        # elsewhere or name a default destination of their own.
        env["CUPS_ENCRYPTION"] = "Never"
        env["CUPS_SERVERROOT"] = self._path("client")
        env["HOME"] = self._path("client")
        env.update(extra)
        return env

    def run(self, *args, check=True):
        out = subprocess.run(list(args), capture_output=True, text=True, env=self.env())
        if check and out.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} failed: {out.stdout}{out.stderr}")
        return out

    def log(self):
        with contextlib.suppress(OSError):
            with open(self._path("log/error_log"), errors="replace") as f:
                return f.read()
        return ""

    # -- queues --------------------------------------------------------------

    def _add_capture_queue(self, name, model_args):
        folder = self._path("capture", name)
        os.makedirs(folder)
        os.chmod(folder, 0o777)
        self._capture_dirs[name] = folder
        self.run("lpadmin", "-p", name, "-E", "-v", f"{CAPTURE_SCHEME}:{folder}", *model_args)

    def add_raw_queue(self, name):
        """Bytes arrive exactly as sent."""
        self._add_capture_queue(name, ["-m", "raw"])

    def add_pdf_queue(self, name):
        """The server lays out text itself and the capture is a PDF.
        Skips the test when the generic PDF printer description is missing."""
        if not os.path.exists(PDF_PPD):
            raise unittest.SkipTest(
                f"{PDF_PPD} is missing (Debian package cups-filters; find it with dpkg -S)")
        self._add_capture_queue(name, ["-P", PDF_PPD])

    def add_queue_that_never_prints(self, name):
        """A queue whose printer takes nothing: its backend never reads the
        job and never ends (until the job is cancelled or the server stops)."""
        backend = self._path("bin", "backend", "never")
        if not os.path.exists(backend):
            with open(backend, "w") as f:
                f.write("#!/bin/sh\nif [ $# -eq 0 ]; then echo 'direct never \"Unknown\" "
                        "\"Takes nothing\"'; exit 0; fi\nexec sleep 3600\n")
            os.chmod(backend, 0o755)
        self.run("lpadmin", "-p", name, "-E", "-v", "never:/nowhere", "-m", "raw")

    def add_rejecting_queue(self, name):
        """A queue that exists but refuses every job."""
        self.add_raw_queue(name)
        self.run("cupsreject", name)

    def set_default(self, name):
        self.run("lpadmin", "-d", name)

    # -- jobs ----------------------------------------------------------------

    def job_ids(self, queue):
        folder = self._capture_dirs[queue]
        return sorted(int(n[4:]) for n in os.listdir(folder)
                      if n.startswith("job-") and n[4:].isdigit())

    def wait_for_job_output(self, queue, job_id=None, timeout=None):
        """The bytes the backend received for a job (the first one in the queue
        if job_id is None), once it has all of them."""
        folder = self._capture_dirs[queue]

        def ready():
            ids = self.job_ids(queue)
            wanted = job_id if job_id is not None else (ids[0] if ids else None)
            if wanted is not None and wanted in ids:
                return os.path.join(folder, f"job-{wanted}")
            return None

        path = wait_until(ready, timeout or self.timeout, f"no job came to queue {queue}",
                          pause=0.02)
        with open(path, "rb") as f:
            return f.read()

    def job_title(self, queue, job_id):
        """The title the backend was given for a finished job."""
        with open(os.path.join(self._capture_dirs[queue], f"job-{job_id}.title")) as f:
            return f.read()

    def job_attributes(self, job_id):
        """{name: value} of one job's attributes, as the server keeps them
        (title, copies, media, sides, ...), asked by IPP Get-Job-Attributes.
        An attribute of several values gives a list."""
        return _get_job_attributes(self.port, job_id)

    def printer_uri(self, queue):
        """The address at which this server's queue is itself an IPP printer."""
        return f"ipp://127.0.0.1:{self.port}/printers/{queue}"

    def jobs(self, which="completed"):
        """{job id: (title, state)} of the server's jobs, asked by IPP Get-Jobs
        (lpstat does not show titles). States: 9 completed, 8 aborted,
        7 canceled, 3-6 not yet done."""
        return _get_jobs(self.port, which)

    def final_state(self, job, timeout=20):
        """The state a job ends in (9 completed, 8 aborted, 7 canceled),
        waited for."""
        def ended():
            state = self.jobs("all")[job][1]
            return state if state in (7, 8, 9) else None
        return wait_until(ended, timeout, f"job {job} did not end", pause=0.02)

    def wait_for_new_jobs(self, queue, before, timeout=10):
        """The ids, in order, of the jobs that came to queue beside those in
        `before`, once there is one."""
        return wait_until(lambda: sorted(set(self.job_ids(queue)) - set(before)), timeout,
                          f"no job came to queue {queue}", pause=0.02)


def _ipp_attribute(tag, name, value):
    name, value = name.encode(), value if isinstance(value, bytes) else value.encode()
    return bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) + value


def _ipp_call(port, operation, attributes):
    """Sends one IPP request with the usual charset and language first;
    gives the response's bytes."""
    request = struct.pack(">BBHI", 2, 0, operation, 1) + b"\x01"
    request += _ipp_attribute(0x47, "attributes-charset", "utf-8")
    request += _ipp_attribute(0x48, "attributes-natural-language", "en")
    for tag, name, value in attributes:
        request += _ipp_attribute(tag, name, value)
    request += b"\x03"
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.request("POST", "/", body=request, headers={"Content-Type": "application/ipp"})
        return connection.getresponse().read()
    finally:
        connection.close()


def _ipp_values(response):
    """The attributes of an IPP response in order, as (group, name, value):
    group counts the attribute groups from 1; an empty name adds a value to
    the attribute before it."""
    pos, group = 8, 0
    while pos < len(response):
        tag = response[pos]
        pos += 1
        if tag == 0x03:
            break
        if tag < 0x10:  # a new attribute group
            group += 1
            continue
        (name_length,) = struct.unpack_from(">H", response, pos)
        name = response[pos + 2:pos + 2 + name_length].decode()
        pos += 2 + name_length
        (value_length,) = struct.unpack_from(">H", response, pos)
        raw = response[pos + 2:pos + 2 + value_length]
        pos += 2 + value_length
        if tag in (0x21, 0x23):  # integer, enum
            value = struct.unpack(">i", raw)[0]
        elif tag in (0x41, 0x42, 0x44, 0x45, 0x49):  # text, name, keyword, uri, mime type
            value = raw.decode("utf-8", "replace")
        else:
            value = raw
        yield group, name, value


def _get_jobs(port, which):
    # Named one by one, the attributes of a job that is no longer in the
    # server's memory come back without its name; the group loads them all.
    response = _ipp_call(port, 0x000A, [
        (0x45, "printer-uri", f"ipp://127.0.0.1:{port}/"),
        (0x42, "requesting-user-name", "test"),
        (0x44, "which-jobs", which),
        (0x44, "requested-attributes", "job-description")])
    groups = {}
    for group, name, value in _ipp_values(response):
        if name:
            groups.setdefault(group, {})[name] = value
    return {job["job-id"]: (job.get("job-name", ""), job.get("job-state", 0))
            for job in groups.values() if "job-id" in job}


def _get_job_attributes(port, job_id):
    response = _ipp_call(port, 0x0009, [
        (0x45, "job-uri", f"ipp://127.0.0.1:{port}/jobs/{job_id}"),
        (0x42, "requesting-user-name", "test"),
        (0x44, "requested-attributes", "all")])
    attributes, name = {}, ""
    for _, added, value in _ipp_values(response):
        if added:
            name = added
            attributes[name] = value
        else:
            old = attributes[name]
            attributes[name] = (old if isinstance(old, list) else [old]) + [value]
    return attributes



def private_server(owner, raw_queues=("raw",)):
    """A started server with raw queues of these names, stopped and removed
    with `owner`: a test, or a test class (in setUpClass)."""
    cups = CupsServer()
    (owner.addClassCleanup if isinstance(owner, type) else owner.addCleanup)(cups.cleanup)
    cups.start()
    for queue in raw_queues:
        cups.add_raw_queue(queue)
    return cups


class PrintServerTest(PrintAssertions, unittest.TestCase):
    """Tests that print to one private server, started for the class with
    the raw queues named in `queues`."""

    queues = ("raw",)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cups = private_server(cls, cls.queues)

    def env(self, **settings):
        """The printing environment that talks to this class's server."""
        return print_env(self.cups.env(), **settings)
