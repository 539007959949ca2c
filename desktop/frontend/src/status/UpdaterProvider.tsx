// Checks for a new version of the program and installs it on request.
import { Button, Group, Progress, Text, Tooltip } from "@mantine/core";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, invokeCommand, logClientError } from "../api/client";

interface Found {
  version: string;
  body?: string | null;
  rid?: number;
}

export interface UpdaterValue {
  updateAvailable: boolean;
  version: string | null;
  releaseNotes: string | null;
  downloading: boolean;
  progress: { contentLength: number | null; downloaded: number };
  error: string | null;
  checkForUpdate: () => Promise<void>;
  installUpdate: () => Promise<void>;
  dismiss: () => void;
  dismissed: boolean;
}

const Ctx = createContext<UpdaterValue | null>(null);
export const useSharedUpdater = () => useContext(Ctx);

export function UpdaterProvider({ children }: { children: ReactNode }) {
  const [found, setFound] = useState<Found | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState({ contentLength: null as number | null, downloaded: 0 });
  const [error, setError] = useState<string | null>(null);
  const foundRef = useRef(found);
  foundRef.current = found;

  const checkForUpdate = useCallback(async () => {
    try {
      const r = await invokeCommand<Found | null>("plugin:updater|check", {});
      setFound(r && r.version ? r : null);
      setDismissed(false);
      setError(null);
    } catch (err) {
      console.error("[updater] check failed:", err);
      void logClientError("updater.check", err);
      setError(errorText(err));
      throw err;
    }
  }, []);

  const installUpdate = useCallback(async () => {
    const update = foundRef.current;
    if (!update) {
      setError("No pending update to install.");
      return;
    }
    setDownloading(true);
    setProgress({ contentLength: null, downloaded: 0 });
    try {
      await invokeCommand("plugin:updater|download_and_install", { rid: update.rid ?? null });
      await invokeCommand("plugin:process|restart", {});
    } catch (err) {
      console.error("[updater] install failed:", err);
      void logClientError("updater.install", err);
      setError(errorText(err));
    } finally {
      setDownloading(false);
    }
  }, []);

  useEffect(() => {
    const first = window.setTimeout(() => void checkForUpdate().catch(() => undefined), 5000);
    const every = window.setInterval(() => void checkForUpdate().catch(() => undefined), 12 * 3600 * 1000);
    return () => {
      window.clearTimeout(first);
      window.clearInterval(every);
    };
  }, [checkForUpdate]);

  const value = useMemo<UpdaterValue>(
    () => ({
      updateAvailable: found !== null,
      version: found?.version ?? null,
      releaseNotes: found?.body ?? null,
      downloading,
      progress,
      error,
      checkForUpdate,
      installUpdate,
      dismiss: () => setDismissed(true),
      dismissed,
    }),
    [found, downloading, progress, error, checkForUpdate, installUpdate, dismissed],
  );
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function UpdateBanner() {
  const u = useSharedUpdater();
  if (!u || !u.updateAvailable || u.dismissed) return null;
  const pct = u.progress.contentLength ? Math.round((u.progress.downloaded / u.progress.contentLength) * 100) : 0;
  return (
    <Group px="md" py={6} gap="sm" style={{ background: "var(--mantine-color-blue-light)" }}>
      <Tooltip label={u.releaseNotes || `Update to v${u.version}`}>
        <Text size="sm" fw={500}>{`Update available — v${u.version}`}</Text>
      </Tooltip>
      {u.error && <Text size="sm" c="red">{`· ${u.error}`}</Text>}
      {u.downloading && (
        <>
          <Progress value={pct} w={120} />
          <Text size="xs">{pct}%</Text>
        </>
      )}
      <Group gap={6} ml="auto">
        {!u.downloading && <Button size="compact-sm" onClick={() => void u.installUpdate()}>Update now</Button>}
        <Button size="compact-sm" variant="subtle" disabled={u.downloading} onClick={u.dismiss}>Dismiss</Button>
      </Group>
    </Group>
  );
}
