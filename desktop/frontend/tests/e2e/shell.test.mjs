// The front end's shell in a real browser window under Xvfb, against the real
// `parvix-ui --ipc-http`. Commands whose bodies the program does not have yet
// are answered on the page's own loopback road, one scenario at a time; every
// other command reaches the program.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchChromium, startProgram, startXvfb, stopProgram } from "./program.mjs";

const onboarded = (extra = {}) => ({ onboarding_complete: true, business_type: "sales", app_layout: "full", ...extra });
const signedIn = (role = "member") => ({ authenticated: true, user_id: "u1", user_email: "ann@acme.com", tenant_id: "t1", tenant_role: role });

describe("front-end shell in chromium", () => {
  let home;
  let program;
  let xvfb;
  let browser;

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "parvix-shell-e2e-"));
    program = await startProgram(home);
    xvfb = await startXvfb();
    browser = await launchChromium({ headless: false, env: { ...process.env, DISPLAY: xvfb.display } });
  });

  after(async () => {
    await browser?.close();
    xvfb?.stop();
    await stopProgram(program);
    rmSync(home, { recursive: true, force: true });
  });

  // A fresh window whose named commands answer as given; `storage` is put in
  // local storage before the page runs.
  async function open(hash, { answers = {}, storage = {}, colorScheme = "light", watch } = {}) {
    const context = await browser.newContext({ colorScheme, viewport: { width: 1440, height: 900 } });
    await context.addInitScript((entries) => {
      for (const [k, v] of entries) localStorage.setItem(k, v);
    }, Object.entries(storage));
    const names = Object.keys(answers);
    if (names.length) {
      await context.route(new RegExp(`/ipc/(${names.join("|")})$`), (route) => {
        const name = new URL(route.request().url()).pathname.slice(5);
        return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answers[name]) });
      });
    }
    const page = await context.newPage();
    // The answer of one command the program gives itself, seen from the page.
    const watched = watch ? page.waitForResponse((r) => new URL(r.url()).pathname === `/ipc/${watch}`) : undefined;
    await page.goto(`${program.base}?token=${program.token}${hash}`);
    return { page, context, watched };
  }

  const hashOf = (page) => page.evaluate(() => window.location.hash);
  const waitHash = (page, hash) => page.waitForFunction((h) => window.location.hash === h, hash);
  // Waits for the tabs to settle on the expected labels (the business type
  // and the role arrive after the first draw); fails with the last seen ones.
  async function expectTabs(page, labels) {
    const read = () => page.evaluate(() => [...document.querySelectorAll("nav[aria-label=Main] a")].map((a) => a.textContent));
    await page
      .waitForFunction((want) => JSON.stringify([...document.querySelectorAll("nav[aria-label=Main] a")].map((a) => a.textContent)) === want, JSON.stringify(labels), { timeout: 10_000 })
      .catch(() => undefined);
    assert.deepEqual(await read(), labels);
  }

  it("sends a user who is not set up from the inbox to onboarding", async () => {
    const { page, context } = await open("#/emails");
    await waitHash(page, "#/onboarding");
    assert.equal(await page.getByTestId("onboarding").getAttribute("data-activation-only"), "false");
    await context.close();
  });

  it("shows only the activation form when onboarded but signed out", async () => {
    const { page, context } = await open("#/emails", { answers: { get_onboarding_settings: onboarded(), get_activation_status: { authenticated: false } } });
    await waitHash(page, "#/onboarding");
    assert.equal(await page.getByTestId("onboarding").getAttribute("data-activation-only"), "true");
    assert.equal(await page.getByRole("navigation", { name: "Main" }).count(), 0);
    await context.close();
  });

  it("carries an old company link to the company's settings page", async () => {
    const { page, context } = await open("#/company/7", { answers: { get_onboarding_settings: onboarded(), get_activation_status: signedIn() } });
    await waitHash(page, "#/settings/crm-data/companies/7");
    await page.getByRole("link", { name: "Companies" }).waitFor();
    await context.close();
  });

  it("lays out the seller tabs, and Forecast for an administrator", async () => {
    const seller = await open("#/emails", {
      answers: { get_onboarding_settings: onboarded({ business_type: "legal" }), get_activation_status: signedIn() },
      storage: { seller_mode_override: "TRUE" },
    });
    await expectTabs(seller.page, ["Today", "Matters", "Inbox", "Settings"]);
    await seller.context.close();

    const admin = await open("#/emails", {
      answers: { get_onboarding_settings: onboarded(), get_activation_status: signedIn("admin") },
      storage: { seller_mode_override: "on" },
    });
    await expectTabs(admin.page, ["Today", "Deals", "Forecast", "Inbox", "Settings"]);
    await admin.context.close();
  });

  it("shows the header's counts, the critical banner and the inbox from the opened database; takes the screenshot", async () => {
    const check = (id) => ({ id, label: id, status: "error", severity: "critical", message: "down", fix_route: "/settings" });
    const { page, context, watched } = await open("#/emails", {
      answers: {
        get_onboarding_settings: onboarded(),
        get_activation_status: signedIn(),
        get_insight_count: 12,
        system_health_run_all: { generated_at: Math.floor(Date.now() / 1000), checks: [check("Mail sync"), check("Database")] },
      },
      colorScheme: "dark",
      watch: "list_emails_with_count",
    });
    await page.getByRole("button", { name: "12 pending AI insights" }).waitFor();
    assert.match(await page.getByTestId("insights-badge").textContent(), /9\+/);
    assert.match(await page.getByTestId("critical-banner").textContent(), /2 critical systems are unavailable/);
    // The inbox's first page comes from the database the program opened at start-up: empty, and no error shown.
    const inbox = await watched;
    assert.equal(inbox.status(), 200);
    assert.deepEqual(await inbox.json(), { rows: [], total: 0 });
    assert.equal(await page.getByText(/list_emails_with_count/).count(), 0);
    assert.equal(await page.getByTestId("view").getAttribute("data-view"), "Inbox");
    assert.equal(await hashOf(page), "#/emails");

    const dir = process.env.PARVIX_E2E_ARTIFACTS || join(tmpdir(), "parvix-e2e-artifacts");
    mkdirSync(dir, { recursive: true });
    const png = await page.screenshot({ fullPage: false });
    writeFileSync(join(dir, "first-window.png"), png);
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.equal(png.readUInt32BE(16), 1440);
    assert.equal(png.readUInt32BE(20), 900);
    await context.close();
  });

  it("resolves the colour tokens from the stored scheme and the system's", async () => {
    const canvas = (page) => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--app-canvas").trim());
    const auto = await open("#/onboarding", { storage: { theme: "auto" }, colorScheme: "dark" });
    await auto.page.getByTestId("onboarding").waitFor();
    assert.equal(await canvas(auto.page), "#111113");
    await auto.page.emulateMedia({ colorScheme: "light" });
    await auto.page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue("--app-canvas").trim() === "#f8fafc");
    await auto.context.close();

    const light = await open("#/onboarding", { storage: { theme: "light" }, colorScheme: "dark" });
    await light.page.getByTestId("onboarding").waitFor();
    assert.equal(await canvas(light.page), "#f8fafc");
    assert.equal(await light.page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(248, 250, 252)");
    await light.context.close();
  });
});
