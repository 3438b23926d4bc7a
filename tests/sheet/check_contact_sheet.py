#!/usr/bin/env python3
"""Opens matimport's contact sheets in headless Chromium and checks what the rendered page
shows against the material.json beside it: a card per material with its name and status,
its preview, every texture's thumbnails loaded, every constant parameter with its value,
and every finding of the listing and of each conversion, in order.

usage: check_contact_sheet.py [--screenshot PNG] [--width PX] DIR...

Chromium is driven over its DevTools pipe (--remote-debugging-pipe), so nothing but the
standard library is needed and no port is opened. It is the `chromium` on PATH, or the
program named by $CHROMIUM. Exit status: 0 every page matches, 1 a mismatch (each one is
printed), 77 no Chromium to run (the test counts as skipped), 2 anything else.
"""

import argparse
import base64
import fcntl
import json
import math
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile

EXIT_SKIP = 77
# Layers shown of a layered texture, and the thumbnails' longest sides (ContactSheet.cpp).
MAX_LAYERS_SHOWN = 8
THUMBNAIL_SIDE = 128
LAYER_THUMBNAIL_SIDE = 64
TIMEOUT_SECONDS = 60

# What the page shows, read by the page's own DOM; the sheet itself has no script.
COLLECT = r"""
(() => {
  const text = e => (e ? e.textContent.trim() : null);
  const image = i => ({src: i.getAttribute('src'), complete: i.complete,
                       naturalWidth: i.naturalWidth, naturalHeight: i.naturalHeight,
                       shownWidth: i.getBoundingClientRect().width});
  const findings = root => [...root.querySelectorAll('tr.finding')].map(r => ({
    severity: text(r.querySelector('.severity')), code: text(r.querySelector('.code')),
    subject: text(r.querySelector('.subject')), message: text(r.querySelector('.message')),
    count: text(r.querySelector('.count'))}));
  return {
    title: document.title,
    heading: text(document.querySelector('h1')),
    scripts: document.scripts.length,
    links: [...document.querySelectorAll('[src], [href]')].map(e => e.getAttribute('src') ?? e.getAttribute('href')),
    listing: findings(document.querySelector('section.listing')),
    images: [...document.images].map(image),
    cards: [...document.querySelectorAll('article.card')].map(c => ({
      position: c.dataset.position,
      name: text(c.querySelector('h2.name')),
      status: text(c.querySelector('.status')),
      previews: [...c.querySelectorAll('img.preview-image')].map(image),
      textures: [...c.querySelectorAll('figure.texture')].map(f => ({
        role: f.dataset.role, parameter: f.dataset.parameter,
        images: [...f.querySelectorAll('img.thumb')].map(image)})),
      constants: [...c.querySelectorAll('tr.constant')].map(r => ({
        role: r.dataset.role, parameter: r.dataset.parameter,
        value: text(r.querySelector('td.value'))})),
      findings: findings(c)}))
  };
})()
"""


class Browser:
    """One headless Chromium, spoken to over the DevTools pipe (fd 3 in, fd 4 out)."""

    def __init__(self, executable):
        self.profile = tempfile.mkdtemp(prefix="contact-sheet-chromium-")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile,
                 "--remote-debugging-pipe", "--hide-scrollbars"]
        # Chromium's sandbox refuses to start as root; nowhere else is it turned off.
        if os.getuid() == 0:
            flags.append("--no-sandbox")
        to_browser_r, to_browser_w = self._high_pipe()
        from_browser_r, from_browser_w = self._high_pipe()

        def wire_pipe():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen([executable] + flags + ["about:blank"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, close_fds=False,
                                        preexec_fn=wire_pipe)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.send_fd, self.receive_fd = to_browser_w, from_browser_r
        self.buffer = b""
        self.next_id = 0
        self.events = []

    @staticmethod
    def _high_pipe():
        # Above 4, so that placing the browser's ends on 3 and 4 overwrites neither.
        ends = []
        for fd in os.pipe():
            ends.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10))
            os.close(fd)
        return ends

    def _receive(self):
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.receive_fd], [], [], TIMEOUT_SECONDS)
            if not ready:
                raise RuntimeError("Chromium did not answer within %d s" % TIMEOUT_SECONDS)
            chunk = os.read(self.receive_fd, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.send_fd, data):]
        while True:
            answer = self._receive()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"].get("message")))
                return answer.get("result", {})
            self.events.append(answer)

    def wait_event(self, method, session):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and event.get("sessionId") == session:
                    return self.events.pop(i)
            self.events.append(self._receive())

    def open(self, url, width):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=session)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": False}, session)
        self.events.clear()
        self.call("Page.navigate", {"url": url}, session)
        # The load event waits for every image, loaded or broken.
        self.wait_event("Page.loadEventFired", session)
        return target, session

    def evaluate(self, session, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: %s" % result["exceptionDetails"].get("text"))
        return result["result"]["value"]

    def screenshot(self, session, path):
        size = self.call("Page.getLayoutMetrics", session=session)["cssContentSize"]
        shot = self.call("Page.captureScreenshot",
                         {"format": "png", "captureBeyondViewport": True,
                          "clip": {"x": 0, "y": 0, "width": size["width"],
                                   "height": size["height"], "scale": 1}}, session)
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))

    def close_target(self, target):
        self.call("Target.closeTarget", {"targetId": target})

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.send_fd)
        os.close(self.receive_fd)
        shutil.rmtree(self.profile, ignore_errors=True)


