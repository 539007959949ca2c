// The connector API: CRM, meeting-tool and mailbox commands, one function each.
import { invokeCommand } from "./client";

type Rec = Record<string, unknown>;
const c = <T = unknown>(name: string, args?: Rec) => invokeCommand<T>(name, args);
const n = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

export const connectorApi = {
  listConnectors: <T = Rec[]>() => c<T>("list_connectors"),
  getConnectorConfig: (connectorId: string) => c("get_connector_config", { connectorId }),
  connectConnector: (request: Rec) => c("connect_connector", { request }),
  disconnectConnector: (connectorId: string) => c("disconnect_connector", { connectorId }),
  purgeConnectorData: (connectorId: string) => c("purge_connector_data", { connectorId }),
  getConnectorObjects: (connectorId: string) => c("get_connector_objects", { connectorId }),
  saveConnectorImportConfig: (request: Rec) => c("save_connector_import_config", { request }),
  runConnectorSyncNow: (connectorId: string, forceFullSync = false) => c("run_connector_sync_now", { connectorId, forceFullSync }),
  getConnectorSyncStatus: <T = Rec>(connectorId: string) => c<T>("get_connector_sync_status", { connectorId }),
  listConnectorRecords: (connectorId: string, objectType: string, limit?: number, offset?: number) =>
    c("list_connector_records", { connectorId, objectType, limit: n(limit), offset: n(offset) }),
  listConnectorSyncRuns: (connectorId: string, limit?: number, offset?: number) =>
    c("list_connector_sync_runs", { connectorId, limit: n(limit), offset: n(offset) }),
  getConnectorSyncRun: (runId: number) => c("get_connector_sync_run", { runId }),

  listSalesforceSyncedEmails: (filter: Rec, limit?: number, offset?: number) =>
    c("list_salesforce_synced_emails", { filter, limit: n(limit), offset: n(offset) }),
  searchSalesforceDeals: (query: string, limit?: number) => c("search_salesforce_deals", { query, limit: n(limit) }),
  resolveSalesforceDeal: (query: string) => c("resolve_salesforce_deal", { query }),
  inspectSalesforceDealLocal: (opportunityId: string) => c("inspect_salesforce_deal_local", { opportunityId }),
  forceRetagSalesforceDeal: (opportunityId: string) => c("force_retag_salesforce_deal", { opportunityId }),
  forceResyncSalesforceDeal: (opportunityId: string) => c("force_resync_salesforce_deal", { opportunityId }),
  probeSalesforceDealRemote: (opportunityId: string) => c("probe_salesforce_deal_remote", { opportunityId }),
  listEmailTagDetail: (emailId: number) => c("list_email_tag_detail", { emailId }),
  getSalesforceDiagnostics: () => c("get_salesforce_diagnostics"),
  getEmailFilingDiagnostics: () => c("get_email_filing_diagnostics"),
  explainEmailFiling: (emailId: number) => c("explain_email_filing", { emailId }),
  refreshFeatureProfile: () => c("refresh_feature_profile"),
  testSalesforceConnection: () => c("test_salesforce_connection"),
  resetConnectorSyncCursor: (connectorId: string) => c("reset_connector_sync_cursor", { connectorId }),

  listHubspotSyncedEmails: (filter: Rec, limit?: number, offset?: number) =>
    c("list_hubspot_synced_emails", { filter, limit: n(limit), offset: n(offset) }),
  searchHubspotDeals: (query: string, limit?: number) => c("search_hubspot_deals", { query, limit: n(limit) }),
  resolveHubspotDeal: (query: string) => c("resolve_hubspot_deal", { query }),
  inspectHubspotDealLocal: (dealId: string) => c("inspect_hubspot_deal_local", { dealId }),
  forceRetagHubspotDeal: (dealId: string) => c("force_retag_hubspot_deal", { dealId }),
  forceResyncHubspotDeal: (dealId: string) => c("force_resync_hubspot_deal", { dealId }),
  probeHubspotDealRemote: (dealId: string) => c("probe_hubspot_deal_remote", { dealId }),
  getHubspotDiagnostics: () => c("get_hubspot_diagnostics"),
  testHubspotConnection: () => c("test_hubspot_connection"),

  getClioDiagnostics: () => c("get_clio_diagnostics"),
  listClioSyncedMatters: (filter: Rec, limit?: number, offset?: number) =>
    c("list_clio_synced_matters", { filter, limit: n(limit), offset: n(offset) }),
  searchClioMatters: (query: string, limit?: number) => c("search_clio_matters", { query, limit: n(limit) }),
  resolveClioMatter: (query: string) => c("resolve_clio_matter", { query }),
  inspectClioMatterLocal: (matterId: string) => c("inspect_clio_matter_local", { matterId }),
  testClioConnection: () => c("test_clio_connection"),
  forceResyncClioMatter: (matterId: string) => c("force_resync_clio_matter", { matterId }),

  testGongConnection: () => c("test_gong_connection"),
  searchGongDeals: (query: string, limit?: number) => c("search_gong_deals", { query, limit: n(limit) }),
  listGongSyncedTranscripts: (filter: Rec, limit?: number, offset?: number) =>
    c("list_gong_synced_transcripts", { filter, limit: n(limit), offset: n(offset) }),
  inspectGongDealLocal: (opportunityId: string) => c("inspect_gong_deal_local", { opportunityId }),
  forceRetagGongDeal: (opportunityId: string) => c("force_retag_gong_deal", { opportunityId }),
  listTranscriptTagDetail: (docId: string) => c("list_transcript_tag_detail", { docId }),
  getGongDiagnostics: () => c("get_gong_diagnostics"),
  getGongCallCrmContext: (docId: string) => c("get_gong_call_crm_context", { docId }),
  probeGongForOpportunity: (objectType: string, objectId: string) => c("probe_gong_for_opportunity", { objectType, objectId }),
  probeGongForDomain: (emailNeedle: string, daysLookback?: number) =>
    c("probe_gong_for_domain", { emailNeedle, daysLookback: n(daysLookback) }),
  traceGongCall: (meetingId: string, includeLive?: boolean) => c("trace_gong_call", { meetingId, includeLive: n(includeLive) }),
  matchGongTranscriptsByIdentifier: (includeAlreadyTagged?: boolean, limit?: number) =>
    c("match_gong_transcripts_by_identifier", { includeAlreadyTagged: n(includeAlreadyTagged), limit: n(limit) }),

  addSharedMailbox: (email: string) => c("add_shared_mailbox", { email }),
  removeMailbox: (connectorId: string) => c("remove_mailbox", { connectorId }),
  listEmailSources: () => c("list_email_sources"),
  // The command's own key is camelCase like every other top-level key.
  listCalendarConnectorStatus: (hours?: number) => c("list_calendar_connector_status", { staleAfterHours: n(hours) }),

  getSalesforceAuthUrl: (useSandbox: boolean, instanceUrl?: string, consumerKey?: string) =>
    c("get_salesforce_auth_url", { useSandbox, instanceUrl: n(instanceUrl), consumerKey: n(consumerKey) }),
  exchangeSalesforceCode: (code: string, useSandbox: boolean, instanceUrl?: string, consumerKey?: string, consumerSecret?: string) =>
    c("exchange_salesforce_code", {
      code,
      useSandbox,
      instanceUrl: n(instanceUrl),
      consumerKey: n(consumerKey),
      consumerSecret: n(consumerSecret),
    }),
  connectSalesforceOAuth: (accessToken: string, instanceUrl: string, refreshToken?: string) =>
    c("connect_salesforce_oauth", { accessToken, instanceUrl, refreshToken: n(refreshToken) }),
  startSalesforceOAuthAuto: (useSandbox: boolean, instanceUrl?: string, consumerKey?: string, consumerSecret?: string) =>
    c("start_salesforce_oauth_auto", {
      useSandbox,
      instanceUrl: n(instanceUrl),
      consumerKey: n(consumerKey),
      consumerSecret: n(consumerSecret),
    }),
  startHubspotOAuthAuto: (consumerKey?: string, consumerSecret?: string) =>
    c("start_hubspot_oauth_auto", { consumerKey: n(consumerKey), consumerSecret: n(consumerSecret) }),
  startClioOAuthAuto: (region?: string) => c("start_clio_oauth_auto", { region: n(region) }),
  cancelOAuthFlow: (connectorId: string) => c<boolean>("cancel_oauth_flow", { connectorId }),

  listUnmatchedRecords: (sourceSystem: string, sourceObject: string, limit?: number, offset?: number) =>
    c("list_unmatched_records", { sourceSystem, sourceObject, limit: n(limit), offset: n(offset) }),
  updateRecordCompanyMapping: (recordId: number, companyId?: number | null) =>
    c("update_record_company_mapping", { recordId, companyId: companyId ?? null }),
  updateRecordProjectMapping: (recordId: number, projectId?: number | null) =>
    c("update_record_project_mapping", { recordId, projectId: projectId ?? null }),

  connectGong: (accessKey: string, accessKeySecret: string) => c("connect_gong", { accessKey, accessKeySecret }),
  syncGongTranscripts: (forceFullSync = false) => c("sync_gong_transcripts", { forceFullSync }),
  listGongTranscripts: (limit?: number, offset?: number) => c("list_gong_transcripts", { limit: n(limit), offset: n(offset) }),
  disconnectGong: () => c("disconnect_gong"),
  connectFathom: (apiKey: string) => c("connect_fathom", { apiKey }),
  syncFathomTranscripts: (forceFullSync = false) => c("sync_fathom_transcripts", { forceFullSync }),
  disconnectFathom: () => c("disconnect_fathom"),
  connectTeams: () => c("connect_teams"),
  syncTeamsTranscripts: () => c("sync_teams_transcripts"),
  disconnectTeams: () => c("disconnect_teams"),
  connectGoogleMeet: (accessToken: string, refreshToken?: string) =>
    c("connect_google_meet", { accessToken, refreshToken: n(refreshToken) }),
  syncGoogleMeetTranscripts: () => c("sync_google_meet_transcripts"),
  disconnectGoogleMeet: () => c("disconnect_google_meet"),
  listAllTranscripts: (limit?: number, offset?: number, projectId?: number) =>
    c("list_all_transcripts", { limit: n(limit), offset: n(offset), projectId: n(projectId) }),
  processTranscripts: () => c("process_transcripts"),

  shareConnectorCredentials: (connectorId: string) => c("share_connector_credentials", { connectorId }),
  unshareConnectorCredentials: (connectorId: string) => c("unshare_connector_credentials", { connectorId }),
  listSharedConnectors: () => c("list_shared_connectors"),
  pullSharedConnectors: () => c("pull_shared_connectors"),
};

export const recoverCrmThreadsForProject = (projectId: number) => c("recover_crm_threads_for_project", { projectId });
