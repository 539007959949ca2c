import "@mantine/core/styles.css";
import "@mantine/dates/styles.css";
import "@mantine/notifications/styles.css";
import "./theme/tokens.css";
import "./app.css";
import dayjs from "dayjs";
import timezone from "dayjs/plugin/timezone";
import utc from "dayjs/plugin/utc";
import { createRoot } from "react-dom/client";
import { initAnalytics } from "./api/analytics";
import { emitProgramEvent } from "./api/client";
import { demoFixtures } from "./api/fixtures";
import { FakeBackend } from "./api/fakeBackend";
import { adoptLaunchParameters, startEvents, transport, useFakeBackend } from "./ipc";
import { AppRoot } from "./shell/AppRoot";
import { Providers } from "./shell/Providers";

dayjs.extend(utc);
dayjs.extend(timezone);

adoptLaunchParameters();
if (transport() === "fake") useFakeBackend(new FakeBackend(import.meta.env.MODE === "fake" ? demoFixtures() : {}));
startEvents();

createRoot(document.getElementById("root")!).render(
  <Providers>
    <AppRoot />
  </Providers>,
);

// After the first frame the splash fades out, the program hears "ui-ready",
// and analytics starts once the browser is idle.
requestAnimationFrame(() => {
  const splash = document.getElementById("app-splash");
  if (splash) {
    splash.classList.add("app-splash--hidden");
    window.setTimeout(() => splash.remove(), 260);
  }
  emitProgramEvent("ui-ready").catch(() => undefined);
  const idle = (window as { requestIdleCallback?: (cb: () => void) => void }).requestIdleCallback;
  if (idle) idle(() => initAnalytics());
  else window.setTimeout(() => initAnalytics(), 0);
});
