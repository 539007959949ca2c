// Shared by the end-to-end tests: the real `parvix-ui --ipc-http` on loopback,
// an X server of our own, and Debian's chromium launched the way this machine needs.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import { chromium } from "playwright-core";

export const chromiumPath = process.env.PARVIX_CHROMIUM || "/usr/bin/chromium";
export const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Starts the program with its own HOME and token file; resolves once it prints its address.
export async function startProgram(home) {
  const tokenFile = `${home}/ipc-token`;
  const env = { ...process.env, HOME: home, PARVIX_IPC_TOKEN_FILE: tokenFile };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(process.env.PARVIX_UI_BIN, ["--ipc-http"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const base = await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/^ipc-http: (http:\/\/127\.0\.0\.1:\d+\/)$/m);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`parvix-ui exited ${code}: ${err}`)));
  });
  return { child, base, token: readFileSync(tokenFile, "utf8").trim(), tokenFile };
}

export async function stopProgram(program) {
  if (!program) return;
  program.child.kill("SIGTERM");
  await once(program.child, "exit");
}

// Xvfb on a display it picks itself; resolves with ":<n>".
export async function startXvfb() {
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    x.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    x.on("error", reject);
    x.on("exit", (code) => reject(new Error(`Xvfb exited ${code}`)));
  });
  return { display, stop: () => x.kill("SIGTERM") };
}

export function launchChromium(options = {}) {
  return chromium.launch({ executablePath: chromiumPath, args: chromiumArgs, ...options });
}
