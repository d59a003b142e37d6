#!/usr/bin/env python3
"""The report page in a real browser: headless Chromium, scripts off, no network.

usage: browser_test.py DNSPROP FIXTURES OUT

Draws each recorded watch of FIXTURES (watch.json: one domain, list.json: a
list; both recorded in the end-to-end test world) with
`dnsprop --report-from FILE --report OUT/report-NAME.html`, opens the page
in Chromium over the DevTools protocol (a pipe, so no port is opened), with
scripts disabled, a new empty profile and no way onto the network (a network
namespace of its own when run as root, and flags that send every request
nowhere besides), and checks, in the light and the dark scheme (Chromium's
own --screenshot, --dump-dom and --print-to-pdf write nothing once scripts
are disabled, so the same captures are asked for over the protocol):

- the page logs no error, throws nothing and asks for nothing but itself;
- every lane's stretches lie where the recorded times put them, measured
  from the layout the browser made and from the pixel columns of its
  screenshot, each in its legend swatch's colour (the current answer in
  GOOD), failures hatched;
- the legend names every answer, hostile texts as dnsprop's table shows
  them (fixtures/hostile_table.txt is that table, from the same world), and
  no hidden character reaches the page's text;
- each stretch's hover title gives its answer, TTL and time;
- printed, a domain of a dozen lanes and more takes one A4 page in landscape.

Screenshots and the PDFs go to OUT (report-watch-dark.png is the README's).
Exit status 0 when all holds, 1 with one line per fault, 77 when Chromium or
pdfinfo is missing, except under CI (the CI variable set), where that fails:
scripts/deps --test installs both.
"""
import base64
import datetime
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

GOOD = (0x34, 0xD3, 0x99)
BAD = (0xFF, 0x6B, 0x6B)
WIDTH = 1100  # the viewport: the page's 1040 pixels and its margins
FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--blink-settings=scriptEnabled=false",
    # Should anything still try the network, it goes nowhere: every name
    # fails to resolve and every request goes to a closed loopback port.
    "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
    "--hide-scrollbars", "--remote-debugging-pipe",
]
HIDDEN = re.compile("[\x00-\x1f\x7f-\x9f\u061c\u200b-\u200f\u2028\u2029\u202a-\u202e"
                    "\u2060-\u2069\ufeff\U000e0000-\U000e007f]")
faults = []


def fault(text):
    faults.append(text)
    print(f"FAILED: {text}")


def skip_or_fail(reason):
    if os.environ.get("CI", "") not in ("", "0", "false"):
        sys.exit(f"FAILED: {reason}; CI must run this test (scripts/deps --test installs it)")
    print(f"skipped: {reason}")
    sys.exit(77)


