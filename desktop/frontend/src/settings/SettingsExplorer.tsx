// The frame of every settings page: the navigation tree and the chosen page.
import { ActionIcon, Box, Drawer, Group, NavLink, ScrollArea, Stack, Text, Title, UnstyledButton, useComputedColorScheme } from "@mantine/core";
import { useMediaQuery } from "@mantine/hooks";
import {
  IconActivity, IconAdjustments, IconAddressBook, IconBrain, IconBriefcase, IconBuilding, IconChartBar, IconChecklist,
  IconChevronDown, IconChevronRight, IconCloud, IconDatabase, IconFilter, IconGitMerge, IconHeartbeat,
  IconListSearch, IconMail, IconMenu2, IconMessageChatbot, IconMicrophone, IconNotes, IconPlugConnected, IconSettings,
  IconTag, IconUsers,
} from "@tabler/icons-react";
import { Suspense, useMemo, useState } from "react";
import type { Icon } from "@tabler/icons-react";
import { Outlet, useLocation, useNavigate } from "react-router-dom";
import { useFeatureProfile } from "../shell/FeatureProfileProvider";
import { isActivePath } from "../shell/navItems";
import { useBusinessType } from "../vocabulary/BusinessTypeProvider";
import "./settings.css";

export interface SettingsItem {
  label: string;
  path: string;
  icon: Icon;
}

export interface SettingsGroup {
  label: string;
  collapsed?: boolean;
  items: SettingsItem[];
}

export const SELLER_SETTINGS_PATHS = [
  "/settings/configuration/general",
  "/settings/configuration/ai",
  "/settings/services/ai-usage",
  "/settings/services/daemon",
  "/settings/services/connectors",
  "/settings/workspace/transcripts",
];

export function buildSettingsGroups(identifyLabel: string): SettingsGroup[] {
  return [
    {
      label: "Account",
      items: [
        { label: "General", path: "/settings/configuration/general", icon: IconSettings },
        { label: "Business Type", path: "/settings/configuration/business-type", icon: IconBriefcase },
      ],
    },
    {
      label: "AI",
      items: [
        { label: "AI", path: "/settings/configuration/ai", icon: IconBrain },
        { label: "Cloud & Team Mode", path: "/settings/configuration/cloud", icon: IconCloud },
        { label: "Prompts", path: "/settings/configuration/prompts", icon: IconMessageChatbot },
        { label: "AI Usage", path: "/settings/services/ai-usage", icon: IconChartBar },
      ],
    },
    {
      label: "Connections",
      items: [
        { label: "Email Sync", path: "/settings/services/daemon", icon: IconMail },
        { label: "Connectors", path: "/settings/services/connectors", icon: IconPlugConnected },
      ],
    },
    {
      label: "Data",
      items: [
        { label: "Companies", path: "/settings/crm-data/companies", icon: IconBuilding },
        { label: "People", path: "/settings/crm-data/people", icon: IconUsers },
        { label: "Tasks", path: "/settings/workspace/tasks", icon: IconChecklist },
        { label: "Notes", path: "/settings/workspace/notes", icon: IconNotes },
        { label: "Transcripts", path: "/settings/workspace/transcripts", icon: IconMicrophone },
        { label: "Commitments", path: "/settings/workspace/commitments", icon: IconAddressBook },
      ],
    },
    {
      label: "Diagnostics",
      collapsed: true,
      items: [
        { label: "Pipeline Health", path: "/settings/services/pipelines", icon: IconHeartbeat },
        { label: "Gating Signals", path: "/settings/services/gating", icon: IconFilter },
        { label: identifyLabel, path: "/settings/services/project-identify", icon: IconTag },
        { label: "Pending Matches", path: "/settings/services/pending-matches", icon: IconGitMerge },
        { label: "Pending Candidates", path: "/settings/services/pending-candidates", icon: IconListSearch },
        { label: "Vocabulary Exclusions", path: "/settings/configuration/vocabulary-exclusions", icon: IconAdjustments },
        { label: "Activity", path: "/settings/services/activity", icon: IconActivity },
        { label: "Database Migrations", path: "/settings/services/migrations", icon: IconDatabase },
      ],
    },
  ];
}

