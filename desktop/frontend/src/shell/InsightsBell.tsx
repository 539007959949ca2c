// The header's count of pending AI insights.
import { ActionIcon, Anchor, Indicator, Popover, Text, Tooltip } from "@mantine/core";
import { IconBell } from "@tabler/icons-react";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { daemonClient } from "../api/daemonClient";
import { countBadge } from "../status/health";
import { useVisiblePolling } from "./events";

export function InsightsBell() {
  const [count, setCount] = useState(0);
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  useVisiblePolling(async () => {
    try {
      setCount(Number((await daemonClient.getInsightCount()) ?? 0) || 0);
    } catch {
      // keeps the last count
    }
  }, 60_000);
  const tooltip = count === 0 ? "AI insights" : `${count} pending AI insight${count === 1 ? "" : "s"}`;
  return (
    <Popover width={300} opened={open} onChange={setOpen} position="bottom-end" shadow="md">
      <Popover.Target>
        <Tooltip label={tooltip}>
          <Indicator disabled={count === 0} label={countBadge(count)} size={16} color="red" data-testid="insights-badge">
            <ActionIcon variant="subtle" aria-label={tooltip} onClick={() => setOpen((o) => !o)}>
              <IconBell size={20} />
            </ActionIcon>
          </Indicator>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown>
        {count === 0 ? (
          <>
            <Text fw={600}>No insights right now</Text>
            <Text size="sm" c="dimmed">
              Parvix runs nightly scans for risks, escalations, and stalled threads. When something needs your attention, it'll show up here.
            </Text>
          </>
        ) : (
          <>
            <Text fw={600}>{`${count} insight${count === 1 ? "" : "s"} waiting`}</Text>
            <Text size="sm" c="dimmed">Risks, escalations, and stalled threads Parvix flagged from your recent activity.</Text>
          </>
        )}
        <Anchor
          size="sm"
          mt="xs"
          component="button"
          onClick={() => {
            setOpen(false);
            navigate("/pulse");
          }}
        >
          Open insights →
        </Anchor>
      </Popover.Dropdown>
    </Popover>
  );
}
