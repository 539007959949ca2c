// What the kit needs from a browser that jsdom lacks, and a clean page per test.
import { notifications } from "@mantine/notifications";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// A loaded machine runs many suites at once: give the page time to settle.
configure({ asyncUtilTimeout: 5000 });

export const media = { dark: false };

Object.defineProperty(window, "matchMedia", {
  writable: true,
  value: (query: string) => ({
    matches: query.includes("prefers-color-scheme: dark") ? media.dark : false,
    media: query,
    onchange: null,
    addListener: () => undefined,
    removeListener: () => undefined,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    dispatchEvent: () => false,
  }),
});

class NoResize {
  observe() {}
  unobserve() {}
  disconnect() {}
}
(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= NoResize;
Element.prototype.scrollIntoView ??= () => undefined;

afterEach(() => {
  cleanup();
  notifications.clean();
  localStorage.clear();
  window.location.hash = "";
});
