import { MantineProvider } from "@mantine/core";
import { render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderApp, signedIn } from "../test/renderApp";
import { ErrorBoundary } from "./ErrorBoundary";
import { decideSellerMode } from "./layoutDecision";
import { buildNavItems } from "./navItems";

const onboarded = (extra: Record<string, unknown> = {}) => ({ onboarding_complete: true, business_type: "sales", app_layout: "full", ...extra });
const waitHash = (hash: string) => waitFor(() => expect(window.location.hash).toBe(hash));
const tabs = async () => {
  const nav = await screen.findByRole("navigation", { name: "Main" });
  await waitFor(() => expect(within(nav).queryAllByRole("link").length).toBeGreaterThan(0));
  return within(nav);
};

describe("gate", () => {
  it("sends a signed-out, not onboarded user to the full onboarding", async () => {
    renderApp({ get_activation_status: { authenticated: false } });
    await waitHash("#/onboarding");
    expect((await screen.findByTestId("onboarding")).dataset.activationOnly).toBe("false");
  });

  it("shows only the activation form when onboarded but signed out (activation unavailable counts as signed out)", async () => {
    renderApp({ get_onboarding_settings: onboarded() });
    await waitHash("#/onboarding");
    expect((await screen.findByTestId("onboarding")).dataset.activationOnly).toBe("true");
    expect(screen.getByText("Activate this device")).toBeTruthy();
    expect(screen.queryByRole("navigation", { name: "Main" })).toBeNull();
  });

  it("treats an authenticated value other than true as signed out", async () => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: { authenticated: "true" } });
    await waitHash("#/onboarding");
  });

  it("lets a signed-in user through and sends /onboarding on to the landing path", async () => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn() }, "#/onboarding");
    await waitHash("#/emails");
    expect((await screen.findByTestId("view")).dataset.view).toBe("Inbox");
  });
});

describe("routes", () => {
  it.each([
    ["#/company/7", "#/settings/crm-data/companies/7"],
    ["#/settings", "#/settings/configuration/general"],
    ["#/tasks", "#/settings/workspace/tasks"],
    ["#/email/42", "#/emails/42"],
    ["#/services/ai-usage", "#/settings/services/ai-usage"],
    ["#/settings/workspace/insights", "#/pulse"],
    ["#/", "#/projects"],
  ])("%s ends at %s", async (from, to) => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn() }, from);
    await waitHash(to);
  });

  it("goes home to the pulse page in the seller layout", async () => {
    renderApp({ get_onboarding_settings: onboarded({ app_layout: "seller" }), get_activation_status: signedIn() }, "#/");
    await waitHash("#/pulse");
  });
});

describe("navigation tabs", () => {
  it("seller_mode_override TRUE gives Today, the deals tab, Inbox and Settings", async () => {
    localStorage.setItem("seller_mode_override", "TRUE");
    renderApp({ get_onboarding_settings: onboarded({ business_type: "legal" }), get_activation_status: signedIn() });
    const nav = await tabs();
    await waitFor(() => expect(nav.getAllByRole("link").map((a) => a.textContent)).toEqual(["Today", "Matters", "Inbox", "Settings"]));
  });

  it("an administrator of a sales workspace also sees Forecast after Deals", async () => {
    localStorage.setItem("seller_mode_override", "on");
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn(" Admin ") });
    const nav = await tabs();
    await waitFor(() => expect(nav.getAllByRole("link").map((a) => a.textContent)).toEqual(["Today", "Deals", "Forecast", "Inbox", "Settings"]));
    expect(nav.getByText("Inbox").getAttribute("aria-current")).toBe("page");
  });

  it.each([
    [{ seller: false, admin: false, forecast: true }, ["/projects", "/forecast", "/emails", "/crm", "/settings"]],
    [{ seller: false, admin: false, forecast: false }, ["/projects", "/emails", "/crm", "/settings"]],
    [{ seller: true, admin: true, forecast: false }, ["/pulse", "/deals", "/emails", "/settings"]],
  ])("builds the tabs for %o", (opts, paths) => {
    expect(buildNavItems({ ...opts, projectLabelPlural: "Deals" }).map((i) => i.path)).toEqual(paths);
  });

  it("keeps Forecast in a legal workspace that has an opportunity project", async () => {
    renderApp({
      get_onboarding_settings: onboarded({ business_type: "legal" }),
      get_activation_status: signedIn(),
      list_projects: [{ id: 1, project_type: " Opportunity " }],
    });
    const nav = await tabs();
    await waitFor(() => expect(nav.getAllByRole("link").map((a) => a.textContent)).toEqual(["Matters", "Forecast", "Inbox", "My CRM", "Settings"]));
  });
});

