// Product analytics: a no-op unless an ingestion host and a project key are
// configured at build time, and never carries an e-mail address.

type Props = Record<string, unknown>;

interface AnalyticsConfig {
  host: string;
  key: string;
}

const EMAIL = /[^\s@<>()"',;:]+@[^\s@<>()"',;:]+\.[^\s@<>()"',;:]+/;

function configured(): AnalyticsConfig | null {
  const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
  const host = (env.VITE_PARVIX_ANALYTICS_HOST ?? "").trim().replace(/\/+$/, "");
  const key = (env.VITE_PARVIX_ANALYTICS_KEY ?? "").trim();
  if (!host || !key) return null;
  try {
    const url = new URL(host);
    const loopback = url.hostname === "127.0.0.1" || url.hostname === "localhost" || url.hostname === "[::1]";
    if (url.protocol !== "https:" && !(url.protocol === "http:" && loopback)) return null;
  } catch {
    return null;
  }
  return { host, key };
}

// Drops every property that is or holds an e-mail address, at any depth.
export function scrubEmails(props: Props): Props {
  const out: Props = {};
  for (const [k, v] of Object.entries(props)) {
    if (/e-?mail/i.test(k)) continue;
    if (typeof v === "string") {
      if (!EMAIL.test(v)) out[k] = v;
    } else if (Array.isArray(v)) {
      out[k] = v.filter((x) => !(typeof x === "string" && EMAIL.test(x)));
    } else if (v && typeof v === "object") {
      out[k] = scrubEmails(v as Props);
    } else {
      out[k] = v;
    }
  }
  return out;
}

type Sender = (url: string, body: unknown) => void;

const defaultSender: Sender = (url, body) => {
  fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body), keepalive: true }).catch(
    () => undefined,
  );
};

let state: { config: AnalyticsConfig; distinctId: string; send: Sender } | null = null;

const SUPER = { app_name: "parvix-app", app_type: "desktop" };
const ANON_KEY = "parvix_analytics_anon_id";

function anonymousId(): string {
  try {
    const existing = localStorage.getItem(ANON_KEY);
    if (existing) return existing;
    const id = crypto.randomUUID();
    localStorage.setItem(ANON_KEY, id);
    return id;
  } catch {
    return "anonymous";
  }
}

function capture(event: string, properties: Props): void {
  if (!state) return;
  const { config, distinctId, send } = state;
  send(`${config.host}/capture/`, {
    api_key: config.key,
    event,
    distinct_id: distinctId,
    properties: scrubEmails({ ...SUPER, ...properties }),
  });
}

export function currentRouteUrl(): string {
  const { hash, pathname, search } = window.location;
  const route = hash.startsWith("#") && hash.length > 1 ? hash.slice(1) : pathname;
  return route + search;
}

// Starts the client once; returns whether it runs. `options` serve tests.
export function initAnalytics(options: { config?: AnalyticsConfig | null; send?: Sender } = {}): boolean {
  if (state) return true;
  const config = options.config === undefined ? configured() : options.config;
  if (!config) return false;
  state = { config, distinctId: anonymousId(), send: options.send ?? defaultSender };
  capture("$pageview", { $current_url: currentRouteUrl() });
  return true;
}

export function resetAnalytics(): void {
  state = null;
}

export function trackEvent(name: string, properties: Props = {}): void {
  capture(name, properties);
}

export function identifyUser(userId: string, traits: Props = {}): void {
  if (!state) return;
  // The user is known by id alone; traits lose every address.
  state.distinctId = userId;
  capture("$identify", { $set: scrubEmails(traits) });
}

export function trackPageView(path: string, search = ""): void {
  capture("$pageview", { $current_url: path + search });
}
