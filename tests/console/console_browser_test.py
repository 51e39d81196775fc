#!/usr/bin/python3
"""The console page in a real browser: headless Chromium driven by Selenium
against the built program on the simulated encoder, in a folder of its own.

It logs in, reads the status, issues a test card, finds it in the register
and saves it as CSV, changes a setting and finds it in Option.ini, follows
the log, keeps its session over a reload, and is refused without the token
and under a foreign host name. Another web server on another port of
127.0.0.1 gets the session cookie from the browser (cookies know no ports):
the cookie alone reads nothing, and that server's page can neither log in
nor, with wrong passwords, shut the operator out.

Usage: console_browser_test.py BIN_DIR [--screenshots DIR]
Exit status 77 (skipped) when Chromium, its driver or Selenium is missing.
"""
import argparse
import http.server
import os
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


def browser(work, width, height, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--window-size={width},{height}",
                 # A foreign name that resolves to the console, as after DNS rebinding.
                 "--host-resolver-rules=MAP rebind.example 127.0.0.1",
                 f"--user-data-dir={tempfile.mkdtemp(dir=work)}"):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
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


def run(bin_dir, shots):
    if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
        print("chromium or chromium-driver is not installed", file=sys.stderr)
        return 77
    work = tempfile.mkdtemp(prefix="keystel-console-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    keystel = Keystel(bin_dir, work)
    other = OtherServer()
    driver = None
    try:
        driver = browser(work, 1024, 768, downloads)
        wait = WebDriverWait(driver, 30)
        base = f"http://127.0.0.1:{keystel.console_port}"
        shot = (lambda name: driver.save_screenshot(os.path.join(shots, name))) if shots else (lambda name: None)

        # Login: a wrong password first.
        driver.get(base + "/")
        wait.until(EC.visibility_of_element_located((By.ID, "login-password"))).send_keys("Admin")
        driver.find_element(By.ID, "login-button").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "login-error"), "密码错误 ！"))
        shot("console-login.png")
        driver.find_element(By.ID, "login-password").send_keys("admin")
        driver.find_element(By.ID, "login-button").click()

        # Status at a glance.
        wait.until(EC.text_to_be_present_in_element((By.ID, "status-listening"), "是"))
        check(str(keystel.pms_port) in driver.find_element(By.ID, "status-port").text, "the PMS port is shown")
        wait.until(EC.text_to_be_present_in_element((By.ID, "status-encoder"), "已打开"))
        check(driver.find_element(By.ID, "status-warning").is_displayed(), "the default password is warned about")
        shot("console-status.png")

        # A test card on the simulated encoder.
        keystel.sim("place", "0001E240")
        driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=test]").click()
        for field, value in (("test-building", "01"), ("test-floor", "02"), ("test-room", "03")):
            element = driver.find_element(By.ID, field)
            element.clear()
            element.send_keys(value)
        driver.find_element(By.ID, "test-issue").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "test-result"), "200 发卡成功"))
        check(driver.find_element(By.ID, "test-card-no").text == "123456", "the card number is shown")
        shot("console-test.png")

        # In the register.
        driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=cards]").click()
        driver.find_element(By.ID, "cards-room").send_keys("0102")
        driver.find_element(By.ID, "cards-search").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "cards-table"), "123456"))
        check("010203" in driver.find_element(By.ID, "cards-table").text, "the room is listed")
        shot("console-cards.png")
        # The same rows as CSV: fetched with the token, saved as a file.
        driver.find_element(By.ID, "cards-csv").click()
        saved = os.path.join(downloads, "cards.csv")
        WebDriverWait(driver, 30).until(lambda d: os.path.exists(saved) and os.path.getsize(saved) > 0)
        with open(saved, encoding="utf-8") as csv:
            rows = csv.read().splitlines()
        check(rows[0].startswith("RegisterId,CardNo,RoomNo") and len(rows) == 2 and ",123456,010203," in rows[1],
              f"the CSV holds the search's card: {rows}")

        # The live log shows the card.
        driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=log]").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "log-lines"), "房间(03)发卡成功"))
        shot("console-log.png")

        # A setting, then in Option.ini.
        # The tab fills the form afresh (it was filled once at login): wait for
        # that fill, so the field typed into is not replaced under the typing.
        def loads(d):
            form = d.find_element(By.ID, "settings-form")
            return int(form.get_attribute("data-asked") or "0"), int(form.get_attribute("data-filled") or "0")
        asked_before, _ = loads(driver)
        driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=settings]").click()
        wait.until(lambda d: loads(d)[0] > asked_before and loads(d)[1] == loads(d)[0])
        hotel = wait.until(EC.visibility_of_element_located((By.ID, "set-HotelId")))
        wait.until(lambda d: hotel.get_attribute("value") != "")
        hotel.clear()
        hotel.send_keys("00000009")
        driver.find_element(By.ID, "settings-save").click()
        wait.until(EC.text_to_be_present_in_element((By.ID, "settings-result"), "已保存"))
        check("立即生效: HotelId" in driver.find_element(By.ID, "settings-result").text, "the answer says it applies now")
        check("HotelId=00000009" in keystel.option_ini(), "HotelId=00000009 is in Option.ini")
        driver.execute_script("window.scrollTo(0, 0)")
        shot("console-settings.png")

        # Refused without the token, reads as changes (the session cookie alone is not enough).
        for path in ("/api/status", "/api/cards", "/api/settings", "/api/log"):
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

        # The phone-sized page, for the screenshots.
        if shots:
            driver.set_window_size(390, 844)
            driver.find_element(By.CSS_SELECTOR, "#tabs [data-tab=status]").click()
            time.sleep(0.5)
            shot("console-phone.png")
            driver.set_window_size(1024, 768)

        # Under a foreign host name the console answers nothing but 421.
        driver.get(f"http://rebind.example:{keystel.console_port}/")
        body = driver.find_element(By.TAG_NAME, "body").text
        check("Misdirected" in body, f"a foreign Host: {body!r}")
        check(len(driver.find_elements(By.ID, "login-password")) == 0, "no page under a foreign host")
        rebound = fetch(driver, "GET", "/api/status")
        check(rebound["status"] == 421, f"the API under a foreign host: {rebound}")
        print("console browser test: all steps passed")
        return 0
    finally:
        if driver is not None:
            driver.quit()
        other.stop()
        code, out = keystel.stop()
        if code != 0:
            print(out, file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    return run(os.path.abspath(args.bin_dir), os.path.abspath(args.screenshots) if args.screenshots else None)


if __name__ == "__main__":
    sys.exit(main())
