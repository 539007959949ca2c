// The header's AI routing badge.
import { Badge, Tooltip } from "@mantine/core";
import { useCallback, useEffect, useState } from "react";
import { useNavigate } from "react-router-dom";
import { trackEvent } from "../api/analytics";
import { invokeCommand } from "../api/client";
import { WINDOW_EVENTS, useWindowEvent } from "../shell/events";
import { aiBadgeState, type AiBadgeState } from "./aiProviders";

export function AiStatusBadge() {
  const [state, setState] = useState<AiBadgeState | null>(null);
  const navigate = useNavigate();
  const load = useCallback(async () => {
    try {
      setState(aiBadgeState(await invokeCommand<Record<string, unknown>>("get_ai_config")));
    } catch {
      setState(aiBadgeState(null));
    }
  }, []);
  useEffect(() => void load(), [load]);
  useWindowEvent(WINDOW_EVENTS.aiConfigUpdated, () => void load());
  if (!state) return null;
  return (
    <Tooltip label={state.tooltip} multiline w={280}>
      <Badge
        component="button"
        variant="light"
        color={state.color}
        style={{ cursor: "pointer" }}
        data-testid="ai-status-badge"
        onClick={() => {
          trackEvent("ai_mode_badge_clicked", { mode: state.mode });
          navigate("/settings/configuration/ai");
        }}
      >
        {state.label}
      </Badge>
    </Tooltip>
  );
}
