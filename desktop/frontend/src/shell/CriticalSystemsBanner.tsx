// The strip over the content while a critical system is down.
import { Alert, Anchor } from "@mantine/core";
import { IconAlertTriangle } from "@tabler/icons-react";
import { useNavigate } from "react-router-dom";
import { criticalBanner } from "../status/health";
import { useSystemHealth } from "../status/SystemHealthProvider";

export function CriticalSystemsBanner() {
  const { report } = useSystemHealth();
  const navigate = useNavigate();
  const banner = criticalBanner(report);
  if (!banner) return null;
  return (
    <Alert color="red" radius={0} icon={<IconAlertTriangle size={18} />} title={banner.title} data-testid="critical-banner">
      {banner.text}
      {banner.fixRoute && (
        <>
          {" "}
          <Anchor component="button" size="sm" onClick={() => navigate(banner.fixRoute!)}>
            Open settings
          </Anchor>
        </>
      )}
    </Alert>
  );
}
