// The views loaded on first use, by exported name.
import { pending } from "./PendingView";


export const ProactiveInsightsPage = pending("Today", "get_proactive_insights");
export const Forecast = pending("Forecast");
export const AttachmentDetail = pending("Attachment");
export const Projects = pending("Projects", "list_projects");
export const SellerDeals = pending("Deals", "list_projects");
export const PersonalCRM = pending("My CRM");
export const Tasks = pending("Tasks", "list_tasks", { projectId: null, filter: null });
export const WorkspaceChat = pending("Chat");
export const Notes = pending("Notes");
export const Transcripts = pending("Transcripts");
export const CommitmentsDashboard = pending("Commitments");
export const Companies = pending("Companies", "list_companies", { search: null, limit: 1000, offset: 0 });
export const CompanyDetail = pending("Company");
export const People = pending("People");
export const Settings = pending("General", "get_onboarding_settings");
export const BusinessTypeSettings = pending("Business Type");
export const VocabularyExclusionsSettings = pending("Vocabulary Exclusions");
export const AiSettings = pending("AI", "get_ai_config");
export const CloudSyncSettings = pending("Cloud & Team Mode");
export const Prompts = pending("Prompts");
export const Daemon = pending("Email Sync", "daemon_get_status");
export const GatingSignals = pending("Gating Signals");
export const ProjectIdentify = pending("Project Identify");
export const Pipelines = pending("Pipeline Health");
export const PendingCandidates = pending("Pending Candidates");
export const AiUsage = pending("AI Usage");
export const Connectors = pending("Connectors", "list_connectors");
export const PendingMatches = pending("Pending Matches");
export const Activity = pending("Activity");
export const MigrationsSettings = pending("Database Migrations");
