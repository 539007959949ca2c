import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { renderApp, signedIn } from "../test/renderApp";
import { buildSettingsGroups, filterSettingsGroupsForSeller } from "./SettingsExplorer";

const onboarded = (extra: Record<string, unknown> = {}) => ({ onboarding_complete: true, business_type: "sales", app_layout: "full", ...extra });
const nav = () => within(screen.getByRole("navigation", { name: "Settings" }));

describe("settings explorer", () => {
  it("opens the collapsed group of the page shown, and closes it again on leaving", async () => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn() }, "#/settings/services/migrations");
    const item = await screen.findByRole("link", { name: "Database Migrations" });
    expect(item.getAttribute("aria-current")).toBe("page");
    const toggle = nav().getByRole("button", { name: /Diagnostics/ });
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    fireEvent.click(nav().getByRole("link", { name: "AI" }));
    await waitFor(() => expect(window.location.hash).toBe("#/settings/configuration/ai"));
    await waitFor(() => expect(nav().queryByRole("link", { name: "Database Migrations" })).toBeNull());
    fireEvent.click(nav().getByRole("button", { name: /Diagnostics/ }));
    expect(nav().getByRole("link", { name: "Database Migrations" })).toBeTruthy();
  });

  it("names the identification page after the business type", async () => {
    renderApp({ get_onboarding_settings: onboarded({ business_type: "legal" }), get_activation_status: signedIn() }, "#/settings/services/project-identify");
    const item = await screen.findByRole("link", { name: "Matter Identify" });
    expect(item.getAttribute("aria-current")).toBe("page");
  });

  it("keeps a company's detail page under Companies", async () => {
    renderApp({ get_onboarding_settings: onboarded(), get_activation_status: signedIn() }, "#/company/7");
    const item = await screen.findByRole("link", { name: "Companies" });
    await waitFor(() => expect(item.getAttribute("aria-current")).toBe("page"));
    expect(window.location.hash).toBe("#/settings/crm-data/companies/7");
  });

  it("trims the tree for the seller layout", () => {
    const seller = filterSettingsGroupsForSeller(buildSettingsGroups("Deal Identify"), true);
    expect(seller.map((g) => [g.label, g.items.map((i) => i.label)])).toEqual([
      ["Account", ["General"]],
      ["AI", ["AI", "AI Usage"]],
      ["Connections", ["Email Sync", "Connectors"]],
      ["Data", ["Transcripts"]],
    ]);
    expect(filterSettingsGroupsForSeller(buildSettingsGroups("x"), false).flatMap((g) => g.items)).toHaveLength(22);
  });
});