def thumbnail_size(width, height, side):
    longest = max(width, height)
    shown = min(longest, side)
    return max(1, width * shown // longest), max(1, height * shown // longest)


def numbers_match(text, expected):
    values = expected if isinstance(expected, list) else [expected]
    try:
        shown = [float(v) for v in text.split(",")]
    except ValueError:
        return False
    if len(shown) != len(values):
        return False
    for s, v in zip(shown, values):
        if v is None or (isinstance(v, float) and not math.isfinite(v)):
            if math.isfinite(s):
                return False
        elif not math.isclose(s, v, rel_tol=1e-5, abs_tol=1e-6):
            return False
    return True


def expected_findings(report):
    return [{"severity": f["severity"], "code": f["code"], "subject": f["subject"],
             "message": f["message"], "count": str(f["count"])} for f in report]


def check_image(problems, where, image, size=None):
    if not image["complete"] or image["naturalWidth"] <= 0:
        problems.append("%s: image %s did not load" % (where, image["src"]))
    elif size is not None and (image["naturalWidth"], image["naturalHeight"]) != tuple(size):
        problems.append("%s: image %s is %dx%d, expected %dx%d" % (
            where, image["src"], image["naturalWidth"], image["naturalHeight"], size[0], size[1]))
    if image["shownWidth"] <= 0:
        problems.append("%s: image %s takes no room on the page" % (where, image["src"]))


def check_material(problems, where, card, material, role):
    """Textures and constants of one material (and of its performance material)."""
    if material is None:
        return
    for name, parameter in material["parameters"].items():
        if parameter["kind"] == "texture":
            texture = parameter["value"]
            figures = [t for t in card["textures"] if t["role"] == role and t["parameter"] == name]
            if len(figures) != 1:
                problems.append("%s: %s texture %s shown %d times" % (where, role, name, len(figures)))
                continue
            layers = texture["layers"]
            images = figures[0]["images"]
            if len(images) != min(layers, MAX_LAYERS_SHOWN):
                problems.append("%s: %s texture %s shows %d of its %d layers" % (
                    where, role, name, len(images), layers))
            side = LAYER_THUMBNAIL_SIDE if layers > 1 else THUMBNAIL_SIDE
            for image in images:
                check_image(problems, "%s: %s %s" % (where, role, name), image,
                            thumbnail_size(texture["width"], texture["height"], side))
        else:
            rows = [c for c in card["constants"] if c["role"] == role and c["parameter"] == name]
            if len(rows) != 1:
                problems.append("%s: %s constant %s shown %d times" % (where, role, name, len(rows)))
            elif not numbers_match(rows[0]["value"], parameter["value"]):
                problems.append("%s: %s constant %s shows %r, material.json has %s" % (
                    where, role, name, rows[0]["value"], json.dumps(parameter["value"])))
    shown = {(t["role"], t["parameter"]) for t in card["textures"]} | \
            {(c["role"], c["parameter"]) for c in card["constants"]}
    for shown_role, name in sorted(shown):
        if shown_role == role and name not in material["parameters"]:
            problems.append("%s: %s parameter %s is shown but was not set" % (where, role, name))
    check_material(problems, where, card, material.get("performance_material"), "performance")


def check_sheet(page, document, folder):
    problems = []
    if page["heading"] != document["file"]:
        problems.append("heading %r, expected the file %r" % (page["heading"], document["file"]))
    if "report" not in document:
        problems.append("material.json has no listing report")
    elif page["listing"] != expected_findings(document["report"]):
        problems.append("listing findings %s, expected %s" % (
            json.dumps(page["listing"]), json.dumps(expected_findings(document["report"]))))
    materials = document["materials"]
    if len(page["cards"]) != len(materials):
        problems.append("%d card(s) for %d material(s)" % (len(page["cards"]), len(materials)))
    for card, material in zip(page["cards"], materials):
        where = "card %s" % card["position"]
        name = material["name"] or "(no name)"
        if card["name"] != name:
            problems.append("%s: name %r, expected %r" % (where, card["name"], name))
        if card["status"] != material["status_hex"]:
            problems.append("%s: status %r, expected %r" % (where, card["status"], material["status_hex"]))
        preview = material.get("preview")
        if preview and preview.get("file"):
            if [p["src"] for p in card["previews"]] != [preview["file"]]:
                problems.append("%s: preview %s, expected %s" % (
                    where, [p["src"] for p in card["previews"]], preview["file"]))
            for image in card["previews"]:
                check_image(problems, where + ": preview", image, (preview["width"], preview["height"]))
        elif card["previews"]:
            problems.append("%s: a preview is shown for a record without one" % where)
        check_material(problems, where, card, material["material"], "material")
        if "report" not in material:
            problems.append("%s: material.json has no report for this material" % where)
        elif card["findings"] != expected_findings(material["report"]):
            problems.append("%s: findings %s, expected %s" % (
                where, json.dumps(card["findings"]), json.dumps(expected_findings(material["report"]))))
    if page["scripts"]:
        problems.append("the page has %d script(s); it must show everything without" % page["scripts"])
    for link in page["links"]:
        # Relative, so the folder opens from the file system wherever it is moved.
        if os.path.isabs(link) or "://" in link or link.startswith("data:"):
            problems.append("page: link %s is not relative to the folder" % link)
    for image in page["images"]:
        check_image(problems, "page", image)
        if not os.path.isfile(os.path.join(folder, image["src"])):
            problems.append("page: image %s is not in %s" % (image["src"], folder))
    return problems


def find_chromium():
    named = os.environ.get("CHROMIUM")
    if named:
        return shutil.which(named)
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", metavar="DIR", help="a folder matimport --out wrote")
    parser.add_argument("--screenshot", metavar="PNG", help="also save the whole page of the first DIR")
    parser.add_argument("--width", type=int, default=1280, help="page width in CSS pixels")
    options = parser.parse_args()

    chromium = find_chromium()
    if chromium is None:
        print("check_contact_sheet: no Chromium found (chromium on PATH or $CHROMIUM); "
              "scripts/setup.sh browser installs it", file=sys.stderr)
        return EXIT_SKIP
    browser = Browser(chromium)
    failures = 0
    try:
        for number, folder in enumerate(options.folders):
            folder = os.path.abspath(folder)
            with open(os.path.join(folder, "material.json"), encoding="utf-8") as file:
                document = json.load(file)
            url = pathlib.Path(folder, "index.html").as_uri()
            target, session = browser.open(url, options.width)
            page = browser.evaluate(session, COLLECT)
            if options.screenshot and number == 0:
                browser.screenshot(session, options.screenshot)
            browser.close_target(target)
            problems = check_sheet(page, document, folder)
            images = len(page["images"])
            findings = len(page["listing"]) + sum(len(c["findings"]) for c in page["cards"])
            if problems:
                failures += 1
                print("FAIL %s" % folder)
                for problem in problems:
                    print("  " + problem)
            else:
                print("ok   %s: %d card(s), %d image(s) loaded, %d finding(s)" % (
                    folder, len(page["cards"]), images, findings))
    finally:
        browser.close()
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, RuntimeError, ValueError) as error:
        print("check_contact_sheet: %s" % error, file=sys.stderr)
        sys.exit(2)
