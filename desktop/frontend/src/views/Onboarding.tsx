// Onboarding's device sign-in, which is all that shows in activation-only mode.
import { Alert, Button, Card, Center, Stack, Text, Title } from "@mantine/core";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import { errorText, invokeCommand } from "../api/client";
import { dispatchWindowEvent, WINDOW_EVENTS } from "../shell/events";

export function Onboarding({ activationOnly = false }: { activationOnly?: boolean }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const navigate = useNavigate();

  const signIn = async (provider: "microsoft" | "google") => {
    setBusy(true);
    setError(null);
    try {
      const status = await invokeCommand<{ authenticated?: boolean }>("start_activation_oauth", { provider, deviceName: null });
      if (status?.authenticated === true) {
        dispatchWindowEvent(WINDOW_EVENTS.activationChanged);
        if (activationOnly) navigate("/emails");
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Center mih="100vh" p="xl" data-testid="onboarding" data-activation-only={activationOnly ? "true" : "false"}>
      <Card w={440}>
        <Stack gap="md">
          <Title order={2}>Activate this device</Title>
          <Text c="dimmed">Sign in once to link this Parvix install to your Jorv account.</Text>
          <Button loading={busy} onClick={() => void signIn("microsoft")}>Continue with Microsoft</Button>
          <Button loading={busy} variant="default" onClick={() => void signIn("google")}>Continue with Google</Button>
          {error && (
            <Alert color="red" title="Activation failed">
              {error}
            </Alert>
          )}
        </Stack>
      </Card>
    </Center>
  );
}
