// The system health report and what the header makes of it.
export type CheckStatus = "ok" | "warn" | "error" | "disabled";
export type Severity = "info" | "degraded" | "critical";

export interface HealthCheck {
  id: string;
  label: string;
  status: CheckStatus;
  severity: Severity;
  message: string;
  fix_route?: string | null;
}

export interface HealthReport {
  checks: HealthCheck[];
  generated_at: number;
}

const RANK: Record<Severity, number> = { info: 0, degraded: 1, critical: 2 };

export const healthIssues = (r: HealthReport | null) => (r?.checks ?? []).filter((c) => c.status === "error" || c.status === "warn");

export function aggregateSeverity(issues: HealthCheck[]): Severity | null {
  let top: Severity | null = null;
  for (const i of issues) if (RANK[i.severity] !== undefined && (top === null || RANK[i.severity] > RANK[top])) top = i.severity;
  return top;
}

export const countBadge = (n: number) => (n > 9 ? "9+" : String(n));
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function ageText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  return `${Math.floor(s / 3600)}h ago`;
}

// The banner over the content for critical systems that are down, or null.
export function criticalBanner(report: HealthReport | null): { title: string; text: string; fixRoute: string | null } | null {
  const down = (report?.checks ?? []).filter((c) => c.severity === "critical" && c.status === "error");
  if (down.length === 0) return null;
  if (down.length === 1)
    return { title: `${down[0].label} is unavailable`, text: down[0].message, fixRoute: down[0].fix_route || null };
  return {
    title: `${down.length} critical systems are unavailable`,
    text: "Open the system status menu in the header to see details and fix each issue.",
    fixRoute: null,
  };
}
