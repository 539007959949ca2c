// Shows connector syncs while they run and reports each one's end.
import { Badge, Loader, Tooltip } from "@mantine/core";
import { useRef, useState } from "react";
import { useNavigate } from "react-router-dom";
import { trackEvent } from "../api/analytics";
import { connectorApi } from "../api/connectorApi";
import { useVisiblePolling } from "../shell/events";
import { notify } from "./notify";

interface SyncEntry {
  id: string;
  name: string;
  syncing: boolean;
  lastError: string | null;
  records: number;
  current: string | null;
}

type Rec = Record<string, unknown>;

export async function pollConnectors(): Promise<SyncEntry[]> {
  let list: Rec[] = [];
  try {
    list = (await connectorApi.listConnectors<Rec[]>()) ?? [];
  } catch {
    list = [];
  }
  const active = list.filter((c) => c.is_connected === true && c.is_enabled === true);
  const results = await Promise.all(
    active.map(async (c) => {
      const id = String(c.connector_id ?? "");
      try {
        const s = await connectorApi.getConnectorSyncStatus<Rec>(id);
        const progress = (s?.progress ?? null) as Rec | null;
        return {
          id,
          name: String(c.display_name ?? id),
          syncing: s?.is_syncing === true,
          lastError: (s?.last_error as string | null) ?? null,
          records: Number(progress?.records_processed ?? 0) || 0,
          current: (progress?.current_object as string | null) ?? null,
        } satisfies SyncEntry;
      } catch {
        return null;
      }
    }),
  );
  return results.filter((r): r is SyncEntry => r !== null);
}

export function ConnectorSyncPill() {
  const [entries, setEntries] = useState<SyncEntry[]>([]);
  const previous = useRef(new Map<string, SyncEntry>());
  const navigate = useNavigate();

  useVisiblePolling(async () => {
    const now = await pollConnectors();
    const byId = new Map(now.map((e) => [e.id, e]));
    for (const before of previous.current.values()) {
      if (!before.syncing) continue;
      const after = byId.get(before.id);
      if (after?.syncing) continue;
      const error = after?.lastError ?? null;
      if (error && error !== before.lastError) {
        trackEvent("connector_sync_completed_toast", { connector_id: before.id, outcome: "error" });
        notify.error(`${before.name} sync failed. Click the sync status in settings for details.`, "Sync failed");
      } else {
        const records = after?.records || before.records;
        trackEvent("connector_sync_completed_toast", { connector_id: before.id, outcome: "success", records });
        notify.success(records > 0 ? `${before.name} · ${records.toLocaleString()} records` : `${before.name} finished syncing`, "Sync complete");
      }
    }
    previous.current = byId;
    setEntries(now);
  }, 10_000);

  const syncing = entries.filter((e) => e.syncing);
  if (syncing.length === 0) return null;
  const total = syncing.reduce((n, e) => n + e.records, 0);
  const text = (syncing.length === 1 ? `Syncing ${syncing[0].name}` : `Syncing ${syncing.length} connectors`) + (total > 0 ? ` · ${total.toLocaleString()}` : "");
  const current = syncing.find((e) => e.current)?.current;
  const tooltip = `${text}. ${total > 0 ? `${total.toLocaleString()} records processed` : "Just started — counts will appear shortly"}${current ? ` · ${current}` : ""}. Click for details.`;
  return (
    <Tooltip label={tooltip} multiline w={280}>
      <Badge
        component="button"
        color="blue"
        variant="light"
        leftSection={<Loader size={10} />}
        style={{ cursor: "pointer" }}
        onClick={() => {
          trackEvent("sync_pill_clicked", { syncing_count: syncing.length });
          navigate("/settings/services/connectors");
        }}
      >
        {text}
      </Badge>
    </Tooltip>
  );
}
