// The UI kit's theme and the colour scheme stored under "theme".
import { createTheme, type MantineColorScheme, type MantineColorSchemeManager, type MantineColorsTuple } from "@mantine/core";
import { readStorage, writeStorage } from "../storage";

const indigo: MantineColorsTuple = [
  "#eef2ff",
  "#e0e7ff",
  "#c7d2fe",
  "#a5b4fc",
  "#818cf8",
  "#6366f1",
  "#4f46e5",
  "#4338ca",
  "#3730a3",
  "#312e81",
];

const radius12 = { defaultProps: { radius: 12 } };

export const theme = createTheme({
  primaryColor: "indigo",
  colors: { indigo },
  defaultRadius: 12,
  fontFamily: 'system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
  headings: { fontWeight: "600" },
  components: {
    Button: radius12,
    TextInput: radius12,
    Select: radius12,
    Modal: radius12,
    Card: { defaultProps: { radius: 12, withBorder: true, padding: "lg" } },
  },
});

// "light" and "dark" stand; anything else ("auto", "system", unset) follows the system.
export function storedColorScheme(): MantineColorScheme {
  const value = readStorage("theme");
  return value === "light" || value === "dark" ? value : "auto";
}

// The kit keeps its choice under the shell's own key, so the start script,
// the settings views and the kit agree.
export const colorSchemeManager: MantineColorSchemeManager = {
  get: () => storedColorScheme(),
  set: (value) => writeStorage("theme", value),
  subscribe: () => undefined,
  unsubscribe: () => undefined,
  clear: () => undefined,
};