export function filterSettingsGroupsForSeller(groups: SettingsGroup[], seller: boolean): SettingsGroup[] {
  if (!seller) return groups;
  return groups
    .map((g) => ({ ...g, items: g.items.filter((i) => SELLER_SETTINGS_PATHS.includes(i.path)) }))
    .filter((g) => g.items.length > 0);
}

function SettingsTree({ groups, onPick }: { groups: SettingsGroup[]; onPick: (path: string) => void }) {
  const { pathname } = useLocation();
  const [opened, setOpened] = useState<Set<string>>(new Set());
  const toggle = (label: string) =>
    setOpened((prev) => {
      const next = new Set(prev);
      if (next.has(label)) next.delete(label);
      else next.add(label);
      return next;
    });
  return (
    <Stack gap="md">
      {groups.map((g) => {
        const hasActive = g.items.some((i) => isActivePath(pathname, i.path));
        const open = !g.collapsed || opened.has(g.label) || hasActive;
        const heading = (
          <Text size="xs" fw={700} c="dimmed" tt="uppercase">
            {g.label}
          </Text>
        );
        return (
          <div key={g.label} role="group" aria-label={g.label}>
            {g.collapsed ? (
              <UnstyledButton onClick={() => toggle(g.label)} aria-expanded={open} className="settings-group-toggle">
                <Group gap={4}>
                  {open ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
                  {heading}
                </Group>
              </UnstyledButton>
            ) : (
              heading
            )}
            {open && (
              <Stack gap={2} mt={6}>
                {g.items.map((item) => {
                  const Icon = item.icon;
                  const active = isActivePath(pathname, item.path);
                  return (
                    <NavLink
                      key={item.path}
                      href={`#${item.path}`}
                      label={item.label}
                      leftSection={<Icon size={16} />}
                      active={active}
                      aria-current={active ? "page" : undefined}
                      style={{ borderRadius: 8 }}
                      onClick={(e) => {
                        e.preventDefault();
                        onPick(item.path);
                      }}
                    />
                  );
                })}
              </Stack>
            )}
          </div>
        );
      })}
    </Stack>
  );
}

export function SettingsExplorer() {
  const navigate = useNavigate();
  const { isSellerMode } = useFeatureProfile();
  const { identificationShortLabel } = useBusinessType();
  const narrow = useMediaQuery("(max-width: 48em)");
  const scheme = useComputedColorScheme("light");
  const [drawer, setDrawer] = useState(false);
  const groups = useMemo(
    () => filterSettingsGroupsForSeller(buildSettingsGroups(identificationShortLabel), isSellerMode),
    [identificationShortLabel, isSellerMode],
  );
  const pick = (path: string) => {
    setDrawer(false);
    navigate(path);
  };
  return (
    <div className={`settings-explorer settings-explorer--${scheme}`}>
      <Group className="settings-header" justify="space-between" px="lg" py="sm">
        <Title order={2}>Settings</Title>
        {narrow && (
          <ActionIcon variant="subtle" aria-label="Open settings navigation" onClick={() => setDrawer(true)}>
            <IconMenu2 size={20} />
          </ActionIcon>
        )}
      </Group>
      <div className="settings-body" style={{ gridTemplateColumns: narrow ? "1fr" : "260px 1fr" }}>
        {!narrow && (
          <ScrollArea className="settings-nav" component="nav" aria-label="Settings">
            <Box p={16}>
              <SettingsTree groups={groups} onPick={pick} />
            </Box>
          </ScrollArea>
        )}
        <ScrollArea className="settings-page">
          <Box p={24}>
            <Suspense fallback={null}>
              <Outlet />
            </Suspense>
          </Box>
        </ScrollArea>
      </div>
      <Drawer opened={drawer} onClose={() => setDrawer(false)} title="Settings Navigation" size="85%" position="left">
        <SettingsTree groups={groups} onPick={pick} />
      </Drawer>
    </div>
  );
}
