// Window events between views, and program events held for a component's life.
import { useEffect, useRef } from "react";
import { listenProgramEvent } from "../api/client";

export const WINDOW_EVENTS = {
  activationChanged: "activation-changed",
  onboardingCompleted: "onboarding-completed",
  featureProfileChanged: "feature-profile-changed",
  appLayoutChanged: "app-layout-changed",
  businessTypeChanged: "business-type-changed",
  projectsChanged: "projects-changed",
  testTagPrompt: "test-tag-prompt",
  openAssistantRail: "parvix:open-assistant-rail",
  aiConfigUpdated: "parvix:ai-config-updated",
} as const;

export function dispatchWindowEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

export function useWindowEvent(name: string, handler: (event: Event) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    const listener = (e: Event) => ref.current(e);
    window.addEventListener(name, listener);
    return () => window.removeEventListener(name, listener);
  }, [name]);
}

// Subscribes while mounted; the subscription is released once its promise resolves.
export function useProgramEvent<T = unknown>(name: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listenProgramEvent<T>(name, (e) => ref.current(e.payload))
      .then((fn) => {
        if (stopped) fn();
        else unlisten = fn;
      })
      .catch(() => undefined);
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [name]);
}

// Runs `tick` now (when visible), every `ms` and on each return to visibility,
// never while the document is hidden; the next run waits for the current one.
export function useVisiblePolling(tick: () => Promise<unknown> | void, ms: number, enabled = true): void {
  const ref = useRef(tick);
  ref.current = tick;
  useEffect(() => {
    if (!enabled) return;
    let timer: number | undefined;
    let running = false;
    let live = true;
    const run = async () => {
      window.clearTimeout(timer);
      if (!live) return;
      if (document.visibilityState !== "hidden" && !running) {
        running = true;
        try {
          await ref.current();
        } catch {
          // pollers report their own failures
        } finally {
          running = false;
        }
      }
      if (live) timer = window.setTimeout(run, ms);
    };
    const onVisibility = () => {
      if (document.visibilityState !== "hidden") void run();
    };
    void run();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      live = false;
      window.clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [ms, enabled]);
}
