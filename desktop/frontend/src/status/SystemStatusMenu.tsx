// The header's system status button and its list of checks.
import { ActionIcon, Button, Group, Indicator, Loader, Popover, ScrollArea, Stack, Text, Tooltip } from "@mantine/core";
import { IconAlertTriangle, IconCircleCheck, IconCircleDashed, IconShieldCheck } from "@tabler/icons-react";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { ageText, countBadge, plural, type HealthCheck } from "./health";
import { useSystemHealth } from "./SystemHealthProvider";

const SEVERITY_COLOR = { critical: "red", degraded: "yellow", info: "blue" } as const;

function StatusIcon({ check }: { check: HealthCheck }) {
  if (check.status === "ok") return <IconCircleCheck size={16} color="var(--mantine-color-teal-6)" />;
  if (check.status === "disabled") return <IconCircleDashed size={16} color="var(--mantine-color-gray-6)" />;
  return <IconAlertTriangle size={16} color={check.status === "error" ? "var(--mantine-color-red-6)" : "var(--mantine-color-yellow-6)"} />;
}

export function SystemStatusMenu() {
  const { report, checking, issues, aggregateSeverity, runAll, recheck } = useSystemHealth();
  const [open, setOpen] = useState(false);
  const [rechecking, setRechecking] = useState<string | null>(null);
  const navigate = useNavigate();
  const count = issues.length;
  const checks = report?.checks ?? [];
  const healthy = checks.filter((c) => c.status === "ok").length;
  const color = aggregateSeverity ? SEVERITY_COLOR[aggregateSeverity] : "teal";
  const tooltip = count ? `${plural(count, "system issue")}` : "All systems operational";
  const label = count ? `System status: ${plural(count, "issue")}` : "System status";

  return (
    <Popover width={340} opened={open} onChange={setOpen} position="bottom-end" shadow="md">
      <Popover.Target>
        <Tooltip label={tooltip}>
          <Indicator
            disabled={count === 0}
            label={countBadge(count)}
            color="red"
            size={16}
            processing={aggregateSeverity === "critical"}
            data-testid="system-status-badge"
          >
            <ActionIcon variant="subtle" color={color} aria-label={label} onClick={() => setOpen((o) => !o)}>
              {count ? <IconAlertTriangle size={20} /> : <IconShieldCheck size={20} />}
            </ActionIcon>
          </Indicator>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown>
        <Group justify="space-between" mb={4}>
          <Text fw={600}>System status</Text>
          {count ? <Text c="red" size="sm">{plural(count, "issue")}</Text> : <Text c="teal" size="sm">All clear</Text>}
        </Group>
        {report && (
          <Text size="xs" c="dimmed" mb="xs">
            {`Last checked ${ageText(Date.now() / 1000 - report.generated_at)} · ${healthy}/${checks.length} healthy`}
          </Text>
        )}
        <ScrollArea.Autosize mah={320}>
          {checks.length === 0 ? (
            <Text size="sm" c="dimmed">Running initial checks…</Text>
          ) : (
            <Stack gap="xs">
              {checks.map((c) => (
                <div key={c.id}>
                  <Group gap={6} wrap="nowrap">
                    <StatusIcon check={c} />
                    <Text size="sm" fw={500}>{c.label}</Text>
                  </Group>
                  <Text size="xs" c="dimmed">{c.message}</Text>
                  <Group gap={4}>
                    {(c.status === "warn" || c.status === "error") && (
                      <Button
                        size="compact-xs"
                        variant="subtle"
                        loading={rechecking === c.id}
                        onClick={async () => {
                          setRechecking(c.id);
                          await recheck(c.id);
                          setRechecking(null);
                        }}
                      >
                        Re-run this check
                      </Button>
                    )}
                    {c.status !== "ok" && c.fix_route && (
                      <Button
                        size="compact-xs"
                        variant="subtle"
                        onClick={() => {
                          setOpen(false);
                          navigate(c.fix_route!);
                        }}
                      >
                        Open settings to fix
                      </Button>
                    )}
                  </Group>
                </div>
              ))}
            </Stack>
          )}
        </ScrollArea.Autosize>
        <Button fullWidth mt="sm" variant="light" onClick={() => void runAll()} leftSection={checking ? <Loader size={12} /> : null}>
          Run all checks
        </Button>
      </Popover.Dropdown>
    </Popover>
  );
}