describe("layout decision", () => {
  it.each([
    ["override off beats the e-mail filing profile", { seller_mode_override: "off" }, "email_filing", {}, false],
    ["an unknown override word is ignored", { seller_mode_override: "yes" }, "full", { app_layout: "seller" }, true],
    ["explicit app layout", {}, "full", { app_layout: " FULL ", business_type: "sales" }, false],
    ["sales edition flag", {}, "full", { sales_edition: true, business_type: "legal" }, true],
    ["empty business type means seller", {}, "full", { business_type: "" }, true],
    ["last known layout before settings load", { app_layout_last_known: "seller" }, "full", undefined, true],
    ["known profile without settings means full", {}, "full", undefined, false],
    ["last known e-mail filing profile", { feature_profile_last_known: "email_filing" }, null, undefined, true],
  ] as const)("%s", (_l, storage, profile, settings, seller) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    expect(decideSellerMode({ profile, settings: settings as Record<string, unknown> | undefined })).toBe(seller);
  });
});

describe("header widgets", () => {
  it("shows 9+ for twelve pending insights", async () => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn(), get_insight_count: 12 });
    expect(await screen.findByRole("button", { name: "12 pending AI insights" })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("insights-badge").textContent).toContain("9+"));
  });

  it("names two critical outages in one banner", async () => {
    const check = (id: string) => ({ id, label: id, status: "error", severity: "critical", message: "down", fix_route: "/settings" });
    renderApp({
      get_onboarding_settings: onboarded(),
      get_activation_status: signedIn(),
      system_health_run_all: { generated_at: Math.floor(Date.now() / 1000), checks: [check("Mail"), check("Store")] },
    });
    expect((await screen.findByTestId("critical-banner")).textContent).toContain("2 critical systems are unavailable");
    expect(screen.getByRole("button", { name: "System status: 2 issues" })).toBeTruthy();
  });

  it("reports a view's failed load as a notification, never a blank page", async () => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn() });
    expect((await screen.findByTestId("view")).dataset.view).toBe("Inbox");
    expect(await screen.findByText("Command list_emails_with_count is not available in this build")).toBeTruthy();
    expect(await screen.findByText("AI not configured")).toBeTruthy();
  });

  it("opens the project of a deal link and warns about a missing one", async () => {
    const { fake } = renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn(), deal_link_take_pending: null });
    await screen.findByRole("navigation", { name: "Main" });
    fake.emit("deal-deep-link", { project_id: 5 });
    await waitHash("#/projects/5");
    fake.emit("deal-deep-link-missing");
    expect(await screen.findByText("That deal isn't on this computer")).toBeTruthy();
  });
});

describe("error boundary", () => {
  it("replaces the window with the reload card and logs the error", () => {
    const Broken = () => {
      throw new Error("bad row");
    };
    const logged: unknown[] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => logged.push(args[0]);
    try {
      render(
        <MantineProvider>
          <ErrorBoundary>
            <Broken />
          </ErrorBoundary>
        </MantineProvider>,
      );
    } finally {
      console.error = original;
    }
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("bad row")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload App" })).toBeTruthy();
    expect(logged).toContain("ErrorBoundary caught an error:");
  });
});

describe("second window", () => {
  it("leaves pending deal links and the in-app tag prompt to the main window", async () => {
    sessionStorage.setItem("parvix-window-label", "tag-prompt");
    try {
      const { fake } = renderApp(
        {
          get_onboarding_settings: onboarded(),
          get_activation_status: signedIn(),
          deal_link_take_pending: { project_id: 4 },
          get_pending_tag_prompt: null,
        },
        "#/tag-prompt",
      );
      expect((await screen.findByTestId("view")).dataset.view).toBe("Tag Prompt");
      await waitFor(() => expect(fake.callsOf("get_activation_status").length).toBeGreaterThan(0));
      expect(fake.callsOf("deal_link_take_pending")).toEqual([]);
      expect(fake.callsOf("get_pending_tag_prompt")).toEqual([]);
      expect(fake.callsOf("plugin:window|set_title")).toEqual([]);
      expect(window.location.hash).toBe("#/tag-prompt");
    } finally {
      sessionStorage.clear();
    }
  });
});
