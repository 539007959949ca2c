// A drawing error anywhere replaces the window with a way to reload.
import { Button, Center, Code, Stack, Text, Title } from "@mantine/core";
import { IconAlertTriangle } from "@tabler/icons-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

export class ErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("ErrorBoundary caught an error:", error, info);
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <Center h="100vh" p="xl">
        <Stack align="center" gap="sm" maw={520}>
          <IconAlertTriangle size={48} color="var(--mantine-color-orange-6)" />
          <Title order={3}>Something went wrong</Title>
          <Text c="dimmed" ta="center">The app encountered an unexpected error. Click below to reload.</Text>
          <Code c="red" fz="xs">{String(this.state.error.message)}</Code>
          <Button onClick={() => window.location.reload()}>Reload App</Button>
        </Stack>
      </Center>
    );
  }
}
