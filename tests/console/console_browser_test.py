#!/usr/bin/python3
"""The console page in a real browser: headless Chromium driven by Selenium
against the built program on the simulated encoder, in a folder of its own.

The steps run twice, with the browser asking for Chinese and then for
English, each against a fresh program: it logs in, reads the status and
today's chart, issues a test card, finds it in the register (two pages of
seeded cards) and saves it as CSV, is refused a bad day in the filter and a
bad setting (the error beside its field), changes a setting and finds it in
Option.ini, and follows the log. In English, logged in, no text of the page's
own shows a Chinese character (the system's data, marked data-data, and text
marked as another language aside). The English run also uses the language
switch to go to Chinese and back, and the phone width must not scroll
sideways. The Chinese run also keeps its session over a reload, and is
refused without the token and under a foreign host name. Another web server on another port of
127.0.0.1 gets the session cookie from the browser (cookies know no ports):
the cookie alone reads nothing, and that server's page can neither log in
nor, with wrong passwords, shut the operator out.

Usage: console_browser_test.py BIN_DIR [--screenshots DIR] [--language zh-CN|en]...
Exit status 77 (skipped) when Chromium, its driver or Selenium is missing.
"""
import argparse
import datetime
import http.server
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions as EC
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("python3-selenium is not installed", file=sys.stderr)
    sys.exit(77)

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "records", "Client.schema.sql")
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    raise AssertionError(f"nothing listens on {port}")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Keystel:
    """The built program in a private data folder, headless."""

    def __init__(self, bin_dir, work):
        self.bin_dir = bin_dir
        self.data = os.path.join(work, "data")
        os.makedirs(self.data)
        # A fresh delivered database (the one beside the programs may hold records).
        with open(SCHEMA, encoding="utf-8") as schema, sqlite3.connect(os.path.join(self.data, "Client.mdb")) as db:
            db.executescript(schema.read())
            db.executemany("INSERT INTO T_IssueCardRecord VALUES (?, ?, ?, 0, ?, ?, ?, 0, ?, ?)", seeded_cards())
        self.pms_port = free_port()
        self.console_port = free_port()
        with open(os.path.join(self.data, "Option.ini"), "wb") as ini:
            ini.write(f"[SysOption]\r\nDoorlockPortNo={self.pms_port}\r\nConsolePort={self.console_port}\r\n"
                      "[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n".encode("ascii"))
        self.env = dict(os.environ, KEYSTEL_DATA_DIR=self.data, QT_QPA_PLATFORM="offscreen",
                        ENCODER_SIM_STATE=os.path.join(work, "encoder-sim.state"))
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        program = os.path.join(bin_dir, "keystel-server")
        if not os.path.exists(program):
            program = os.path.join(bin_dir, "keystel")
        self.process = subprocess.Popen([program], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        wait_for_port(self.console_port)

    def sim(self, *args):
        subprocess.run([os.path.join(self.bin_dir, "keystel-encoder-sim"), *args], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def pms(self, *args):
        """One request as the PMS sends it; its answer is not judged here."""
        subprocess.run([os.path.join(self.bin_dir, "keystel-pms"), "--port", str(self.pms_port), *args], env=self.env,
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def option_ini(self):
        with open(os.path.join(self.data, "Option.ini"), "rb") as ini:
            return ini.read().decode("gbk")

    def stop(self):
        self.process.terminate()
        try:
            out, _ = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, _ = self.process.communicate()
        return self.process.returncode, out.decode("utf-8", "replace")


SEEDED_CARDS = 55  # more than one page of the register (50)


def seeded_cards():
    """Cards of yesterday in rooms 09xx, with Chinese guest names: data that
    the English page shows as it is."""
    day = datetime.date.today() - datetime.timedelta(days=1)
    rows = []
    for n in range(SEEDED_CARDS):
        at = f"{day.isoformat()}T{8 + n // 10:02d}:{(n % 10) * 5:02d}:00.000"
        rows.append((f"R{n}", str(900000 + n), f"09{n:02d}01", at, at, f"{day.isoformat()}T23:00:00.000",
                     f"张{n}", at))
    return rows


class OtherServer:
    """Another web server on 127.0.0.1: it keeps the cookies the browser sends
    it and serves an empty page."""

    def __init__(self):
        cookies = self.cookies = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                cookies.append(self.headers.get("Cookie", ""))
                body = b"<!DOCTYPE html><title>elsewhere</title><p>elsewhere</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def plain_get(url, headers):
    """A GET as a script (no browser) sends it: its status."""
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=10) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


def browser(work, width, height, downloads, language):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--window-size={width},{height}", f"--lang={language}",
                 # A foreign name that resolves to the console, as after DNS rebinding.
                 "--host-resolver-rules=MAP rebind.example 127.0.0.1",
                 f"--user-data-dir={tempfile.mkdtemp(dir=work)}"):
        options.add_argument(flag)
    # What the browser asks for in Accept-Language.
    accept = "zh-CN,zh;q=0.9" if language == "zh-CN" else "en-US,en;q=0.9"
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False,
                                              "intl.accept_languages": accept})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def fetch(driver, method, path, body=None, csrf=None):
    """A request from the page itself: its status and JSON."""
    return driver.execute_async_script("""
        const [method, path, body, csrf, done] = arguments;
        const headers = {};
        if (body !== null) headers['Content-Type'] = 'application/json';
        if (csrf !== null) headers['X-CSRF-Token'] = csrf;
        fetch(path, {method, headers, body: body === null ? undefined : JSON.stringify(body), credentials: 'same-origin'})
          .then(async (r) => done({status: r.status, text: await r.text()}))
          .catch((e) => done({status: -1, text: String(e)}));
    """, method, path, body, csrf)


