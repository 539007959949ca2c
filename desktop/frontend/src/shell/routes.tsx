// The route table: every view, the settings children and the old paths' redirects.
import { lazy, type ComponentType } from "react";
import { Navigate, Route, useParams } from "react-router-dom";
import { SettingsExplorer } from "../settings/SettingsExplorer";
import { ViewLoader } from "./AppLayout";
import { useFeatureProfile, useOnboardingSettingsQuery } from "./FeatureProfileProvider";
import { InboxView, TranscriptDetailPage } from "../views/eager";

type Registry = typeof import("../views/registry");

// Views other than the inbox and the transcript page load on first use.
function view(name: keyof Registry) {
  const Lazy = lazy(() => import("../views/registry").then((m) => ({ default: m[name] as ComponentType })));
  return <Lazy />;
}

// Home is the pulse page in the seller layout, the projects otherwise; it waits
// for the layout decision's inputs so the first answer is the right one.
function HomeRedirect() {
  const { isSellerMode, isLoading } = useFeatureProfile();
  const settings = useOnboardingSettingsQuery();
  if (isLoading || settings.isLoading) return <ViewLoader />;
  return <Navigate to={isSellerMode ? "/pulse" : "/projects"} replace />;
}

// A redirect that carries the old path's id over.
function RedirectWithId({ to }: { to: string }) {
  const { id = "" } = useParams();
  return <Navigate to={`${to}${encodeURIComponent(id)}`} replace />;
}

export const OLD_PATHS: [string, string][] = [
  ["/tasks", "/settings/workspace/tasks"],
  ["/notes", "/settings/workspace/notes"],
  ["/chat", "/settings/workspace/chat"],
  ["/transcripts", "/settings/workspace/transcripts"],
  ["/companies", "/settings/crm-data/companies"],
  ["/people", "/settings/crm-data/people"],
  ["/settings/general", "/settings/configuration/general"],
  ["/settings/business-type", "/settings/configuration/business-type"],
  ["/settings/ai", "/settings/configuration/ai"],
  ["/settings/cloud", "/settings/configuration/cloud"],
  ["/settings/prompts", "/settings/configuration/prompts"],
  ...["daemon", "gating", "project-identify", "pipelines", "pending-candidates", "ai-usage", "connectors", "pending-matches", "activity"].map(
    (s): [string, string] => [`/services/${s}`, `/settings/services/${s}`],
  ),
];

const OLD_ID_PATHS: [string, string][] = [
  ["/email/:id", "/emails/"],
  ["/project/:id", "/projects/"],
  ["/attachments/:id", "/emails/attachments/"],
  ["/transcript/:id", "/settings/workspace/transcripts/"],
  ["/company/:id", "/settings/crm-data/companies/"],
];

const SETTINGS_CHILDREN: [string, keyof Registry][] = [
  ["workspace/tasks", "Tasks"],
  ["workspace/chat", "WorkspaceChat"],
  ["workspace/notes", "Notes"],
  ["workspace/transcripts", "Transcripts"],
  ["workspace/commitments", "CommitmentsDashboard"],
  ["crm-data/companies", "Companies"],
  ["crm-data/companies/:id", "CompanyDetail"],
  ["crm-data/people", "People"],
  ["configuration/general", "Settings"],
  ["configuration/business-type", "BusinessTypeSettings"],
  ["configuration/vocabulary-exclusions", "VocabularyExclusionsSettings"],
  ["configuration/ai", "AiSettings"],
  ["configuration/cloud", "CloudSyncSettings"],
  ["configuration/prompts", "Prompts"],
  ["services/daemon", "Daemon"],
  ["services/gating", "GatingSignals"],
  ["services/project-identify", "ProjectIdentify"],
  ["services/pipelines", "Pipelines"],
  ["services/pending-candidates", "PendingCandidates"],
  ["services/ai-usage", "AiUsage"],
  ["services/connectors", "Connectors"],
  ["services/pending-matches", "PendingMatches"],
  ["services/activity", "Activity"],
  ["services/migrations", "MigrationsSettings"],
];

const SETTINGS_REDIRECTS: [string, string][] = [
  ["workspace", "/settings/workspace/tasks"],
  ["workspace/insights", "/pulse"],
  ["crm-data", "/settings/crm-data/companies"],
  ["configuration", "/settings/configuration/general"],
  ["services", "/settings/services/daemon"],
];

// The child routes of the main layout (inside the gate).
export function layoutRoutes() {
  return (
    <>
      <Route index element={<HomeRedirect />} />
      <Route path="pulse" element={view("ProactiveInsightsPage")} />
      <Route path="forecast" element={view("Forecast")} />
      <Route path="emails" element={<InboxView />} />
      <Route path="emails/:id" element={<InboxView />} />
      <Route path="emails/attachments/:id" element={view("AttachmentDetail")} />
      <Route path="projects" element={view("Projects")} />
      <Route path="projects/:id" element={view("Projects")} />
      <Route path="deals" element={view("SellerDeals")} />
      <Route path="deals/:id" element={view("SellerDeals")} />
      <Route path="crm" element={view("PersonalCRM")} />
      <Route path="crm/:id" element={view("PersonalCRM")} />
      <Route path="settings" element={<SettingsExplorer />}>
        <Route index element={<Navigate to="/settings/configuration/general" replace />} />
        {SETTINGS_REDIRECTS.map(([p, to]) => (
          <Route key={p} path={p} element={<Navigate to={to} replace />} />
        ))}
        <Route path="workspace/transcripts/:id" element={<TranscriptDetailPage />} />
        {SETTINGS_CHILDREN.map(([p, name]) => (
          <Route key={p} path={p} element={view(name)} />
        ))}
      </Route>
      {OLD_ID_PATHS.map(([p, to]) => (
        <Route key={p} path={p} element={<RedirectWithId to={to} />} />
      ))}
      {OLD_PATHS.map(([p, to]) => (
        <Route key={p} path={p} element={<Navigate to={to} replace />} />
      ))}
    </>
  );
}
