import { createRoot } from "react-dom/client";
import { App } from "./App";
import { adoptLaunchParameters, emit, startEvents } from "./ipc";
import "./app.css";

adoptLaunchParameters();
startEvents();

createRoot(document.getElementById("root")!).render(<App />);

// After the first paint the splash fades out and the program hears "ui-ready".
requestAnimationFrame(() => {
  requestAnimationFrame(() => {
    const splash = document.getElementById("app-splash");
    if (splash) {
      splash.classList.add("app-splash--hidden");
      window.setTimeout(() => splash.remove(), 260);
    }
    emit("ui-ready").catch(() => undefined);
  });
});
