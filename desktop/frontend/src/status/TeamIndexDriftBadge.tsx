// Warns when the shared team vectors were built with another embedding model.
import { Alert, Badge, Button, Code, Group, Modal, Stack, Text, Tooltip } from "@mantine/core";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { errorText, invokeCommand } from "../api/client";
import { useProgramEvent, useVisiblePolling } from "../shell/events";
import { notify } from "./notify";

interface Drift {
  cloud_model_id: string;
  cloud_dim?: number | null;
  local_model_id: string;
  local_dim?: number | null;
  note?: string | null;
}

const dim = (d?: number | null) => (d ? ` (${d}d)` : "");

export function TeamIndexDriftBadge() {
  const [drift, setDrift] = useState<Drift | null>(null);
  const [open, setOpen] = useState(false);
  const [migrating, setMigrating] = useState(false);
  const navigate = useNavigate();
  useVisiblePolling(async () => {
    try {
      setDrift((await invokeCommand<Drift | null>("get_team_vector_drift_status")) ?? null);
    } catch {
      // silent; the next tick retries
    }
  }, 15_000);
  useProgramEvent("team_vector_auto_migrated", () => {
    setDrift(null);
    setOpen(false);
  });
  if (!drift) return null;

  const migrate = async () => {
    setMigrating(true);
    try {
      const r = await invokeCommand<{ migrated: boolean; deleted_chunks: number; requeued_outbox_items: number }>("migrate_team_vector_profile");
      if (r?.migrated) notify.success(`Purged ${r.deleted_chunks} chunks; requeued ${r.requeued_outbox_items} outbox items.`, "Team vector index reset");
      else notify.success("Nothing to migrate — local and cloud profiles already match.", "Profile already up to date");
      setDrift(null);
      setOpen(false);
    } catch (err) {
      notify.error(errorText(err), "Migration failed");
    } finally {
      setMigrating(false);
    }
  };

  return (
    <>
      <Tooltip label={`Team vector cloud is on ${drift.cloud_model_id}, local resolved to ${drift.local_model_id}. Click to re-index.`}>
        <Badge component="button" color="orange" variant="light" style={{ cursor: "pointer" }} onClick={() => setOpen(true)}>
          Team index out of sync
        </Badge>
      </Tooltip>
      <Modal
        opened={open}
        onClose={() => !migrating && setOpen(false)}
        closeOnEscape={!migrating}
        closeOnClickOutside={!migrating}
        withCloseButton={!migrating}
        title="Team vector index — re-index required"
      >
        <Stack gap="sm">
          <Text size="sm">Your local embedding model no longer matches the model the cloud index was built with. Uploads are paused until the cloud index is rebuilt.</Text>
          <Text size="sm">Cloud (current): <Code>{drift.cloud_model_id}</Code>{dim(drift.cloud_dim)}</Text>
          <Text size="sm">Local (after re-index): <Code>{drift.local_model_id}</Code>{dim(drift.local_dim)}</Text>
          {drift.note && <Text size="sm" c="dimmed">{drift.note}</Text>}
          <Alert color="orange">
            Re-indexing purges all cloud-stored chunks for this tenant and re-uploads them from the local outbox. Cloud-based semantic search will return partial results until the re-upload completes — your local index keeps working throughout.
          </Alert>
          <Button variant="subtle" onClick={() => { setOpen(false); navigate("/settings/configuration/ai"); }} disabled={migrating}>
            View re-upload progress →
          </Button>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setOpen(false)} disabled={migrating}>Cancel</Button>
            <Button color="orange" loading={migrating} onClick={migrate}>Re-index team cloud</Button>
          </Group>
        </Stack>
      </Modal>
    </>
  );
}
