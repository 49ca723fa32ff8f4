"""The web page driven in a real browser for the web tests and the web
benchmark: Debian's chromium, headless, through chromedriver and
python3-selenium, loading the built page (GRELVO_WEB_PAGE) from a local
HTTP server. Files are handed to the page's file input as a user picks
them; keys are real key presses; the canvas is read back as RGB bytes;
downloads land in a folder of their own. The server can be cut off (it
then drops every connection) and the browser told it is offline, to try
the page without the network."""

import base64
import bisect
import functools
import http.server
import os
import shutil
import tempfile
import threading
import time

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
PAGE = os.environ.get("GRELVO_WEB_PAGE", "")


def missing(page=None):
    """Why the page cannot be driven here, or None."""
    page = page or PAGE
    if not os.access(CHROMIUM, os.X_OK) or not os.access(CHROMEDRIVER, os.X_OK):
        return "chromium or chromium-driver is not installed (tools/install-deps.sh test)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed for /usr/bin/python3"
    if not page or not os.path.exists(os.path.join(page, "grelvo.wasm")):
        return "the web page is not built (emscripten missing? tools/web.sh --build-only)"
    return None


class _PageHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the page's folder; while the server is cut off it drops each
    connection unanswered."""

    def handle(self):
        if self.server.cut_off:
            return
        super().handle()

    def log_message(self, *args):
        pass


class PageServer:
    """A static HTTP server of one folder on a free port of 127.0.0.1 (the
    socket is bound before the port is known, so nothing can take it
    meanwhile), in threads of this process."""

    def __init__(self, folder):
        handler = functools.partial(_PageHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.httpd.cut_off = False
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def cut_off(self, cut):
        self.httpd.cut_off = cut

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _descendants(pid):
    """pid and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue  # gone meanwhile
        children.setdefault(parent, []).append(int(name))
    found, todo = [], [pid]
    while todo:
        process = todo.pop()
        found.append(process)
        todo.extend(children.get(process, []))
    return found


