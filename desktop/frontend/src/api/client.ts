// The views' one road to the program: commands, program events, the opener,
// the client error log and the few framework calls the shell makes.
import { emit, invoke, listen, windowLabel } from "../ipc";

export type CommandArgs = Record<string, unknown>;

// Calls a named command with one argument object (empty when omitted); the
// promise is the transport's own, with no time-out, retry or translation.
export function invokeCommand<T = unknown>(name: string, args?: CommandArgs, _options?: unknown): Promise<T> {
  return invoke<T>(name, args ?? {});
}

export interface ProgramEvent<T> {
  event: string;
  payload: T;
}

export interface ListenOptions {
  // A window label: only events meant for that window. Every window hears the
  // program's broadcast events, so a label narrows nothing today.
  target?: string | { kind: string; label?: string };
}

// Subscribes to a program event; resolves with the function that ends it.
export async function listenProgramEvent<T = unknown>(
  name: string,
  handler: (event: ProgramEvent<T>) => void,
  _options?: ListenOptions,
): Promise<() => void> {
  return listen(name, (payload) => handler({ event: name, payload: payload as T }));
}

export function emitProgramEvent(name: string, payload?: unknown): Promise<unknown> {
  return emit(name, payload);
}

// A caught failure as text: an error's message, anything else in its plain form.
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === "string") return err;
  if (err && typeof err === "object" && typeof (err as { message?: unknown }).message === "string")
    return (err as { message: string }).message;
  try {
    return typeof err === "object" ? JSON.stringify(err) : String(err);
  } catch {
    return String(err);
  }
}

export const getVersion = () => invokeCommand<string>("plugin:app|version");
export const currentWindowLabel = () => windowLabel();
export const setWindowTitle = (title: string) => invokeCommand("plugin:window|set_title", { value: title });

export const openUrl = (url: string, openWith?: string) =>
  invokeCommand("plugin:opener|open_url", { url, with: openWith ?? null });
export const openPath = (path: string, openWith?: string) =>
  invokeCommand("plugin:opener|open_path", { path, with: openWith ?? null });
export async function revealItemInDir(paths: string | string[]): Promise<void> {
  for (const path of Array.isArray(paths) ? paths : [paths]) await invokeCommand("plugin:opener|reveal_item_in_dir", { path });
}

// Sends a caught failure to the program's log; never fails itself.
export async function logClientError(context: string, error: unknown): Promise<void> {
  try {
    await invokeCommand("log_client_event", { level: "error", context, message: errorText(error) });
  } catch {
    // the log is best effort
  }
}