# The page's own visible text: text nodes, readonly values, placeholders and
# labels of shown elements; not what is marked as the system's data
# (data-data) or as written in another language (lang, e.g. "中文" on the switch).
OWN_TEXT = """
    const own = (node) => !node.closest('[data-data]') && (node.closest('[lang]') || document.documentElement).lang === 'en';
    const shown = (node) => node.checkVisibility ? node.checkVisibility() : node.getClientRects().length > 0;
    const texts = [document.title];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const parent = n.parentElement;
      if (n.textContent.trim() && parent && own(parent) && shown(parent) && !parent.closest('script, style, option')) {
        texts.push(n.textContent.trim());
      }
    }
    for (const e of document.querySelectorAll('input, select, button, [aria-label], [title]')) {
      if (!own(e) || !shown(e)) continue;
      for (const a of ['placeholder', 'aria-label', 'title']) if (e.getAttribute(a)) texts.push(e.getAttribute(a));
      if (e.readOnly && e.value) texts.push(e.value);
      if (e.tagName === 'SELECT' && e.selectedOptions.length) texts.push(e.selectedOptions[0].textContent);
    }
    return texts;
"""


def check_no_chinese(driver, where):
    texts = driver.execute_script(OWN_TEXT)
    check(len(texts) > 5, f"{where}: the page's text was read: {texts}")
    chinese = [text for text in texts if re.search(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]", text)]
    check(not chinese, f"{where}: Chinese in the English page: {chinese}")


# What each run expects to read: the page's own texts in its language.
EXPECTED = {
    "zh-CN": {"yes": "是", "open": "已打开", "test_ok": "200 发卡成功", "saved": "已保存",
              "saved_now": "立即生效: HotelId", "page1": "第 1 页，共 2 页", "page2": "第 2 页，共 2 页",
              "total": f"共 {SEEDED_CARDS + 1} 条", "group_encoder": "发卡器", "login_title": "请输入管理员密码",
              "day_error": "yyyy-mm-dd"},
    "en": {"yes": "Yes", "open": "Open", "test_ok": "Succeeded: 200 发卡成功", "saved": "Saved",
           "saved_now": "Applies now: HotelId", "page1": "Page 1 of 2", "page2": "Page 2 of 2",
           "total": f"{SEEDED_CARDS + 1} cards", "group_encoder": "Card encoder",
           "login_title": "Enter the administrator password", "day_error": "yyyy-mm-dd"},
}


def run_language(bin_dir, shots, language):
    """The page's steps with the browser asking for one language."""
    work = tempfile.mkdtemp(prefix="keystel-console-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    keystel = Keystel(bin_dir, work)
    other = OtherServer()
    driver = None
    english = language == "en"
    want = EXPECTED[language]
    suffix = "-en" if english else ""
    try:
        driver = browser(work, 1024, 768, downloads, language)
        wait = WebDriverWait(driver, 30)
        base = f"http://127.0.0.1:{keystel.console_port}"

        def shot(name, whole=False):
            """A screenshot; whole: the window as tall as the page, to show all of it."""
            if not shots:
                return
            size = driver.get_window_size()
            width, height = size["width"], size["height"]
            if whole:
                page = driver.execute_script("return document.documentElement.scrollHeight")
                driver.set_window_size(width, min(page + 140, 4000))
                driver.execute_script("window.scrollTo(0, 0)")
            driver.save_screenshot(os.path.join(shots, f"console-{name}{suffix}.png"))
            if whole:
                driver.set_window_size(width, height)

        def tab(name):
            driver.find_element(By.CSS_SELECTOR, f"#tabs [data-tab={name}]").click()

        def text_of(element_id):
            # The page may draw a view again (the settings after a save)
            # between finding an element and reading it: read the new one.
            for _ in range(20):
                try:
                    return driver.find_element(By.ID, element_id).text
                except StaleElementReferenceException:
                    time.sleep(0.05)
            return driver.find_element(By.ID, element_id).text

        # The server chose the language from what the browser asks for, and
        # the page follows it (nothing chosen on the switch yet).
        driver.get(base + "/")
        login_title = wait.until(EC.visibility_of_element_located((By.CSS_SELECTOR, "#login-view h2")))
        wait.until(lambda d: login_title.text == want["login_title"])
        check(driver.execute_script("return document.documentElement.lang") == language, "the page's lang")

        # Login: a wrong password first.
        driver.find_element(By.ID, "login-password").send_keys("Admin")
        driver.find_element(By.ID, "login-button").click()
        wait.until(lambda d: text_of("login-error") != "")
        if english:
            check_no_chinese(driver, "the login refused")
        else:
            check(text_of("login-error") == "密码错误 ！", f"the refusal: {text_of('login-error')!r}")
        shot("login")
        driver.find_element(By.ID, "login-password").send_keys("admin")
        driver.find_element(By.ID, "login-button").click()

        # Status at a glance.
        wait.until(EC.text_to_be_present_in_element((By.ID, "status-listening"), want["yes"]))
        check(str(keystel.pms_port) in text_of("status-port"), "the PMS port is shown")
        wait.until(EC.text_to_be_present_in_element((By.ID, "status-encoder"), want["open"]))
        check(driver.find_element(By.ID, "status-warning").is_displayed(), "the default password is warned about")

        # A test card on the simulated encoder.
        keystel.sim("place", "0001E240")
        tab("test")
        for field, value in (("test-building", "01"), ("test-floor", "02"), ("test-room", "03")):
            element = driver.find_element(By.ID, field)
            element.clear()
            element.send_keys(value)
        driver.find_element(By.ID, "test-issue").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "test-result"), want["test_ok"]))
        check(text_of("test-card-no") == "123456", "the card number is shown")
        if english:
            check_no_chinese(driver, "the test tab")
        shot("test")

        # Today's activity from the PMS: a read of the card, then a read
        # with no card on the encoder, which fails.
        keystel.pms("read")
        keystel.sim("remove")
        keystel.pms("read")
        tab("status")
        wait.until(lambda d: re.match(r"[1-9]", text_of("status-today")))  # the status refreshed after the reads
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#activity-chart rect.bar.read")) > 0
                   and len(d.find_elements(By.CSS_SELECTOR, "#activity-chart rect.bar.failed")) > 0)
        recent = driver.find_elements(By.CSS_SELECTOR, "#activity-recent tbody tr")
        check(len(recent) >= 2, f"the latest requests are listed: {len(recent)}")
        first = recent[0].find_elements(By.TAG_NAME, "td")
        check(re.fullmatch(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}", first[0].text), f"a request's time: {first[0].text!r}")
        check("ReadCard" in first[2].text and "bad" in first[3].get_attribute("class"),
              f"the newest request first, a failed read: {[c.text for c in first]}")
        hours = driver.find_elements(By.CSS_SELECTOR, "#activity-chart text.axis-x")
        check([h.text for h in hours] == ["00", "03", "06", "09", "12", "15", "18", "21"], "the hours on the axis")
        if english:
            check_no_chinese(driver, "the status tab")
        shot("status", whole=True)

        # The register: the seeded cards and the test card, in two pages;
        # times as yyyy-mm-dd hh:mm:ss.
        tab("cards")
        wait.until(EC.text_to_be_present_in_element((By.ID, "cards-page"), want["page1"]))
        check(text_of("cards-total") == want["total"], f"the total: {text_of('cards-total')!r}")
        rows = driver.find_elements(By.CSS_SELECTOR, "#cards-table tbody tr")
        check(len(rows) == 50, f"a page holds 50 cards: {len(rows)}")
        times = [row.find_element(By.TAG_NAME, "td").text for row in rows]
        check(all(re.fullmatch(r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}", t) for t in times), f"register times: {times[:3]}")
        check(not driver.find_element(By.ID, "cards-prev").is_enabled(), "no page before the first")
        if english:
            check_no_chinese(driver, "the register")
        shot("cards")
        driver.find_element(By.ID, "cards-next").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "cards-page"), want["page2"]))
        check(len(driver.find_elements(By.CSS_SELECTOR, "#cards-table tbody tr")) == SEEDED_CARDS + 1 - 50,
              "the second page holds the rest")
        check(not driver.find_element(By.ID, "cards-next").is_enabled(), "no page after the last")
        # A day that is no day is refused beside its field, before any request.
        driver.find_element(By.ID, "cards-from").send_keys("2026-02-30")
        driver.find_element(By.ID, "cards-search").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "cards-from-error"), want["day_error"]))
        check(text_of("cards-page") == want["page2"], "the refused filter changed nothing")
        driver.find_element(By.ID, "cards-from").clear()
        driver.find_element(By.ID, "cards-room").send_keys("0102")
        driver.find_element(By.ID, "cards-search").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "cards-table"), "123456"))
        check("010203" in text_of("cards-table"), "the room is listed")
        check(text_of("cards-from-error") == "", "the day's error is gone")
        # The same rows as CSV: fetched with the token, saved as a file.
        driver.find_element(By.ID, "cards-csv").click()
        saved = os.path.join(downloads, "cards.csv")
        WebDriverWait(driver, 30).until(lambda d: os.path.exists(saved) and os.path.getsize(saved) > 0)
        with open(saved, encoding="utf-8") as csv:
            rows = csv.read().splitlines()
        check(rows[0].startswith("RegisterId,CardNo,RoomNo") and len(rows) == 2 and ",123456,010203," in rows[1],
              f"the CSV holds the search's card: {rows}")

        # The live log shows the card.
        tab("log")
        wait.until(EC.text_to_be_present_in_element((By.ID, "log-lines"), "房间(03)发卡成功"))
        if english:
            check_no_chinese(driver, "the log tab")
        shot("log")

        # Settings, grouped. The tab fills the form afresh (it was filled
        # once at login): wait for that fill, so the field typed into is not
        # replaced under the typing.
        open_settings(driver, wait)
        hotel = wait.until(EC.visibility_of_element_located((By.ID, "set-HotelId")))
        wait.until(lambda d: hotel.get_attribute("value") != "")
        legends = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#settings-groups fieldset:not([hidden]) legend")]
        check(want["group_encoder"] in legends and len(legends) >= 5, f"the settings' groups: {legends}")
        # A refused value: the error beside its field, what was typed kept.
        delay = driver.find_element(By.ID, "set-DelayMinutes")
        delay.clear()
        delay.send_keys("7")
        hotel.clear()
        hotel.send_keys("abc")
        driver.find_element(By.ID, "settings-save").click()
        wait.until(lambda d: text_of("set-HotelId-error") != "")
        check(hotel.get_attribute("value") == "abc" and delay.get_attribute("value") == "7", "the typed values stay")
        check(text_of("set-DelayMinutes-error") == "", "no error beside the other field")
        check("HotelId=abc" not in keystel.option_ini(), "nothing refused was saved")
        if english:
            check_no_chinese(driver, "the settings refused")
        delay.clear()
        delay.send_keys("0")
        hotel.clear()
        hotel.send_keys("00000009")
        driver.find_element(By.ID, "settings-save").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "settings-result"), want["saved"]))
        check(want["saved_now"] in text_of("settings-result"), "the answer says it applies now")
        check("HotelId=00000009" in keystel.option_ini(), "HotelId=00000009 is in Option.ini")
        wait.until(lambda d: text_of("set-HotelId-error") == "")
        if english:
            check_no_chinese(driver, "the settings tab")
        shot("settings", whole=True)

        tab("password")
        if english:
            check_no_chinese(driver, "the password tab")

        # The phone-sized page: nothing scrolls sideways, the chart included.
        driver.set_window_size(390, 844)
        tab("status")
        wait.until(lambda d: d.find_element(By.ID, "activity-chart").is_displayed())
        time.sleep(0.5)
        overflow = driver.execute_script("return [document.documentElement.scrollWidth, document.documentElement.clientWidth,"
                                         " document.querySelector('#activity-chart svg').getBoundingClientRect().right]")
        check(overflow[0] <= overflow[1] and overflow[2] <= overflow[1], f"the phone width scrolls sideways: {overflow}")
        shot("phone", whole=True)
        driver.set_window_size(1024, 768)

        if english:
            switch_languages(driver, wait, base)
        else:
            security_steps(driver, wait, base, keystel, other)
        return 0
    finally:
        if driver is not None:
            driver.quit()
        other.stop()
        code, out = keystel.stop()
        if code != 0:
            print(out, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


def open_settings(driver, wait):
    """The settings tab, once its own load has filled the form (it was filled
    once at login): a field typed into is then not replaced under the typing."""
    def loads(d):
        form = d.find_element(By.ID, "settings-form")
        return int(form.get_attribute("data-asked") or "0"), int(form.get_attribute("data-filled") or "0")
    asked_before, _ = loads(driver)
    driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=settings]").click()
    wait.until(lambda d: loads(d)[0] > asked_before and loads(d)[1] == loads(d)[0])


