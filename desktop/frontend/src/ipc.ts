// The page's one road to the program: invoke(name, args) and program events,
// over the window's message handler when the page runs inside parvix-ui, else
// over the loopback transport of `parvix-ui --ipc-http`, else (unit tests and
// `vite --mode fake`) over an in-page fake back end with fixture state.
import { FakeBackend } from "./api/fakeBackend";

export type EventHandler = (payload: unknown) => void;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface Envelope {
  ok: boolean;
  value: unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebKitHandler | undefined> };
    __parvixDispatchEvent?: (name: string, payload: unknown) => void;
  }
}

const TOKEN_KEY = "parvix-ipc-token";
const LABEL_KEY = "parvix-window-label";

const listeners = new Map<string, Set<EventHandler>>();

let fakeBackend: FakeBackend | null = null;

// The fake back end used when the page has no road to the program; tests put
// their own in place.
export function useFakeBackend(backend: FakeBackend): FakeBackend {
  fakeBackend = backend;
  backend.attach(dispatchEvent);
  return backend;
}

function currentFake(): FakeBackend {
  return fakeBackend ?? useFakeBackend(new FakeBackend());
}

function dispatchEvent(name: string, payload: unknown): void {
  for (const handler of listeners.get(name) ?? []) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`[ipc] listener of ${name} failed`, err);
    }
  }
}

function webkitHandler(): WebKitHandler | undefined {
  return window.webkit?.messageHandlers?.parvix;
}

// Takes the loopback token and window label from the address once, keeps them
// for the tab's session and removes them from the address bar and history.
export function adoptLaunchParameters(): void {
  const url = new URL(window.location.href);
  let changed = false;
  for (const [param, key] of [
    ["token", TOKEN_KEY],
    ["window", LABEL_KEY],
  ] as const) {
    const value = url.searchParams.get(param);
    if (value !== null) {
      try {
        sessionStorage.setItem(key, value);
      } catch {
        // storage refused: the page cannot reach the loopback transport
      }
      url.searchParams.delete(param);
      changed = true;
    }
  }
  if (changed) window.history.replaceState(window.history.state, "", url.toString());
}

function stored(key: string): string | null {
  try {
    return sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

export function windowLabel(): string {
  const label = stored(LABEL_KEY);
  if (label) return label;
  return window.location.hash.startsWith("#/tag-prompt") ? "tag-prompt" : "main";
}

export type Transport = "webkit" | "http" | "fake";

export function transport(): Transport {
  if (webkitHandler()) return "webkit";
  if (stored(TOKEN_KEY)) return "http";
  return "fake";
}

async function invokeHttp(name: string, args: unknown): Promise<unknown> {
  const token = stored(TOKEN_KEY);
  const res = await fetch(`/ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: {
      Authorization: `Bearer ${token}`,
      "Content-Type": "application/json",
      "X-Parvix-Window": windowLabel(),
    },
    body: JSON.stringify(args ?? {}),
  });
  const text = await res.text();
  let value: unknown = text;
  if ((res.headers.get("Content-Type") ?? "").startsWith("application/json")) value = JSON.parse(text);
  if (!res.ok) throw value;
  return value;
}

// Calls one command; resolves with its JSON result, rejects with its error
// value (a plain text for every program command).
export async function invoke<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const handler = webkitHandler();
  if (handler) {
    const envelope = (await handler.postMessage({ cmd: name, args: args ?? {} })) as Envelope;
    if (!envelope.ok) throw envelope.value;
    return envelope.value as T;
  }
  if (stored(TOKEN_KEY)) return (await invokeHttp(name, args)) as T;
  return (await currentFake().invoke(name, args ?? {})) as T;
}

// Subscribes to a program event; returns the function that ends it.
export function listen(name: string, handler: EventHandler): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  set.add(handler);
  return () => {
    listeners.get(name)?.delete(handler);
  };
}

// Sends an event to the program and every window.
export function emit(name: string, payload?: unknown): Promise<unknown> {
  return invoke("plugin:event|emit", { event: name, payload: payload ?? null });
}

// Reads the loopback event stream (server-sent events with the bearer token).
async function streamHttpEvents(signal: AbortSignal): Promise<void> {
  const res = await fetch("/events", {
    headers: { Authorization: `Bearer ${stored(TOKEN_KEY)}`, Accept: "text/event-stream" },
    signal,
  });
  if (!res.ok || !res.body) return;
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    buffer += decoder.decode(value, { stream: true });
    let cut: number;
    while ((cut = buffer.indexOf("\n\n")) >= 0) {
      const block = buffer.slice(0, cut);
      buffer = buffer.slice(cut + 2);
      let event = "message";
      const data: string[] = [];
      for (const line of block.split("\n")) {
        if (line.startsWith("event:")) event = line.slice(6).trim();
        else if (line.startsWith("data:")) data.push(line.slice(5).replace(/^ /, ""));
      }
      if (data.length) dispatchEvent(event, JSON.parse(data.join("\n")));
    }
  }
}

// Starts event delivery for the current transport; returns a stop function.
export function startEvents(): () => void {
  window.__parvixDispatchEvent = dispatchEvent;
  if (transport() !== "http") return () => undefined;
  const controller = new AbortController();
  streamHttpEvents(controller.signal).catch(() => undefined);
  return () => controller.abort();
}
