// A centred block for a view with nothing to show.
import { Button, Stack, Text, Title } from "@mantine/core";
import type { ReactNode } from "react";

export function EmptyState(props: { icon?: ReactNode; title: string; description?: string; action?: { label: string; onClick: () => void } }) {
  return (
    <Stack align="center" gap="xs" py="xl" style={{ textAlign: "center" }}>
      {props.icon && <div style={{ width: 48, height: 48, display: "grid", placeItems: "center" }}>{props.icon}</div>}
      <Title order={4}>{props.title}</Title>
      {props.description && <Text c="dimmed" size="sm">{props.description}</Text>}
      {props.action && <Button variant="light" onClick={props.action.onClick}>{props.action.label}</Button>}
    </Stack>
  );
}
