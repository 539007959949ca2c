// Stands in for a view whose own screen is not built yet: its title, an empty
// state, and its first load, whose failure is reported like any view's.
import { Stack, Title } from "@mantine/core";
import { IconLayoutDashboard } from "@tabler/icons-react";
import { useEffect } from "react";
import { errorText, invokeCommand } from "../api/client";
import { EmptyState } from "../status/EmptyState";
import { notify } from "../status/notify";

export function PendingView({ title, command, args }: { title: string; command?: string; args?: Record<string, unknown> }) {
  useEffect(() => {
    if (!command) return;
    let live = true;
    invokeCommand(command, args).catch((err) => {
      if (live) notify.error(errorText(err), `Could not load ${title}`, { id: `pending-view-${command}` });
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [command]);
  return (
    <Stack p="lg" gap="md" data-testid="view" data-view={title}>
      <Title order={2}>{title}</Title>
      <EmptyState icon={<IconLayoutDashboard size={40} stroke={1.4} />} title="Nothing to show yet" description="This page fills in as its data arrives." />
    </Stack>
  );
}

export const pending = (title: string, command?: string, args?: Record<string, unknown>) => {
  const View = () => <PendingView title={title} command={command} args={args} />;
  View.displayName = title.replace(/\W/g, "");
  return View;
};