def switch_languages(driver, wait, base):
    """From the English the browser asks for to Chinese on the switch, kept
    over a reload and a new login; back to English, what was typed kept."""
    driver.find_element(By.ID, "logout").click()
    wait.until(EC.visibility_of_element_located((By.ID, "login-password")))
    driver.find_element(By.CSS_SELECTOR, "#language-switch [data-language=zh-CN]").click()
    wait.until(EC.text_to_be_present_in_element((By.CSS_SELECTOR, "#login-view h2"), "请输入管理员密码"))
    check(driver.execute_script("return document.documentElement.lang") == "zh-CN", "the switch sets lang")
    driver.get(base + "/")  # the server still chooses English: the switch's choice wins
    wait.until(EC.text_to_be_present_in_element((By.CSS_SELECTOR, "#login-view h2"), "请输入管理员密码"))
    driver.find_element(By.ID, "login-password").send_keys("admin")
    driver.find_element(By.ID, "login-button").click()
    wait.until(EC.text_to_be_present_in_element((By.ID, "status-listening"), "是"))
    # The answers' messages follow the page's language: a refused test card.
    driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=test]").click()
    checkin = driver.find_element(By.ID, "test-checkin")
    checkin.clear()
    checkin.send_keys("x")
    driver.find_element(By.ID, "test-issue").click()
    wait.until(lambda d: d.find_element(By.ID, "test-result").text not in ("", "…"))
    refusal = driver.find_element(By.ID, "test-result").text
    check(re.search(r"[\u3400-\u9fff]", refusal), f"the refusal in the page's Chinese: {refusal!r}")
    # A value typed into the settings survives the switch back to English.
    open_settings(driver, wait)
    delay = wait.until(EC.visibility_of_element_located((By.ID, "set-DelayMinutes2")))
    delay.clear()
    delay.send_keys("5")
    driver.find_element(By.CSS_SELECTOR, "#language-switch [data-language=en]").click()
    wait.until(EC.text_to_be_present_in_element((By.CSS_SELECTOR, "#tabs [data-tab=settings]"), "Settings"))
    wait.until(lambda d: "Card encoder" in [e.text for e in d.find_elements(By.CSS_SELECTOR, "#settings-groups legend")])
    check(driver.find_element(By.ID, "set-DelayMinutes2").get_attribute("value") == "5", "the typed value stays")
    check_no_chinese(driver, "the settings after switching back to English")
    driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=test]").click()
    driver.find_element(By.ID, "test-issue").click()
    wait.until(lambda d: d.find_element(By.ID, "test-result").text not in ("", "…", refusal))
    check_no_chinese(driver, "the refusal after switching back to English")


