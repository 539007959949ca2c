// The main layout: header with its widgets, navigation tabs, banners and the routed view.
import { Box, Group, Loader, Center, UnstyledButton, useComputedColorScheme } from "@mantine/core";
import { Suspense, useCallback, useEffect, useState } from "react";
import { Link, Outlet, useLocation, useNavigate } from "react-router-dom";
import { daemonClient } from "../api/daemonClient";
import { AiStatusBadge } from "../status/AiStatusBadge";
import { ConnectorSyncPill } from "../status/ConnectorSyncPill";
import { SystemStatusMenu } from "../status/SystemStatusMenu";
import { TeamIndexDriftBadge } from "../status/TeamIndexDriftBadge";
import { UpdateBanner, UpdaterProvider } from "../status/UpdaterProvider";
import { isForecastAvailable } from "../vocabulary/businessTypes";
import { BusinessTypeProvider, useBusinessType } from "../vocabulary/BusinessTypeProvider";
import { CriticalSystemsBanner } from "./CriticalSystemsBanner";
import { WINDOW_EVENTS, useWindowEvent } from "./events";
import { FeatureProfileProvider, useActivationRole, useFeatureProfile } from "./FeatureProfileProvider";
import { InsightsBell } from "./InsightsBell";
import { buildNavItems, isActivePath } from "./navItems";
import "./layout.css";

export function ViewLoader() {
  return (
    <Center py="xl">
      <Loader size="sm" />
    </Center>
  );
}

function useProjectTypes(businessType: string): string[] {
  const [types, setTypes] = useState<string[]>([]);
  const load = useCallback(async () => {
    try {
      const list = ((await daemonClient.listProjects<Record<string, unknown>[]>()) ?? []) as Record<string, unknown>[];
      setTypes(list.map((p) => String(p.project_type ?? "")));
    } catch {
      setTypes([]);
    }
  }, []);
  useEffect(() => void load(), [load, businessType]);
  useWindowEvent(WINDOW_EVENTS.projectsChanged, () => void load());
  return types;
}

export function NavTabs() {
  const { pathname } = useLocation();
  const { isSellerMode } = useFeatureProfile();
  const { businessType, projectLabelPlural } = useBusinessType();
  const { isAdmin } = useActivationRole();
  const projectTypes = useProjectTypes(businessType);
  const items = buildNavItems({
    seller: isSellerMode,
    admin: isAdmin,
    projectLabelPlural,
    forecast: isForecastAvailable(businessType, projectTypes),
  });
  return (
    <nav className="nav-tabs" aria-label="Main">
      {items.map((item) => {
        const active = isActivePath(pathname, item.path);
        return (
          <Link key={item.path} to={item.path} className={active ? "nav-tab nav-tab--active" : "nav-tab"} aria-current={active ? "page" : undefined}>
            {item.label}
          </Link>
        );
      })}
    </nav>
  );
}

function Header() {
  const scheme = useComputedColorScheme("light");
  const navigate = useNavigate();
  const { isSellerMode } = useFeatureProfile();
  return (
    <header className={`app-header app-header--${scheme}`}>
      <Group h={58} px="md" justify="space-between" wrap="nowrap">
        <UnstyledButton onClick={() => navigate("/")} aria-label="Home">
          <img src="./parvix.svg" alt="Parvix" height={38} className={`app-logo app-logo--${scheme}`} />
        </UnstyledButton>
        <Box style={{ flex: 1, maxWidth: 600 }} />
        <Group gap="xs" wrap="nowrap">
          <ConnectorSyncPill />
          <TeamIndexDriftBadge />
          <AiStatusBadge />
          <SystemStatusMenu />
          {!isSellerMode && <InsightsBell />}
        </Group>
      </Group>
      <NavTabs />
    </header>
  );
}

export function AppLayout() {
  return (
    <UpdaterProvider>
      <FeatureProfileProvider>
        <BusinessTypeProvider>
          <div className="app-shell">
            <Header />
            <main className="app-content">
              <UpdateBanner />
              <CriticalSystemsBanner />
              <Suspense fallback={<ViewLoader />}>
                <Outlet />
              </Suspense>
            </main>
          </div>
        </BusinessTypeProvider>
      </FeatureProfileProvider>
    </UpdaterProvider>
  );
}
