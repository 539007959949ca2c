// Runs the program's health checks and keeps the last report across restarts.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, invokeCommand } from "../api/client";
import { WINDOW_EVENTS, useWindowEvent } from "../shell/events";
import { readStorage, writeStorage } from "../storage";
import { aggregateSeverity, healthIssues, type HealthCheck, type HealthReport, type Severity } from "./health";

const STORE_KEY = "systemHealth.lastReport.v1";
const MAX_AGE_S = 900;

export interface SystemHealthValue {
  report: HealthReport | null;
  checking: boolean;
  error: string | null;
  runAll: () => Promise<void>;
  recheck: (id: string) => Promise<void>;
  aggregateSeverity: Severity | null;
  issues: HealthCheck[];
}

function storedReport(): HealthReport | null {
  try {
    const r = JSON.parse(readStorage(STORE_KEY) ?? "null");
    return r && Array.isArray(r.checks) ? (r as HealthReport) : null;
  } catch {
    return null;
  }
}

const Ctx = createContext<SystemHealthValue | null>(null);
const EMPTY: SystemHealthValue = {
  report: null,
  checking: false,
  error: null,
  runAll: async () => undefined,
  recheck: async () => undefined,
  aggregateSeverity: null,
  issues: [],
};
export const useSystemHealth = () => useContext(Ctx) ?? EMPTY;

export function SystemHealthProvider({ children }: { children: ReactNode }) {
  const [report, setReport] = useState<HealthReport | null>(storedReport);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef<Promise<void> | null>(null);
  const reportRef = useRef(report);
  reportRef.current = report;

  const keep = (r: HealthReport) => {
    setReport(r);
    writeStorage(STORE_KEY, JSON.stringify(r));
  };

  const runAll = useCallback(() => {
    if (running.current) return running.current;
    setChecking(true);
    running.current = (async () => {
      try {
        keep(await invokeCommand<HealthReport>("system_health_run_all"));
        setError(null);
      } catch (err) {
        setError(errorText(err));
      } finally {
        setChecking(false);
        running.current = null;
      }
    })();
    return running.current;
  }, []);

  const recheck = useCallback(async (id: string) => {
    try {
      const check = await invokeCommand<HealthCheck>("system_health_recheck", { id });
      const base = reportRef.current ?? { checks: [], generated_at: 0 };
      keep({ checks: base.checks.map((c) => (c.id === id ? check : c)), generated_at: Math.floor(Date.now() / 1000) });
    } catch (err) {
      setError(errorText(err));
    }
  }, []);

  useEffect(() => {
    const stale = () => {
      const r = reportRef.current;
      return !r || Date.now() / 1000 - r.generated_at > MAX_AGE_S;
    };
    if (healthIssues(reportRef.current).length > 0 || stale()) void runAll();
    const timer = window.setInterval(() => {
      if (document.visibilityState !== "hidden" && stale()) void runAll();
    }, MAX_AGE_S * 1000);
    const onVisible = () => {
      if (document.visibilityState !== "hidden" && stale()) void runAll();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [runAll]);

  const activationTimer = useRef<number | undefined>();
  useWindowEvent(WINDOW_EVENTS.activationChanged, () => {
    window.clearTimeout(activationTimer.current);
    activationTimer.current = window.setTimeout(() => void runAll(), 1500);
  });
  useEffect(() => () => window.clearTimeout(activationTimer.current), []);

  const value = useMemo(() => {
    const issues = healthIssues(report);
    return { report, checking, error, runAll, recheck, aggregateSeverity: aggregateSeverity(issues), issues };
  }, [report, checking, error, runAll, recheck]);
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}
