// The onboarding settings record as the views see it, and back.
import { readStorage, writeStorage } from "../storage";

export type SettingsRecord = Record<string, unknown>;

export type AiMode = "local" | "cloud" | "local_first";
export type ThemeChoice = "light" | "dark" | "system";
export type EmailSource = "office365" | "gmail" | "local" | null;

export interface AppSettings {
  aiMode: AiMode;
  theme: ThemeChoice;
  emailSource: EmailSource;
  aiProvider: string | null;
  notificationsEnabled: boolean;
  quietHoursStart: string | null;
  quietHoursEnd: string | null;
  onboardingComplete: boolean;
  gating_mode: string;
  sent_allowlist_scope_days: number;
  sent_allowlist_refresh_policy: string;
  sent_allowlist_min_emails: number;
  sent_allowlist_include_subdomains: boolean;
  sent_allowlist_exempt_internal_domains: boolean;
}

export type SettingsPatch = Partial<Omit<AppSettings, "theme">> & { theme?: ThemeChoice | "auto" };

const lower = (v: unknown) => (typeof v === "string" ? v : v == null ? "" : String(v)).toLowerCase();
const orDefault = <T>(v: unknown, d: T): T => (v === undefined || v === null ? d : (v as T));

export function toAppSettings(record: SettingsRecord | null | undefined): AppSettings {
  const r = record ?? {};
  const pref = lower(r.ai_preference);
  const aiMode: AiMode = pref === "cloud_only" ? "cloud" : pref === "local_first_cloud" ? "local_first" : "local";
  const stored = readStorage("theme") ?? "auto";
  const theme: ThemeChoice = stored === "light" || stored === "dark" ? stored : "system";
  const source = lower(r.email_source);
  const emailSource: EmailSource =
    source === "office365" || source === "gmail" ? source : source === "classic_outlook" ? "local" : null;
  return {
    aiMode,
    theme,
    emailSource,
    aiProvider: (r.cloud_provider as string | undefined) ?? null,
    notificationsEnabled: true,
    quietHoursStart: null,
    quietHoursEnd: null,
    onboardingComplete: Boolean(r.onboarding_complete),
    gating_mode: orDefault(r.gating_mode, "rules"),
    sent_allowlist_scope_days: Number(orDefault(r.sent_allowlist_scope_days, 90)),
    sent_allowlist_refresh_policy: orDefault(r.sent_allowlist_refresh_policy, "incremental"),
    sent_allowlist_min_emails: Number(orDefault(r.sent_allowlist_min_emails, 1)),
    sent_allowlist_include_subdomains: orDefault(r.sent_allowlist_include_subdomains, true),
    sent_allowlist_exempt_internal_domains: orDefault(r.sent_allowlist_exempt_internal_domains, true),
  };
}

const ALLOWLIST_FIELDS = [
  "sent_allowlist_scope_days",
  "sent_allowlist_refresh_policy",
  "sent_allowlist_min_emails",
  "sent_allowlist_include_subdomains",
  "sent_allowlist_exempt_internal_domains",
] as const;

// Lays a patch over the stored record; the theme goes to local storage only.
export function mergeSettings(current: SettingsRecord | null | undefined, patch: SettingsPatch): SettingsRecord {
  const next: SettingsRecord = { ...(current ?? {}) };
  if ("aiMode" in patch && patch.aiMode !== undefined)
    next.ai_preference =
      patch.aiMode === "cloud" ? "cloud_only" : patch.aiMode === "local_first" ? "local_first_cloud" : "local_only";
  if ("emailSource" in patch && patch.emailSource !== undefined)
    next.email_source = patch.emailSource === "local" ? "classic_outlook" : patch.emailSource;
  if (patch.gating_mode) next.gating_mode = patch.gating_mode;
  for (const key of ALLOWLIST_FIELDS) if (patch[key] !== undefined) next[key] = patch[key];
  if (patch.onboardingComplete !== undefined) next.onboarding_complete = patch.onboardingComplete;
  if (patch.theme !== undefined) writeStorage("theme", patch.theme === "system" ? "auto" : patch.theme);
  return next;
}
