// Which layout the window shows: the seller layout or the full one.
import { readStorage } from "../storage";

export type Layout = "seller" | "full";

export function sellerOverride(): Layout | null {
  const v = (readStorage("seller_mode_override") ?? "").trim().toLowerCase();
  if (v === "on" || v === "1" || v === "true") return "seller";
  if (v === "off" || v === "0" || v === "false") return "full";
  return null;
}

const asLayout = (v: unknown): Layout | null => {
  const s = typeof v === "string" ? v.trim().toLowerCase() : "";
  return s === "seller" || s === "full" ? s : null;
};

export interface LayoutInputs {
  profile: "email_filing" | "full" | null; // null until the feature profile is known
  settings: Record<string, unknown> | null | undefined; // undefined until loaded
}

// The decision from the onboarding settings alone, or null when they say nothing.
export function layoutFromSettings(settings: Record<string, unknown> | null): Layout {
  const s = settings ?? {};
  const explicit = asLayout(s.app_layout);
  if (explicit) return explicit;
  if (typeof s.sales_edition === "boolean") return s.sales_edition ? "seller" : "full";
  const bt = typeof s.business_type === "string" ? s.business_type.trim().toLowerCase() : "";
  return bt === "" || bt === "sales" ? "seller" : "full";
}

export function decideSellerMode({ profile, settings }: LayoutInputs): boolean {
  const override = sellerOverride();
  if (override) return override === "seller";
  if (profile === "email_filing") return true;
  if (settings !== undefined) return layoutFromSettings(settings) === "seller";
  const last = asLayout(readStorage("app_layout_last_known"));
  if (last) return last === "seller";
  if (profile) return false;
  return readStorage("feature_profile_last_known") === "email_filing";
}

export function normaliseProfile(v: unknown): "email_filing" | "full" {
  return typeof v === "string" && v.trim().toLowerCase() === "email_filing" ? "email_filing" : "full";
}
