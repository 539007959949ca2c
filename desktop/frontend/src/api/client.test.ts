import { beforeEach, describe, expect, it } from "vitest";
import { useFakeBackend } from "../ipc";
import { identifyUser, initAnalytics, resetAnalytics, trackEvent } from "./analytics";
import { connectorApi } from "./connectorApi";
import { daemonClient } from "./daemonClient";
import { FakeBackend } from "./fakeBackend";

let fake: FakeBackend;
beforeEach(() => {
  localStorage.clear();
  fake = useFakeBackend(new FakeBackend());
});

describe("daemonClient arguments", () => {
  it.each([
    ["listPeople with an empty search", () => daemonClient.listPeople(""), "list_people", { search: null, limit: 100, offset: 0, companyId: null }],
    ["listProjectNotes", () => daemonClient.listProjectNotes(4), "list_local_notes", { search: null, projectId: 4, limit: 200, offset: 0 }],
    ["getCompanyDetails with a text id", () => daemonClient.getCompanyDetails("7"), "get_company_details", { id: 7 }],
    ["listCommitments", () => daemonClient.listCommitments(undefined, 2), "list_commitments", { personId: null, projectId: 2, statusFilter: null, limit: 100, offset: 0 }],
    ["createLocalNote", () => daemonClient.createLocalNote("T", "B"), "create_local_note", { request: { title: "T", body: "B", project_id: null } }],
    ["listCalendarConnectorStatus", () => connectorApi.listCalendarConnectorStatus(24), "list_calendar_connector_status", { staleAfterHours: 24 }],
    ["runConnectorSyncNow", () => connectorApi.runConnectorSyncNow("gong"), "run_connector_sync_now", { connectorId: "gong", forceFullSync: false }],
    ["getInsightCount", () => daemonClient.getInsightCount(), "get_insight_count", {}],
  ])("%s", async (_label, call, command, args) => {
    fake.on(command as string, null);
    await call();
    expect(fake.calls).toEqual([{ name: command, args }]);
  });

  it("updateProject with an unknown id fails before any write", async () => {
    fake.on("list_projects", [{ id: 1, name: "A" }]).on("update_project", null);
    await expect(daemonClient.updateProject(9, { name: "B" })).rejects.toThrow("Project 9 not found");
    expect(fake.callsOf("update_project")).toEqual([]);
    await daemonClient.updateProject(1, { name: "B" });
    expect(fake.callsOf("update_project")).toEqual([{ project: { id: 1, name: "B" } }]);
  });

  it("passes a command's failure on unchanged", async () => {
    await expect(daemonClient.listTasks()).rejects.toBe("Command list_tasks is not available in this build");
  });
});

describe("settings conversions", () => {
  it("reads the stored record in the views' terms", async () => {
    fake.on("get_onboarding_settings", { ai_preference: "LOCAL_FIRST_CLOUD", email_source: "classic_outlook", onboarding_complete: 1 });
    localStorage.setItem("theme", "auto");
    expect(await daemonClient.getSettings()).toMatchObject({
      aiMode: "local_first",
      emailSource: "local",
      theme: "system",
      onboardingComplete: true,
      gating_mode: "rules",
      sent_allowlist_scope_days: 90,
      sent_allowlist_include_subdomains: true,
    });
  });

  it("a theme-only patch stores auto and saves the record unchanged", async () => {
    const record = { ai_preference: "cloud_only", business_type: "legal" };
    fake.on("get_onboarding_settings", record).on("update_onboarding_settings", null);
    const out = await daemonClient.updateSettings({ theme: "system" });
    expect(localStorage.getItem("theme")).toBe("auto");
    expect(fake.callsOf("update_onboarding_settings")).toEqual([{ settings: record }]);
    expect(out.aiMode).toBe("cloud");
  });

  it("maps the patch's words to the stored ones", async () => {
    fake.on("get_onboarding_settings", null).on("update_onboarding_settings", null);
    await daemonClient.updateSettings({ aiMode: "local_first", emailSource: "local", gating_mode: "", onboardingComplete: true });
    expect(fake.callsOf("update_onboarding_settings")[0]).toEqual({
      settings: { ai_preference: "local_first_cloud", email_source: "classic_outlook", onboarding_complete: true },
    });
  });
});

describe("product analytics", () => {
  beforeEach(() => resetAnalytics());

  it("does nothing without a configured host and key, and drops events sent before it starts", () => {
    const sent: unknown[] = [];
    trackEvent("early", { a: 1 });
    expect(initAnalytics({ config: null, send: (_u, b) => sent.push(b) })).toBe(false);
    trackEvent("ai_mode_badge_clicked", { mode: "local_only" });
    expect(sent).toEqual([]);
  });

  it("never sends an e-mail address", () => {
    const sent: { event: string; properties: Record<string, unknown> }[] = [];
    initAnalytics({ config: { host: "https://a.example", key: "k" }, send: (_u, b) => sent.push(b as never) });
    identifyUser("u1", { email: "ann@acme.com", tenant_id: "t1" });
    trackEvent("x", { who: "Ann <ann@acme.com>", user_email: "x", list: ["b@c.io", "ok"], n: 2 });
    expect(JSON.stringify(sent)).not.toMatch(/@/);
    expect(sent.map((s) => s.event)).toEqual(["$pageview", "$identify", "x"]);
    expect(sent[2].properties).toMatchObject({ app_name: "parvix-app", app_type: "desktop", list: ["ok"], n: 2 });
  });
});
