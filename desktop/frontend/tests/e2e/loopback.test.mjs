// End to end: the real `parvix-ui --ipc-http` (no window), driven by Debian's
// chromium through playwright-core. Everything stays on 127.0.0.1.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const bin = process.env.PARVIX_UI_BIN;
const chromiumPath = process.env.PARVIX_CHROMIUM || "/usr/bin/chromium";

// Starts the program with its own HOME and token file; resolves once it prints its address.
async function startProgram(home) {
  const tokenFile = join(home, "ipc-token");
  const env = { ...process.env, HOME: home, PARVIX_IPC_TOKEN_FILE: tokenFile };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(bin, ["--ipc-http"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const base = await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/^ipc-http: (http:\/\/127\.0\.0\.1:\d+\/)$/m);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`parvix-ui exited ${code}: ${err}`)));
  });
  return { child, base, token: readFileSync(tokenFile, "utf8").trim(), tokenFile };
}

// A plain request with full control over its headers.
function request(base, path, { method = "GET", headers = {}, body } = {}) {
  const url = new URL(path, base);
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: "127.0.0.1", port: url.port, path: url.pathname, method, headers, setHost: !("Host" in headers) },
      (res) => {
        let data = "";
        res.on("data", (d) => (data += d));
        res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
      },
    );
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

