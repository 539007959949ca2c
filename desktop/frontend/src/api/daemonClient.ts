// The API client: one method per command, arguments under the command's
// camelCase keys, an optional argument that is not given sent as null.
import { invokeCommand } from "./client";
import { mergeSettings, toAppSettings, type AppSettings, type SettingsPatch, type SettingsRecord } from "./settingsConversion";

type Id = number;
type Rec = Record<string, unknown>;
const c = <T = unknown>(name: string, args?: Rec) => invokeCommand<T>(name, args);
const n = <T>(v: T | undefined): T | null => (v === undefined ? null : v);
const blankToNull = (s: string | null | undefined) => (s ? s : null);

async function updateFromList(
  listCommand: string,
  updateCommand: string,
  key: "project" | "company",
  noun: string,
  id: Id,
  changes: Rec,
): Promise<unknown> {
  const list = (await c<Rec[]>(listCommand, listCommand === "list_companies" ? { search: null, limit: 1000, offset: 0 } : {})) ?? [];
  const current = list.find((r) => r.id === id);
  if (!current) throw new Error(`${noun} ${id} not found`);
  return c(updateCommand, { [key]: { ...current, ...changes } });
}

export const daemonClient = {
  getStatus: () => c("daemon_get_status"),
  getAiConfig: () => c("get_ai_config"),
  async getSettings(): Promise<AppSettings> {
    return toAppSettings(await c<SettingsRecord | null>("get_onboarding_settings"));
  },
  async updateSettings(patch: SettingsPatch): Promise<AppSettings> {
    const current = await c<SettingsRecord | null>("get_onboarding_settings");
    await c("update_onboarding_settings", { settings: mergeSettings(current, patch) });
    return daemonClient.getSettings();
  },
  getOnboardingSettings: <T = SettingsRecord>() => c<T>("get_onboarding_settings"),
  updateOnboardingSettings: (settings: SettingsRecord) => c("update_onboarding_settings", { settings }),

  listTasks: (projectId?: Id, filter?: string) => c("list_tasks", { projectId: n(projectId), filter: n(filter) }),
  listCompanyIssues: (companyId: Id) => c("list_company_issues", { companyId }),
  dismissTask: (taskId: string) => c("dismiss_task", { taskId }),
  addTaskToCalendar: (taskId: string) => c("add_task_to_calendar", { taskId }),
  bulkDismissTasks: (taskIds: string[]) => c("bulk_dismiss_tasks", { taskIds }),
  bulkAddTasksToCalendar: (taskIds: string[]) => c("bulk_add_tasks_to_calendar", { taskIds }),
  deleteTask: (taskId: string) => c("delete_task", { taskId }),
  bulkDeleteTasks: (taskIds: string[]) => c("bulk_delete_tasks", { taskIds }),

  listEmails: (query: Rec) => c("list_emails", { query }),
  listEmailsPage: (query: Rec) => c("list_emails_with_count", { query }),
  countEmails: (query: Rec) => c<number>("count_emails", { query }),
  executeEmailAction: (request: Rec) => c("execute_email_action", { request }),
  recommendEmailOwner: (request: Rec) => c("recommend_email_owner", { request }),
  assignEmailOwner: (request: Rec) => c("assign_email_owner", { request }),
  retractEmailOwnerAssignment: (request: Rec) => c("retract_email_owner_assignment", { request }),
  listProjectAssignments: (projectId: Id) => c("list_project_assignments", { projectId }),
  listActivities: (projectId?: Id) => c("list_activities", { projectId: n(projectId) }),

  listPeople: (search?: string, limit = 100, offset = 0, companyId?: Id) =>
    c("list_people", { search: blankToNull(search), limit, offset, companyId: n(companyId) }),
  getPersonCrmProfile: (personId: Id, limit = 20) => c("get_person_crm_profile", { personId, limit }),
  updatePersonCrm: (personId: Id, request: Rec) => c("update_person_crm", { personId, request }),
  syncTeamMembersToPeople: () => c("sync_team_members_to_people"),

  listLocalNotes: (search?: string, projectId?: Id, limit = 200, offset = 0) =>
    c("list_local_notes", { search: blankToNull(search), projectId: n(projectId), limit, offset }),
  listProjectNotes: (projectId: Id, limit = 200, offset = 0) =>
    c("list_local_notes", { search: null, projectId: n(projectId), limit, offset }),
  getLocalNote: (noteId: string) => c("get_local_note", { noteId }),
  createLocalNote: (title: string, body: string, projectId?: Id | null) =>
    c("create_local_note", { request: { title, body, project_id: projectId ?? null } }),
  updateLocalNote: (noteId: string, title: string, body: string, projectId?: Id | null) =>
    c("update_local_note", { noteId, request: { title, body, project_id: projectId ?? null } }),
  deleteLocalNote: (noteId: string) => c("delete_local_note", { noteId }),

  listProjects: <T = Rec[]>() => c<T>("list_projects"),
  createProject: (fields: Rec) => c("create_project", { project: { ...fields, id: 0, createdAt: 0, updatedAt: 0 } }),
  updateProject: (id: Id, changes: Rec) => updateFromList("list_projects", "update_project", "project", "Project", id, changes),
  listCompanies: () => c("list_companies", { search: null, limit: 1000, offset: 0 }),
  createCompany: (fields: Rec) => c("create_company", { company: { ...fields, id: 0, createdAt: 0, updatedAt: 0 } }),
  updateCompany: (id: Id, changes: Rec) => updateFromList("list_companies", "update_company", "company", "Company", id, changes),
  getCompanyDetails: (id: Id | string) => c("get_company_details", { id: Number(id) }),

  startProjectIdentifyScan: (projectId: Id, scope: Rec) => c("start_project_identify_scan", { projectId, scope }),
  getProjectIdentifyScanStatus: (scanId: string) => c("get_project_identify_scan_status", { scanId }),
  listProjectIdentifyScanResults: (scanId: string, minScore: number, limit?: number, offset?: number) =>
    c("list_project_identify_scan_results", { scanId, minScore, limit: n(limit), offset: n(offset) }),
  countProjectIdentifyScanResults: (scanId: string, minScore: number) =>
    c("count_project_identify_scan_results", { scanId, minScore }),
  applyProjectTagsFromScan: (projectId: Id, emailIds: Id[]) => c("apply_project_tags_from_scan", { projectId, emailIds }),
  cancelProjectIdentifyScan: (scanId: string) => c("cancel_project_identify_scan", { scanId }),
  estimateProjectReprocess: (projectId?: Id) => c("estimate_project_reprocess", { projectId: n(projectId) }),
  startProjectReprocess: (projectId?: Id, mode?: string, opts?: Rec) =>
    c("start_project_reprocess", { projectId: n(projectId), mode: n(mode), opts: n(opts) }),
  getProjectReprocessStatus: (scanId: string) => c("get_project_reprocess_status", { scanId }),
  cancelProjectReprocess: (scanId: string) => c("cancel_project_reprocess", { scanId }),
  getProjectDashboard: (projectId: Id) => c("get_project_dashboard", { projectId }),
  dismissProjectIssue: (issueId: Id, reason?: string) => c("dismiss_project_issue", { issueId, reason: n(reason) }),
  getProjectDealScorecard: (projectId: Id) => c("get_project_deal_scorecard", { projectId }),

  listReferenceSources: () => c("list_reference_sources"),
  listIndustryStarterKits: () => c("list_industry_starter_kits"),
  listIndustryStarterKitRules: (businessType: string) => c("list_industry_starter_kit_rules", { businessType }),
  applyIndustryStarterKit: (businessType?: string | null, selectedRuleIds?: string[] | null) =>
    c("apply_industry_starter_kit", { businessType: businessType ?? null, selectedRuleIds: selectedRuleIds ?? null }),
  upsertReferenceSource: (request: Rec) => c("upsert_reference_source", { request }),
  setReferenceSourceEnabled: (sourceId: string, enabled: boolean) => c("set_reference_source_enabled", { sourceId, enabled }),
  markReferenceSourceRefreshed: (sourceId: string) => c("mark_reference_source_refreshed", { sourceId }),
  syncKnowledgeLibraryNow: () => c("sync_knowledge_library_now"),
  getPromptHierarchyGovernance: () => c("get_prompt_hierarchy_governance"),
  getPromptLayerCatalog: () => c("get_prompt_layer_catalog"),
  previewEffectivePrompt: (agentKind: string, projectId?: Id | null) =>
    c("preview_effective_prompt", { agentKind, projectId: projectId ?? null }),
  savePromptHierarchyPolicyVersion: (request: Rec) => c("save_prompt_hierarchy_policy_version", { request }),
  activatePromptHierarchyPolicyVersion: (versionId: string) => c("activate_prompt_hierarchy_policy_version", { versionId }),
  getDealScoringSettings: () => c("get_deal_scoring_settings"),
  saveDealScoringSettings: (settings: Rec) => c("save_deal_scoring_settings", { request: { settings } }),

  listCommitments: (personId?: Id, projectId?: Id, statusFilter?: string, limit = 100, offset = 0) =>
    c("list_commitments", { personId: n(personId), projectId: n(projectId), statusFilter: n(statusFilter), limit, offset }),
  listPersonCommitments: (personId: Id, limit?: number) => c("list_person_commitments", { personId, limit: n(limit) }),
  updateCommitmentStatus: (commitmentId: Id, status: string) => c("update_commitment_status", { commitmentId, status }),
  listRelationshipAlerts: (limit = 50) => c("list_relationship_alerts", { limit }),
  dismissRelationshipAlert: (alertId: Id) => c("dismiss_relationship_alert", { alertId }),
  listPendingSyncActions: (limit = 50) => c("list_pending_sync_actions", { limit }),
  approveSyncAction: (actionId: Id) => c("approve_sync_action", { actionId }),
  dismissSyncAction: (actionId: Id) => c("dismiss_sync_action", { actionId }),
  getGhostDraft: (emailId: Id) => c("get_ghost_draft", { emailId }),
  markGhostDraftUsed: (draftId: Id) => c("mark_ghost_draft_used", { draftId }),
  listConflictFlags: (projectId?: Id, limit = 50) => c("list_conflict_flags", { projectId: n(projectId), limit }),
  resolveConflict: (conflictId: Id) => c("resolve_conflict", { conflictId }),
  reseedPromptRules: () => c("reseed_prompt_rules"),

  getProactiveInsights: () => c("get_proactive_insights"),
  getInsightCount: () => c<number | null>("get_insight_count"),
  markInsightViewed: (id: Id) => c("mark_insight_viewed", { id }),
  dismissInsight: (id: Id) => c("dismiss_insight", { id }),
  markInsightActed: (id: Id) => c("mark_insight_acted", { id }),
  getUpcomingMeetings: () => c("get_upcoming_meetings"),
};

export type DaemonClient = typeof daemonClient;
