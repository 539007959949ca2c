// Whether the mail daemon answers, started on demand once onboarding is done.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, invokeCommand } from "../api/client";
import { WINDOW_EVENTS, useVisiblePolling, useWindowEvent } from "./events";

export interface ConnectionValue {
  connected: boolean;
  checking: boolean;
  status: unknown;
  error: string | null;
  lastChecked: number | null;
  checkConnection: () => Promise<void>;
  onboardingComplete: boolean | null;
  refreshOnboarding: () => Promise<void>;
}

const Ctx = createContext<ConnectionValue | null>(null);
export function useConnection(): ConnectionValue {
  const v = useContext(Ctx);
  if (!v) throw new Error("useConnection outside ConnectionProvider");
  return v;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function startAndWait(): Promise<unknown> {
  try {
    await invokeCommand("daemon_start", {});
  } catch (err) {
    throw new Error(errorText(err) || "Failed to start daemon");
  }
  const deadline = Date.now() + 4000;
  let last: unknown = null;
  while (Date.now() < deadline) {
    await sleep(200);
    try {
      return await invokeCommand("daemon_get_status");
    } catch (err) {
      last = err;
    }
  }
  throw new Error(last ? errorText(last) : "Daemon did not become ready in time");
}

export function ConnectionProvider({ children }: { children: ReactNode }) {
  const [onboardingComplete, setOnboardingComplete] = useState<boolean | null>(null);
  const [state, setState] = useState({ connected: false, checking: false, status: null as unknown, error: null as string | null, lastChecked: null as number | null });
  const onboardingRef = useRef(onboardingComplete);
  onboardingRef.current = onboardingComplete;

  const refreshOnboarding = useCallback(async () => {
    try {
      const s = await invokeCommand<Record<string, unknown> | null>("get_onboarding_settings");
      setOnboardingComplete(s?.onboarding_complete === true);
    } catch {
      setOnboardingComplete(false);
    }
  }, []);
  useEffect(() => {
    void refreshOnboarding();
  }, [refreshOnboarding]);
  useWindowEvent(WINDOW_EVENTS.onboardingCompleted, () => setOnboardingComplete(true));

  const checkConnection = useCallback(async () => {
    if (!onboardingRef.current) {
      setState((s) => ({ ...s, connected: false, checking: false, lastChecked: Date.now() }));
      return;
    }
    setState((s) => ({ ...s, checking: true }));
    try {
      let status: unknown;
      try {
        status = await invokeCommand("daemon_get_status");
      } catch {
        status = await startAndWait();
      }
      setState({ connected: true, checking: false, status, error: null, lastChecked: Date.now() });
    } catch (err) {
      setState((s) => ({ ...s, connected: false, checking: false, error: errorText(err), lastChecked: Date.now() }));
    }
  }, []);

  useVisiblePolling(checkConnection, 60_000, onboardingComplete !== null);

  const value = useMemo(
    () => ({ ...state, checkConnection, onboardingComplete, refreshOnboarding }),
    [state, checkConnection, onboardingComplete, refreshOnboarding],
  );
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}