def moment(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()


def local_clock(seconds):
    return time.strftime("%H:%M:%S", time.localtime(int(seconds // 1)))


# The browser, over the DevTools protocol on a pipe (fd 3 in, fd 4 out).


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="report-browser-")
        command = [chromium, *FLAGS, f"--user-data-dir={self.profile}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to run as root otherwise
        command = no_network() + command
        to_browser, self._in = os.pipe()
        self._out, from_browser = os.pipe()

        def fds():
            os.dup2(to_browser, 3)
            os.dup2(from_browser, 4)

        self.process = subprocess.Popen(command, preexec_fn=fds, pass_fds=(3, 4),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer = b""
        self._id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "DOM", "Network"):
            self.call(f"{domain}.enable", session=True)

    def _read(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._out, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser went away")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False):
        self._id += 1
        message = {"id": self._id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self._in, json.dumps(message).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self._id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply["result"]
            self.events.append(reply)

    def page(self, method, params=None):
        return self.call(method, params, session=True)

    def open(self, url, scheme):
        """Loads `url` in `scheme` and returns what it logged and asked for."""
        self.page("Emulation.setEmulatedMedia",
                  {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
        self.page("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        self.events = []
        self.page("Page.navigate", {"url": url})
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            self.events.append(self._read())
        # The page as tall as its content, so that one screenshot holds it all.
        height = self.page("Page.getLayoutMetrics")["cssContentSize"]["height"]
        self.page("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": int(height) + 1, "deviceScaleFactor": 1,
                   "mobile": False})
        errors, requests = [], []
        for e in self.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Log.entryAdded" and params["entry"]["level"] == "error":
                errors.append(params["entry"]["text"])
            elif method == "Runtime.exceptionThrown":
                errors.append(params["exceptionDetails"]["text"])
            elif method == "Runtime.consoleAPICalled" and params["type"] == "error":
                errors.append(str(params["args"]))
            elif method == "Network.requestWillBeSent":
                requests.append(params["request"]["url"])
        return errors, requests

    def screenshot(self, path):
        data = base64.b64decode(self.page("Page.captureScreenshot", {"format": "png"})["data"])
        with open(path, "wb") as f:
            f.write(data)
        return Png(data)

    def pdf(self, path):
        data = self.page("Page.printToPDF", {"preferCSSPageSize": True})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def no_network():
    """A command prefix that gives the browser a network namespace of its own.

    Only root can make one that Chromium still runs its sandbox beside (it is
    run with --no-sandbox then anyway); others rely on the flags, which send
    every request to a closed port.
    """
    if os.geteuid() == 0 and shutil.which("unshare"):
        if subprocess.run(["unshare", "--net", "true"], capture_output=True).returncode == 0:
            return ["unshare", "--net"]
    return []


# The DOM as the browser parsed it.


class Node:
    def __init__(self, raw):
        self.id = raw["nodeId"]
        self.name = raw.get("nodeName", "").lower()
        self.value = raw.get("nodeValue", "")
        a = raw.get("attributes", [])
        self.attrs = dict(zip(a[::2], a[1::2]))
        self.children = [Node(c) for c in raw.get("children", [])]

    def all(self):
        yield self
        for c in self.children:
            yield from c.all()

    def find(self, name, cls=None, **attrs):
        for n in self.all():
            if n.name != name:
                continue
            if cls and cls not in n.attrs.get("class", "").split():
                continue
            if all(n.attrs.get(k.replace("_", "-")) == v for k, v in attrs.items()):
                yield n

    def text(self):
        return "".join(n.value for n in self.all() if n.name == "#text")


def box(browser, node):
    """Left, top, right and bottom of the node's border box, in page pixels."""
    q = browser.page("DOM.getBoxModel", {"nodeId": node.id})["model"]["border"]
    return q[0], q[1], q[2], q[5]


# The screenshot's pixels (8-bit RGB or RGBA PNG, as Chromium writes it).


class Png:
    def __init__(self, data):
        chunks, at = {}, 8
        idat = b""
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, depth, colour = struct.unpack(">IIBB", body[:10])
                if depth != 8 or colour not in (2, 6):
                    raise RuntimeError(f"unexpected PNG: depth {depth}, colour type {colour}")
                self.step = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                idat += body
            at += 12 + length
        raw = zlib.decompress(idat)
        stride = self.width * self.step
        self.rows, previous, at = [], bytearray(stride), 0
        for _ in range(self.height):
            kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
            at += 1 + stride
            for i in range(stride):
                left = line[i - self.step] if i >= self.step else 0
                up = previous[i]
                corner = previous[i - self.step] if i >= self.step else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 255
                elif kind == 2:
                    line[i] = (line[i] + up) & 255
                elif kind == 3:
                    line[i] = (line[i] + (left + up) // 2) & 255
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    line[i] = (line[i] + (left if pa <= pb and pa <= pc else
                                          up if pb <= pc else corner)) & 255
            self.rows.append(line)
            previous = line

    def at(self, x, y):
        i = int(x) * self.step
        return tuple(self.rows[int(y)][i:i + 3])


def near(a, b):
    return all(abs(p - q) <= 2 for p, q in zip(a, b))


# What the recording says the picture must show, worked out here on its own.


def said(sample):
    if sample["ok"]:
        return ("records", tuple(sorted(sample["answers"])))
    error = sample["error"] or ""
    if error == "no such domain":
        return ("no such domain",)
    if error.startswith("reply truncated (needs TCP)"):
        return ("truncated",)
    return ("failed", error)


def answer_text(identity):
    if identity[0] == "records":
        return " | ".join(identity[1]) if identity[1] else "(no records)"
    return "(no such domain)" if identity[0] == "no such domain" else "(reply truncated)"


def expected_lanes(domain, interval):
    """Lane key -> [(from, to, identity, first sample)], lanes in drawing order."""
    rounds = domain["rounds"]
    times = [moment(r["at"]) for r in rounds]
    end = times[-1] + interval
    lanes, order = {}, []
    for kind, member in (("resolver", "results"), ("authoritative", "servers")):
        for r, round_ in enumerate(rounds):
            for s in round_[member]:
                key = (kind, s["name"], s["ip"] if kind == "authoritative" else "")
                if key not in lanes:
                    lanes[key] = []
                    order.append(key)
                lanes[key].append((r, said(s), s))
    drawn = {}
    for key in order:
        stretches = []
        for i, (r, identity, sample) in enumerate(lanes[key]):
            until = times[r + 1] if r + 1 < len(rounds) else end
            before = lanes[key][i - 1] if i else None
            if before and before[0] + 1 == r and before[1] == identity:
                stretches[-1][1] = until
            else:
                stretches.append([times[r], until, identity, sample])
        drawn[key] = stretches
    return order, drawn


def groups_of(domain):
    """The answers in order of first appearance, as the legend lists them."""
    seen = []
    for round_ in domain["rounds"]:
        for s in round_["results"] + round_["servers"]:
            identity = said(s)
            if identity[0] != "failed" and identity not in seen:
                seen.append(identity)
    return seen


def table_answers(path):
    """The answer column of dnsprop's table: the escapes it shows."""
    shown = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = re.split(r"\s{2,}", line.strip())
            if len(cells) >= 4 and cells[-1].endswith(" ms"):
                shown.add(cells[2])
    return shown


# The checks.


def check_section(browser, section, domain, interval, shot, table, where):
    plot = next(section.find("rect", "plot"), None)
    if plot is None:
        return fault(f"{where}: no plot")
    left, _, right, _ = box(browser, plot)
    start, end = moment(plot.attrs["data-from"]), moment(plot.attrs["data-to"])
    times = [moment(r["at"]) for r in domain["rounds"]]
    if abs(start - times[0]) > 0.001 or abs(end - (times[-1] + interval)) > 0.001:
        fault(f"{where}: the plot runs from {plot.attrs['data-from']} to {plot.attrs['data-to']}, "
              f"not from the first lookup to one interval past the last")

    def x_of(t):
        return left + (t - start) / (end - start) * (right - left)

    across = [box(browser, n)[0] for cls in ("forecast-all", "all-current")
              for n in section.find("line", cls)]
    swatches = {}
    for li in section.find("li"):
        if "data-group" in li.attrs:
            sw = next(li.find("span", "swatch"))
            l, t, r, b = box(browser, sw)
            swatches[int(li.attrs["data-group"])] = shot.at((l + r) / 2, (t + b) / 2)
    order, drawn = expected_lanes(domain, interval)
    lanes = list(section.find("g", "lane"))
    names = [(g.attrs["data-kind"], g.attrs["data-lane"],
              g.attrs["data-ip"] if g.attrs["data-kind"] == "authoritative" else "")
             for g in lanes]
    if names != order:
        return fault(f"{where}: lanes {names}, recorded {order}")
    groups = groups_of(domain)
    for g, key in zip(lanes, order):
        rects = list(g.find("rect", "stretch"))
        expected = drawn[key]
        lane = f"{where}, lane {key[1]}"
        if len(rects) != len(expected):
            fault(f"{lane}: {len(rects)} stretches, the recording gives {len(expected)}")
            continue
        for rect, (t0, t1, identity, sample) in zip(rects, expected):
            l, t, r, b = box(browser, rect)
            if abs(moment(rect.attrs["data-from"]) - t0) > 0.001 or abs(
                    moment(rect.attrs["data-to"]) - t1) > 0.001:
                fault(f"{lane}: a stretch says {rect.attrs['data-from']} to "
                      f"{rect.attrs['data-to']}; recorded {t0} to {t1}")
            if abs(l - x_of(t0)) > 0.5 or abs(r - x_of(t1)) > 0.5:
                fault(f"{lane}: a stretch drawn from x {l:.1f} to {r:.1f}, its times put it "
                      f"at {x_of(t0):.1f} to {x_of(t1):.1f}")
            # Pixel columns inside its ends and at its middle, on a row above
            # any label or mark drawn over it, clear of the lines across.
            y = t + 2
            columns = [c for c in (x_of(t0) + 3, (x_of(t0) + x_of(t1)) / 2, x_of(t1) - 3)
                       if x_of(t1) - x_of(t0) > 8 and all(abs(c - a) > 3 for a in across)]
            colours = {shot.at(c, y) for c in columns}
            if identity[0] == "failed":
                if "failed" not in rect.attrs.get("class", ""):
                    fault(f"{lane}: a failure not drawn as one")
                row = {shot.at(x, y + 3) for x in range(int(l) + 1, int(r) - 1)}
                if columns and not any(near(p, BAD) for p in row):
                    fault(f"{lane}: a failure without its hatching")
                continue
            group = groups.index(identity)
            if rect.attrs.get("data-group") != str(group):
                fault(f"{lane}: a stretch of group {rect.attrs.get('data-group')}, recorded "
                      f"{group} ({answer_text(identity)!r})")
            want = swatches.get(group)
            for colour in colours:
                if want is None or not near(colour, want):
                    fault(f"{lane}: a stretch shows {colour}, its legend swatch {want}")
            if "current" in rect.attrs.get("class", "").split() and want and not near(want, GOOD):
                fault(f"{lane}: the current answer in {want}, not GOOD")
            title = next(rect.find("title")).text()
            wants = [f"at {local_clock(t0)}"]
            if sample["min_ttl"] is not None:
                wants.append(f"ttl {sample['min_ttl']}")
            for part in wants:
                if part not in title:
                    fault(f"{lane}: its title {title!r} does not say {part!r}")
    legend = [next(li.find("span", "answer")).text() for li in section.find("li")
              if "data-group" in li.attrs]
    for identity, shown in zip(groups, legend):
        text = answer_text(identity)
        if HIDDEN.search(text):
            if shown not in table:
                fault(f"{where}: the legend shows {shown!r}, which dnsprop's table does not")
        elif shown != text:
            fault(f"{where}: the legend shows {shown!r} for {text!r}")
    if len(legend) != len(groups):
        fault(f"{where}: the legend names {len(legend)} answers, the recording has {len(groups)}")


def check_page(browser, url, recording, out, name, table):
    for scheme in ("light", "dark"):
        errors, requests = browser.open(url, scheme)
        for e in errors:
            fault(f"{name} ({scheme}): the page logged an error: {e}")
        for r in requests:
            if r != url and not r.startswith("data:"):
                fault(f"{name} ({scheme}): the page asked for {r}")
        shot = browser.screenshot(os.path.join(out, f"{name}-{scheme}.png"))
        root = Node(browser.page("DOM.getDocument", {"depth": -1})["root"])
        text = root.text()
        if HIDDEN.search(text.replace("\n", "")):
            fault(f"{name}: a hidden character reached the page's text")
        sections = list(root.find("section", "domain"))
        if len(sections) != len(recording["domains"]):
            fault(f"{name}: {len(sections)} sections for {len(recording['domains'])} domains")
        for d, (section, domain) in enumerate(zip(sections, recording["domains"])):
            check_section(browser, section, domain, recording["interval"], shot, table,
                          f"{name} ({scheme}), {domain['domain']}")
    pdf = os.path.join(out, f"{name}.pdf")
    browser.pdf(pdf)
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    domains = len(recording["domains"])
    wanted = 1 if domains == 1 else domains + 1  # a list: the overview, then a page each
    if pages != wanted:
        fault(f"{name}: printed on {pages} pages, not {wanted}")
    if not size or abs(float(size.group(1)) - 842) > 2 or abs(float(size.group(2)) - 595) > 2:
        fault(f"{name}: printed on {size and size.groups()}, not A4 in landscape")


def check_control(browser, out):
    """The checks can fail: a page with a script and a missing image, no policy."""
    page = os.path.join(out, "control.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><title>control</title><img src=\"missing.png\">"
                "<script>document.title = 'ran'</script>")
    errors, requests = browser.open("file://" + page, "light")
    title = Node(browser.page("DOM.getDocument", {"depth": -1})["root"])
    if not errors or len(requests) < 2:
        fault("the control page's missing image went unnoticed: the checks would miss one")
    if any(n.text() == "ran" for n in title.find("title")):
        fault("a script ran: scripts are not disabled")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    dnsprop, fixtures, out = sys.argv[1:]
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        skip_or_fail("chromium is not installed (Debian: chromium)")
    if shutil.which("pdfinfo") is None:
        skip_or_fail("pdfinfo is not installed (Debian: poppler-utils)")
    os.makedirs(out, exist_ok=True)
    table = table_answers(os.path.join(fixtures, "hostile_table.txt"))
    browser = Browser(chromium)
    try:
        check_control(browser, out)
        for name in ("watch", "list"):
            source = os.path.join(fixtures, f"{name}.json")
            page = os.path.abspath(os.path.join(out, f"report-{name}.html"))
            drawn = subprocess.run([dnsprop, "--report-from", source, "--report", page],
                                   capture_output=True, text=True)
            if drawn.returncode != 0:
                fault(f"dnsprop could not draw {source}: {drawn.stderr.strip()}")
                continue
            with open(source, encoding="utf-8") as f:
                recording = json.load(f)
            check_page(browser, "file://" + page, recording, out, f"report-{name}", table)
    finally:
        browser.close()
    if faults:
        sys.exit(1)
    print(f"the report pages hold in Chromium; screenshots and PDFs in {out}")


main()