describe("parvix-ui --ipc-http", () => {
  let home;
  let program;
  let browser;
  let page;
  let foreign; // another origin on loopback, which must never be asked for anything
  let foreignHits = 0;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "parvix-e2e-"));
    program = await startProgram(home);
    foreign = http.createServer((req, res) => {
      foreignHits++;
      res.setHeader("Content-Type", "text/javascript");
      res.end("window.__foreignRan = true;");
    });
    foreign.listen(0, "127.0.0.1");
    await once(foreign, "listening");
    browser = await chromium.launch({
      executablePath: chromiumPath,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    page = await browser.newPage();
    await page.goto(`${program.base}?token=${program.token}#/emails`);
    await page.getByTestId("onboarding").waitFor();
  });

  after(async () => {
    await browser?.close();
    foreign?.close();
    if (program) {
      program.child.kill("SIGTERM");
      await once(program.child, "exit");
      assert.equal(existsSync(program.tokenFile), false, "the token file is removed at exit");
    }
    rmSync(home, { recursive: true, force: true });
  });

  // Calls a command the way the page's client does, from inside the page.
  const invoke = (name, args) =>
    page.evaluate(
      async ({ name, args }) => {
        const res = await fetch(`/ipc/${encodeURIComponent(name)}`, {
          method: "POST",
          headers: {
            Authorization: `Bearer ${sessionStorage.getItem("parvix-ipc-token")}`,
            "Content-Type": "application/json",
          },
          body: JSON.stringify(args ?? {}),
        });
        return { ok: res.ok, value: await res.json() };
      },
      { name, args },
    );

  it("loads the page, keeps the token out of the address and shows what the program answers", async () => {
    assert.equal(new URL(page.url()).search, "");
    // Not set up in this program (no onboarding or sign-in bodies yet): the gate opens onboarding.
    assert.equal(new URL(page.url()).hash, "#/onboarding");
    assert.equal(await page.getByRole("heading", { name: "Activate this device" }).count(), 1);
    await page.waitForFunction(() => !document.getElementById("app-splash"));
  });

  it("paints the splash in the stored or the system theme before the application runs", async () => {
    const cases = [
      { stored: "dark", scheme: "light", background: "rgb(17, 17, 19)", dark: true },
      { stored: null, scheme: "dark", background: "rgb(17, 17, 19)", dark: true },
      { stored: null, scheme: "light", background: "rgb(248, 250, 252)", dark: false },
      { stored: "light", scheme: "dark", background: "rgb(248, 250, 252)", dark: false },
      { stored: "auto", scheme: "dark", background: "rgb(17, 17, 19)", dark: true },
      { stored: "auto", scheme: "light", background: "rgb(248, 250, 252)", dark: false },
    ];
    for (const c of cases) {
      const context = await browser.newContext({ colorScheme: c.scheme });
      if (c.stored) await context.addInitScript((t) => localStorage.setItem("theme", t), c.stored);
      // Hold the application's script, so the page shows what it paints on its own.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await context.route("**/assets/*.js", async (route) => {
        await held;
        await route.continue();
      });
      const p = await context.newPage();
      await p.goto(`${program.base}?token=${program.token}`, { waitUntil: "commit" });
      await p.waitForSelector("#app-splash");
      const seen = await p.evaluate(() => ({
        background: getComputedStyle(document.getElementById("app-splash")).backgroundColor,
        dark: document.documentElement.classList.contains("dark"),
        title: document.querySelector(".app-splash__title").textContent,
      }));
      assert.deepEqual(seen, { background: c.background, dark: c.dark, title: "Jorv Parvix" }, JSON.stringify(c));
      release();
      await p.waitForFunction(() => !document.getElementById("app-splash"));
      await context.close();
    }
  });

  it("dispatches by exact name with the published error texts", async () => {
    const greet = await invoke("greet", { name: "x" });
    assert.equal(greet.ok, true);
    assert.match(greet.value, /x/);
    assert.deepEqual(await invoke("Greet"), { ok: false, value: "Command Greet not found" });
    assert.deepEqual(await invoke("greet "), { ok: false, value: "Command greet  not found" });
    assert.deepEqual(await invoke("greet", {}), {
      ok: false,
      value: "invalid args `name` for command `greet`: command greet missing required key name",
    });
    assert.deepEqual(await invoke("get_deal_snapshot", { project_id: 1 }), {
      ok: false,
      value: "Command get_deal_snapshot is not available in this build",
    });
  });

  it("checks built-in commands against the access list and the opener scope", async () => {
    assert.deepEqual(await invoke("plugin:window|hide", {}), {
      ok: false,
      value: "Command plugin:window|hide not allowed by ACL",
    });
    assert.deepEqual(await invoke("plugin:opener|open_url", { url: "file:///etc" }), {
      ok: false,
      value: "Not allowed to open url file:///etc",
    });
    assert.deepEqual(await invoke("plugin:app|version", {}), { ok: true, value: "0.3.111" });
  });

  it("serves the page for unknown paths and scripts with their type", async () => {
    const res = await request(program.base, "/no/such/path");
    assert.equal(res.status, 200);
    assert.match(res.headers["content-type"], /^text\/html/);
    assert.match(res.body, /<div id="root">/);
    const script = res.body.match(/src="\.\/(assets\/[^"]+\.js)"/)[1];
    const js = await request(program.base, `/${script}`);
    assert.equal(js.status, 200);
    assert.match(js.headers["content-type"], /^text\/javascript/);
    assert.match(res.headers["content-security-policy"], /script-src 'self' 'sha256-/);
  });

  it("runs no injected remote or inline script", async () => {
    const foreignUrl = `http://127.0.0.1:${foreign.address().port}/evil.js`;
    const result = await page.evaluate(async (src) => {
      const violations = [];
      // Both refusals are reported; the remote one also fails its load.
      const reported = new Promise((resolve) =>
        document.addEventListener("securitypolicyviolation", (e) => {
          violations.push(e.violatedDirective);
          if (violations.length === 2) resolve();
        }),
      );
      const remote = document.createElement("script");
      remote.src = src;
      const failed = new Promise((resolve) => (remote.onerror = resolve));
      const inline = document.createElement("script");
      inline.textContent = "window.__inlineRan = true;";
      document.body.append(remote, inline);
      await Promise.all([reported, failed]);
      return { remote: window.__foreignRan === true, inline: window.__inlineRan === true, violations };
    }, foreignUrl);
    assert.equal(result.remote, false);
    assert.equal(result.inline, false);
    assert.ok(result.violations.length >= 2, JSON.stringify(result.violations));
    assert.equal(foreignHits, 0);
  });

  it("refuses calls without the token, from a foreign Host and from a foreign Origin", async () => {
    const body = JSON.stringify({ name: "x" });
    const json = { "Content-Type": "application/json" };
    assert.equal((await request(program.base, "/ipc/greet", { method: "POST", headers: json, body })).status, 401);
    const bearer = { ...json, Authorization: `Bearer ${program.token}` };
    const wrongToken = { ...json, Authorization: `Bearer ${"0".repeat(64)}` };
    assert.equal((await request(program.base, "/ipc/greet", { method: "POST", headers: wrongToken, body })).status, 401);
    assert.equal((await request(program.base, "/events", {})).status, 401);
    const port = new URL(program.base).port;
    for (const host of ["example.com", `evil.test:${port}`, "127.0.0.1"]) {
      const res = await request(program.base, "/ipc/greet", { method: "POST", headers: { ...bearer, Host: host }, body });
      assert.equal(res.status, 403, host);
    }
    const fromElsewhere = { ...bearer, Origin: "http://127.0.0.1:1" };
    assert.equal((await request(program.base, "/ipc/greet", { method: "POST", headers: fromElsewhere, body })).status, 403);
    assert.equal((await request(program.base, "/ipc/greet", { method: "POST", headers: bearer, body })).status, 200);
  });

  it("streams every emitted event to each loopback client", async () => {
    const controller = new AbortController();
    const res = await fetch(new URL("/events", program.base), {
      headers: { Authorization: `Bearer ${program.token}` },
      signal: controller.signal,
    });
    assert.equal(res.status, 200);
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let text = "";
    // The stream opens with a comment once the client is subscribed.
    while (!text.includes(": connected")) text += decoder.decode((await reader.read()).value, { stream: true });
    assert.equal((await invoke("plugin:event|emit", { event: "parvix:test", payload: { n: 7 } })).ok, true);
    while (!text.includes("event: parvix:test")) text += decoder.decode((await reader.read()).value, { stream: true });
    while (!/event: parvix:test\ndata: .*\n\n/.test(text)) text += decoder.decode((await reader.read()).value, { stream: true });
    assert.match(text, /event: parvix:test\ndata: \{"n":7\}\n\n/);
    controller.abort();
  });
});
