import { MantineProvider } from "@mantine/core";
import { Notifications } from "@mantine/notifications";
import { MemoryRouter } from "react-router-dom";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeBackend } from "../api/fakeBackend";
import { useFakeBackend } from "../ipc";
import { dispatchWindowEvent } from "../shell/events";
import { toPlainText } from "../text";
import { aiBadgeState } from "./aiProviders";
import { ConnectorSyncPill } from "./ConnectorSyncPill";
import { ageText, criticalBanner } from "./health";
import { SystemHealthProvider } from "./SystemHealthProvider";
import { TagPromptOverlay } from "./TagPromptOverlay";

afterEach(() => vi.useRealTimers());

const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

describe("AI badge", () => {
  it.each([
    [null, "AI not configured", "Click to configure an AI provider."],
    [{ config: { routing_mode: "local_only", provider: "ollama" } }, "Local · Ollama", "AI runs entirely on this device. No data leaves your machine. Click to change."],
    [{ config: { routing_mode: "cloud_only", cloud_provider: { provider: "anthropic" } } }, "Cloud · Claude", "AI calls go to Claude. Click to change."],
    [{ config: { routing_mode: "cloud_only" } }, "Cloud", "AI calls go to a cloud provider. Click to change."],
    [
      { config: { local_provider: { provider: "llama_cpp" } } },
      "Balanced",
      "Routes by task: cloud (—) for chat and configured bulk work, local (llama.cpp) for previews and fallback. Click to change.",
    ],
  ])("%j", (result, label, tooltip) => {
    expect(aiBadgeState(result as never)).toMatchObject({ label, tooltip });
  });
});

describe("health texts", () => {
  it("names one critical outage by its label and ignores warnings", () => {
    const report = {
      generated_at: 0,
      checks: [
        { id: "a", label: "Mail sync", status: "error", severity: "critical", message: "Token expired", fix_route: "/settings/services/daemon" },
        { id: "b", label: "Store", status: "warn", severity: "critical", message: "slow" },
      ],
    } as const;
    expect(criticalBanner(report as never)).toEqual({ title: "Mail sync is unavailable", text: "Token expired", fixRoute: "/settings/services/daemon" });
    expect([ageText(59), ageText(60), ageText(3599), ageText(3600)]).toEqual(["59s ago", "1m ago", "59m ago", "1h ago"]);
  });
});

describe("system health provider", () => {
  it("reruns at start for a recent stored report with a warning, and once 1.5 s after a burst of activation changes", async () => {
    vi.useFakeTimers();
    localStorage.setItem(
      "systemHealth.lastReport.v1",
      JSON.stringify({ generated_at: Math.floor(Date.now() / 1000), checks: [{ id: "m", label: "M", status: "warn", severity: "degraded", message: "" }] }),
    );
    const fake = useFakeBackend(new FakeBackend({ system_health_run_all: { generated_at: Math.floor(Date.now() / 1000), checks: [] } }));
    render(<SystemHealthProvider>x</SystemHealthProvider>);
    await flush();
    expect(fake.callsOf("system_health_run_all")).toHaveLength(1);
    act(() => dispatchWindowEvent("activation-changed"));
    await act(async () => vi.advanceTimersByTime(1000));
    act(() => dispatchWindowEvent("activation-changed"));
    await act(async () => vi.advanceTimersByTime(1499));
    expect(fake.callsOf("system_health_run_all")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await flush();
    expect(fake.callsOf("system_health_run_all")).toHaveLength(2);
  });
});

describe("tag prompt overlay", () => {
  const prompt = {
    email_id: 9,
    sender: "Ann <ann@acme.com>",
    subject: "<b>Renewal</b> terms",
    snippet: '<img src=x onerror="window.__pwned=1">Please see the <i>draft</i>',
    choices: [
      { project_id: 1, display_name: "Acme", project_code: "AC-1" },
      { project_id: 2, display_name: "Globex", project_code: null },
    ],
  };

  it("shows markup as text, ignores a third key and submits a picked choice", async () => {
    const fake = useFakeBackend(
      new FakeBackend({ get_pending_tag_prompt: prompt, get_tag_prompt_status: { remaining_today: 3, daily_cap: 5 }, submit_tag_prompt_response: null }),
    );
    const { container } = render(
      <MantineProvider>
        <TagPromptOverlay />
      </MantineProvider>,
    );
    expect(await screen.findByText("Renewal terms")).toBeTruthy();
    expect(screen.getByText("Please see the draft")).toBeTruthy();
    expect(screen.getByText("3/5 today")).toBeTruthy();
    expect(container.querySelector("img, b, i")).toBeNull();
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
    fireEvent.keyDown(window, { key: "3" });
    await flush();
    expect(fake.callsOf("submit_tag_prompt_response")).toEqual([]);
    fireEvent.keyDown(window, { key: "2" });
    await flush();
    expect(fake.callsOf("submit_tag_prompt_response")).toEqual([{ emailId: 9, selectedProjectId: 2 }]);
    expect(container.querySelector(".tag-prompt-overlay")).toBeNull();
  });

  it("dismisses on Escape with the keyboard reason", async () => {
    const fake = useFakeBackend(
      new FakeBackend({ get_pending_tag_prompt: prompt, get_tag_prompt_status: { remaining_today: 3, daily_cap: 5 }, dismiss_tag_prompt: null }),
    );
    render(<TagPromptOverlay />);
    await screen.findByText("Tag this email?");
    fireEvent.keyDown(window, { key: "Escape" });
    await flush();
    expect(fake.callsOf("dismiss_tag_prompt")).toEqual([{ emailId: 9, reason: "keyboard" }]);
  });
});

describe("plain text", () => {
  it.each([
    ["plain", "plain"],
    ["a < b & c", "a < b & c"],
    ["<p>Hi&nbsp;<script>alert(1)</script>there</p>", "Hi there"],
    [null, ""],
  ])("%j", (input, out) => {
    expect(toPlainText(input)).toBe(out);
  });
});

describe("connector sync pill", () => {
  it("reports a sync that ends with the error it already had as complete, and a new error as failed", async () => {
    vi.useFakeTimers();
    const statuses = [
      { is_syncing: true, last_error: "old", progress: { records_processed: 40 } },
      { is_syncing: false, last_error: "old", progress: null },
      { is_syncing: true, last_error: "old", progress: null },
      { is_syncing: false, last_error: "token expired", progress: null },
    ];
    const fake = useFakeBackend(
      new FakeBackend({
        list_connectors: [
          { connector_id: "gong", display_name: "Gong", is_connected: true, is_enabled: true },
          { connector_id: "fathom", display_name: "Fathom", is_connected: true, is_enabled: false },
        ],
        get_connector_sync_status: () => statuses.shift(),
      }),
    );
    render(
      <MantineProvider>
        <MemoryRouter>
          <Notifications />
          <ConnectorSyncPill />
        </MemoryRouter>
      </MantineProvider>,
    );
    await flush();
    expect(screen.getByText("Syncing Gong · 40")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(10_000));
    await flush();
    expect(screen.getByText("Gong · 40 records")).toBeTruthy();
    expect(screen.getByText("Sync complete")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(10_000));
    await flush();
    await act(async () => vi.advanceTimersByTime(10_000));
    await flush();
    expect(screen.getByText("Gong sync failed. Click the sync status in settings for details.")).toBeTruthy();
    expect(fake.callsOf("get_connector_sync_status")).toEqual([{ connectorId: "gong" }, { connectorId: "gong" }, { connectorId: "gong" }, { connectorId: "gong" }]);
  });
});
