import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBackend } from "./api/fakeBackend";
import { adoptLaunchParameters, emit, invoke, listen, startEvents, transport, useFakeBackend, windowLabel } from "./ipc";

beforeEach(() => {
  sessionStorage.clear();
  window.history.replaceState(null, "", "/");
  delete window.webkit;
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("launch parameters", () => {
  it("keeps the token for the session and removes it from the address", () => {
    window.history.replaceState(null, "", "/?token=abc123&window=tag-prompt&keep=1#/inbox");
    adoptLaunchParameters();
    expect(window.location.search).toBe("?keep=1");
    expect(window.location.hash).toBe("#/inbox");
    expect(sessionStorage.getItem("parvix-ipc-token")).toBe("abc123");
    expect(windowLabel()).toBe("tag-prompt");
    expect(transport()).toBe("http");
  });

  it("derives the window label from the route without a stored one", () => {
    window.history.replaceState(null, "", "/#/tag-prompt");
    expect(windowLabel()).toBe("tag-prompt");
    window.history.replaceState(null, "", "/#/emails");
    expect(windowLabel()).toBe("main");
    expect(transport()).toBe("fake");
  });
});

describe("invoke", () => {
  it("unwraps the window handler's envelope", async () => {
    const postMessage = vi.fn(async (msg: { cmd: string }) =>
      msg.cmd === "greet" ? { ok: true, value: "Hello" } : { ok: false, value: `Command ${msg.cmd} not found` },
    );
    window.webkit = { messageHandlers: { parvix: { postMessage } } };
    expect(transport()).toBe("webkit");
    await expect(invoke("greet", { name: "x" })).resolves.toBe("Hello");
    expect(postMessage).toHaveBeenCalledWith({ cmd: "greet", args: { name: "x" } });
    await expect(invoke("Greet")).rejects.toBe("Command Greet not found");
  });

  it("posts to the loopback transport with the bearer token and window label", async () => {
    sessionStorage.setItem("parvix-ipc-token", "tok");
    const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
      const headers = init.headers as Record<string, string>;
      expect(headers.Authorization).toBe("Bearer tok");
      expect(headers["X-Parvix-Window"]).toBe("main");
      const ok = url === "/ipc/greet";
      return new Response(JSON.stringify(ok ? "hi" : "Command plugin:window|hide not allowed by ACL"), {
        status: ok ? 200 : 400,
        headers: { "Content-Type": "application/json" },
      });
    });
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("greet", { name: "x" })).resolves.toBe("hi");
    await expect(invoke("plugin:window|hide")).rejects.toBe("Command plugin:window|hide not allowed by ACL");
    expect(fetchMock.mock.calls[1][0]).toBe("/ipc/plugin%3Awindow%7Chide");
  });

  it("falls back to the fake back end, which answers like the program", async () => {
    const fake = useFakeBackend(new FakeBackend({ greet: (a: { name?: string }) => `Hello, ${a.name}!` }));
    await expect(invoke("greet", { name: "x" })).resolves.toBe("Hello, x!");
    await expect(invoke("list_tasks")).rejects.toBe("Command list_tasks is not available in this build");
    expect(fake.callsOf("greet")).toEqual([{ name: "x" }]);
    const seen: unknown[] = [];
    const stop = listen("ui-ready", (p) => seen.push(p));
    await emit("ui-ready");
    fake.emit("deal-deep-link", { project_id: 3 });
    stop();
    expect(seen).toEqual([null]);
  });
});

describe("events", () => {
  it("delivers events pushed by the window to their listeners only", () => {
    startEvents();
    const seen: unknown[] = [];
    const stop = listen("pipeline:log", (p) => seen.push(p));
    listen("other", () => seen.push("wrong"));
    window.__parvixDispatchEvent?.("pipeline:log", { line: 1 });
    stop();
    window.__parvixDispatchEvent?.("pipeline:log", { line: 2 });
    expect(seen).toEqual([{ line: 1 }]);
  });
});