def _page_processes(driver_pid):
    """The renderer processes under chromedriver that run dedicated workers:
    the page's (its program, zip and PNG workers), and at most an earlier
    page of the same tab kept for going back."""
    found = []
    for pid in _descendants(driver_pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--type=renderer" not in f.read():
                    continue
            threads = os.listdir("/proc/%d/task" % pid)
            names = []
            for tid in threads:
                with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                    names.append(f.read().strip())
        except OSError:
            continue
        if any(n.startswith("DedicatedWorker") for n in names):
            found.append(pid)
    return found


class PageThreadWatch:
    """How long the page's thread works without giving a 20 ms timer its
    turn, as the kernel counts its time on a CPU.

    A timer in the page notes each gap between its calls (its start and
    length, on the clock of time.time()); a thread of this process samples
    the time the renderer's main thread has spent on a CPU
    (/proc/PID/task/PID/schedstat, nanoseconds) every few milliseconds.
    The page's thread holds the page for the time it was on a CPU inside
    a gap. That is the page's own doing: on a machine busy with other work
    a gap also holds the time the thread waited for a CPU, which no page
    can help (twelve browsers at once on a loaded machine stretch gaps
    past 200 ms), and which this count leaves out."""

    RECORDER = """
        window.grelvoGaps = [];
        let last = performance.now();
        window.grelvoGapTimer = setInterval(() => {
          const now = performance.now();
          window.grelvoGaps.push([performance.timeOrigin + last, now - last]);
          last = now;
        }, 20);"""

    def __init__(self, browser):
        self.driver = browser.driver
        self.paths = ["/proc/%d/task/%d/schedstat" % (pid, pid)
                      for pid in _page_processes(browser.driver.service.process.pid)]
        if not self.paths:
            raise AssertionError("the page's renderer process is not found")
        self.samples = [[] for _ in self.paths]  # [(time ms, time on a CPU ms)]
        self.stopped = threading.Event()
        self.sampler = threading.Thread(target=self._sample, daemon=True)
        self.sampler.start()
        self.driver.execute_script(self.RECORDER)

    def _sample(self):
        while True:
            for path, samples in zip(self.paths, self.samples):
                try:
                    with open(path) as f:
                        on_cpu = int(f.read().split()[0]) / 1e6
                except OSError:
                    continue
                samples.append((time.time() * 1000, on_cpu))
            if self.stopped.wait(0.004):
                return

    @staticmethod
    def _on_cpu_at(samples, when):
        """Time on a CPU at when, between the samples around it."""
        times = [t for t, _ in samples]
        i = bisect.bisect_left(times, when)
        if i == 0:
            return samples[0][1]
        if i == len(samples):
            return samples[-1][1]
        (t0, c0), (t1, c1) = samples[i - 1], samples[i]
        return c0 + (c1 - c0) * (when - t0) / (t1 - t0) if t1 > t0 else c1

    def stop(self, since=0):
        """[(ms on a CPU, ms of the gap)] of each gap that started after
        since (the page's performance.now())."""
        origin, gaps = self.driver.execute_script(
            "clearInterval(window.grelvoGapTimer);"
            "return [performance.timeOrigin, window.grelvoGaps];")
        self.stopped.set()
        self.sampler.join()
        holds = []
        for start, gap in gaps:
            if start < origin + since:
                continue
            on_cpu = max(self._on_cpu_at(s, start + gap) - self._on_cpu_at(s, start)
                         for s in self.samples if s)
            holds.append((on_cpu, gap))
        return holds


class Browser:
    """One server and one headless chromium for a test class. language,
    when given, is the only language the browser prefers (its
    Accept-Language and navigator.languages); served, when given, is the
    folder the server serves, the page being in its folder at (the page's
    own folder by default)."""

    def __init__(self, page=None, language=None, served=None, at=""):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service

        self.server = PageServer(served or page or PAGE)
        self.port = self.server.port
        self.url = "http://127.0.0.1:%d/%sindex.html" % (self.port, at)
        self.downloads = tempfile.mkdtemp(prefix="grelvo-web-dl-")
        options = Options()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--disable-gpu", "--window-size=1400,1200",
                         "--disable-background-timer-throttling"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(30)
        if language:
            self.driver.execute_cdp_cmd("Network.setUserAgentOverride", {
                "userAgent": self.driver.execute_script("return navigator.userAgent;"),
                "acceptLanguage": language})

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.close()
            shutil.rmtree(self.downloads, ignore_errors=True)

    def offline(self, cut):
        """Cuts the network (or gives it back): the server drops every
        connection and the browser's own network is offline."""
        self.server.cut_off(cut)
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": cut, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    # ------------------------------------------------------------ the page

    def open(self, machine="pc9821", option="", scale="1", scan=False, save_as="bmp",
             alpha=None):
        """A fresh page with its choices set as a user sets them (alpha,
        when given, beside PNG)."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select

        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.driver.get(self.url)
        Select(self.driver.find_element(By.ID, "machine")).select_by_value(machine)
        Select(self.driver.find_element(By.ID, "option")).select_by_value(option)
        Select(self.driver.find_element(By.ID, "scale")).select_by_value(scale)
        Select(self.driver.find_element(By.ID, "format")).select_by_value(save_as)
        if alpha:
            Select(self.driver.find_element(By.ID, "alpha")).select_by_value(alpha)
        if scan:
            self.driver.find_element(By.ID, "scan").click()

    def timings(self):
        """The page's own clock (ms): files read, run start and end, each
        picture and each prompt."""
        return self.driver.execute_script("return window.grelvoPage.timings;")

    def give_files(self, paths):
        from selenium.webdriver.common.by import By

        self.driver.find_element(By.ID, "files").send_keys("\n".join(paths))

    def state(self):
        return self.driver.execute_script(
            "const p = window.grelvoPage;"
            "return {state: p.state, prompts: p.prompts, runs: p.runs,"
            " exitStatus: p.exitStatus, stdout: p.stdout, beeps: p.beeps,"
            " downloads: p.downloads.slice()};")

    def wait(self, condition, timeout=60, what="the page"):
        """Polls the page's state until condition(state) holds. A condition
        that reads an element the page has just replaced is asked again."""
        from selenium.common.exceptions import StaleElementReferenceException

        end = time.monotonic() + timeout
        while True:
            state = self.state()
            try:
                held = condition(state)
            except StaleElementReferenceException:
                held = False
            if held:
                return state
            if time.monotonic() > end:
                raise AssertionError("%s: timed out, state %r" % (what, state))
            time.sleep(0.02)

    def wait_for_prompt_or_end(self, prompts_seen, timeout=60):
        return self.wait(lambda s: s["runs"] > 0 and (
            s["state"] == "ended" or (s["state"] == "waiting" and s["prompts"] > prompts_seen)),
            timeout, "a prompt or the end of the run")

    def press(self, key):
        """A real key press on the page (selenium's Keys for ESC)."""
        from selenium.webdriver.common.action_chains import ActionChains

        ActionChains(self.driver).send_keys(key).perform()

    def canvas_rgb(self):
        """The canvas as 640x480 RGB bytes, rows top first."""
        encoded = self.driver.execute_script(
            "const c = document.getElementById('screen');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "const rgb = new Uint8Array(d.length / 4 * 3);"
            "for (let i = 0, o = 0; i < d.length; i += 4, o += 3) {"
            "  rgb[o] = d[i]; rgb[o + 1] = d[i + 1]; rgb[o + 2] = d[i + 2]; }"
            "let s = '';"
            "for (let i = 0; i < rgb.length; i += 0x8000)"
            "  s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));"
            "return [c.width, c.height, btoa(s)];")
        return (encoded[0], encoded[1]), base64.b64decode(encoded[2])

    def responsive(self):
        """True when the page's main thread runs a timer and two animation
        frames (an asynchronous script that a frozen tab never finishes)."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "setTimeout(() => requestAnimationFrame(() => requestAnimationFrame("
            "  () => done(true))), 0);")

    def downloaded(self, names, timeout=30):
        """{name: bytes} of the downloads, once every one of names is
        complete."""
        end = time.monotonic() + timeout
        while True:
            present = os.listdir(self.downloads)
            if all(n in present for n in names) and not any(
                    p.endswith(".crdownload") for p in present):
                break
            if time.monotonic() > end:
                raise AssertionError("downloads %r not complete: %r" % (names, present))
            time.sleep(0.05)
        files = {}
        for name in os.listdir(self.downloads):
            with open(os.path.join(self.downloads, name), "rb") as f:
                files[name] = f.read()
        return files

    def errors(self):
        """The browser's error messages, but for the page's favicon."""
        return [e["message"] for e in self.driver.get_log("browser")
                if e["level"] == "SEVERE" and "favicon" not in e["message"]]