def security_steps(driver, wait, base, keystel, other):
    """The session's token, cookies seen by other ports, and foreign host names."""
    # Refused without the token, reads as changes (the session cookie alone is not enough).
    for path in ("/api/status", "/api/cards", "/api/settings", "/api/log", "/api/activity"):
        refused = fetch(driver, "GET", path, None, None)
        check(refused["status"] == 403, f"{path} without the token: {refused}")
    change = {"doorlock": {"HotelId": "00000010"}}
    refused = fetch(driver, "PUT", "/api/settings", change, None)
    check(refused["status"] == 403, f"a change without the CSRF token: {refused}")
    refused = fetch(driver, "PUT", "/api/settings", change, "0" * 64)
    check(refused["status"] == 403, f"a change with a wrong CSRF token: {refused}")
    check("HotelId=00000009" in keystel.option_ini(), "Option.ini unchanged by refused changes")
    csrf = driver.execute_script("return sessionStorage.getItem('keystel-csrf')")
    accepted = fetch(driver, "PUT", "/api/settings", {"doorlock": {"LLock": True}}, csrf)
    check(accepted["status"] == 200, f"the same change with the token: {accepted}")

    # A reload of the tab keeps the session.
    driver.refresh()
    wait.until(EC.text_to_be_present_in_element((By.ID, "status-listening"), "是"))
    check(not driver.find_element(By.ID, "login-view").is_displayed(), "no login after a reload")
    console_tab = driver.current_window_handle

    # Another web server of this host gets the cookie, but nothing with it.
    driver.switch_to.new_window("tab")
    driver.get(other.url)
    stolen = [c for c in other.cookies if "keystel_session=" in c]
    check(stolen, f"the browser sends the console's cookie to another port: {other.cookies}")
    for path in ("/api/cards", "/api/log", "/api/settings", "/api/status"):
        status = plain_get(base + path, {"Cookie": stolen[-1], "Host": f"127.0.0.1:{keystel.console_port}"})
        check(status == 403, f"{path} with the cookie alone: {status}")
    # Its page tries six wrong passwords the way a page may (no-cors, plain text).
    driver.execute_async_script("""
        const [url, done] = arguments;
        const tries = [];
        for (let i = 0; i < 6; i++) {
          tries.push(fetch(url, {method: 'POST', mode: 'no-cors', credentials: 'include',
                                 headers: {'Content-Type': 'text/plain'}, body: '{"password": "guess"}'}));
        }
        Promise.allSettled(tries).then(() => done());
    """, base + "/api/login")
    # A new tab has no token: it logs in again, and the operator is not shut out.
    driver.get(base + "/")
    wait.until(EC.visibility_of_element_located((By.ID, "login-password"))).send_keys("admin")
    driver.find_element(By.ID, "login-button").click()
    wait.until(EC.text_to_be_present_in_element((By.ID, "status-listening"), "是"))
    driver.close()
    # That login replaced the cookie: the first tab's token is no longer its session's.
    driver.switch_to.window(console_tab)
    wait.until(EC.visibility_of_element_located((By.ID, "login-password")))
    driver.find_element(By.ID, "login-password").send_keys("admin")
    driver.find_element(By.ID, "login-button").click()
    wait.until(EC.text_to_be_present_in_element((By.ID, "status-listening"), "是"))

    # Under a foreign host name the console answers nothing but 421.
    driver.get(f"http://rebind.example:{keystel.console_port}/")
    body = driver.find_element(By.TAG_NAME, "body").text
    check('"error"' in body, f"a foreign Host: {body!r}")
    status = plain_get(f"http://127.0.0.1:{keystel.console_port}/", {"Host": f"rebind.example:{keystel.console_port}"})
    check(status == 421, f"the page under a foreign host: {status}")
    check(len(driver.find_elements(By.ID, "login-password")) == 0, "no page under a foreign host")
    rebound = fetch(driver, "GET", "/api/status")
    check(rebound["status"] == 421, f"the API under a foreign host: {rebound}")


def run(bin_dir, shots, languages):
    if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        print("chromium or chromium-driver is not installed", file=sys.stderr)
        return 77
    for language in languages:
        run_language(bin_dir, shots, language)
        print(f"console browser test ({language}): all steps passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--screenshots")
    parser.add_argument("--language", choices=list(EXPECTED), action="append",
                        help="only this language's run (default: each)")
    args = parser.parse_args()
    return run(os.path.abspath(args.bin_dir), os.path.abspath(args.screenshots) if args.screenshots else None,
               args.language or list(EXPECTED))


if __name__ == "__main__":
    sys.exit(main())
