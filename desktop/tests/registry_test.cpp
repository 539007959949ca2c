// The registry against the published command lists: every name, the
// synchronous ones, the ones without arguments and the length histogram.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "parvix/desktop/command_registry.hpp"

namespace parvix::desktop {
namespace {

const std::vector<std::string_view> kAllNames = {
    "get_sync_stats", "check_classic_outlook", "connect_classic_outlook", "disconnect_classic_outlook",
    "get_active_email_source", "get_api_base_url", "get_app_version", "get_attachment_storage_path",
    "get_classic_outlook_data_file_path", "get_db_path", "get_deal_involvement", "greet",
    "hide_insight_tray_window", "list_company_documents", "list_document_versions", "list_project_documents",
    "log_client_event", "migrations_get_sql", "migrations_list", "migrations_reseed_actionable_prompts",
    "migrations_reseed_project_type_prompts", "migrations_run_all", "migrations_run_history",
    "migrations_run_single", "pin_document_family", "set_active_email_source", "set_attachment_storage_path",
    "set_classic_outlook_data_file_path", "set_db_path", "show_insight_tray_window", "system_health_recheck",
    "system_health_run_all", "update_tray_badge", "daemon_cancel_manual_sync", "daemon_clear_logs",
    "daemon_clear_manual_sync", "daemon_delete_all_data", "daemon_get_config", "daemon_get_recent_logs",
    "daemon_get_status", "daemon_is_manual_sync_active", "daemon_pause_manual_sync", "daemon_read_log_files",
    "daemon_restart", "daemon_save_config", "daemon_start", "daemon_stop", "get_embedding_backlog",
    "activate_with_token", "cancel_oauth_flow", "check_gmail_connection", "check_gmail_mail_access",
    "check_office365_connection", "clear_activation", "cloud_logout", "complete_activation_oauth",
    "complete_cloud_login", "connector_draft_delete", "connector_draft_get", "connector_draft_set",
    "disconnect_gmail", "disconnect_office365", "get_activation_status", "get_cloud_token_usage_today",
    "get_device_access_token", "get_email_oauth_config", "get_suggested_device_name", "poll_gmail_oauth",
    "retry_keychain_load", "retry_platform_auth", "save_email_oauth_config_cmd", "start_activation_oauth",
    "start_gmail_oauth", "start_gmail_oauth_browser", "start_oauth_browser", "chat_retrieval_get_settings",
    "chat_retrieval_save_settings", "count_chat_attachments", "create_chat_message", "create_chat_thread",
    "delete_project_type_prompt_config", "execute_pinned_prompt_action", "find_similar_exemplar", "get_chat_thread",
    "get_latest_chat_thread", "get_next_prompt_suggestions", "get_rag_retrieval_metrics", "get_suggested_prompts",
    "list_chat_answer_feedback", "list_project_prompt_types", "list_project_type_prompt_configs",
    "list_project_type_prompt_history", "mark_feedback_applied_to_guidance", "quick_answer_preview", "quick_search",
    "record_chat_answer_feedback", "save_project_type_prompt", "upsert_project_type_prompt_config",
    "add_shared_mailbox", "add_task_to_calendar", "apply_project_tags_from_scan", "approve_sync_action",
    "archive_company", "bulk_add_tasks_to_calendar", "bulk_delete_tasks", "bulk_dismiss_tasks",
    "cancel_project_identify_scan", "cancel_project_reprocess", "confirm_subtype_suggestion", "count_emails",
    "count_project_identify_scan_results", "create_action_calendar_event", "create_company", "create_local_note",
    "create_project", "create_relationship_alert", "delete_local_note", "delete_project", "delete_task",
    "dismiss_project_issue", "dismiss_relationship_alert", "dismiss_subtype_suggestion", "dismiss_sync_action",
    "dismiss_task", "download_email_attachment_original", "estimate_project_reprocess", "get_assignment_policy",
    "get_attachment_details", "get_company_details", "get_deal_crm_fields", "get_email_details", "get_ghost_draft",
    "get_local_note", "get_person_crm_profile", "get_pipeline_capabilities", "get_pipeline_run",
    "get_project_dashboard", "get_project_deal_scorecard", "get_project_identify_scan_status",
    "get_project_reprocess_status", "get_project_with_team", "get_subtype_suggestion", "get_time_range_analytics",
    "list_activities", "list_attachments_for_email", "list_calendar_connector_status", "list_commitments",
    "list_companies", "list_company_issues", "list_conflict_flags", "list_connected_email_sources",
    "list_email_sources", "list_emails", "list_emails_with_count", "list_local_notes", "list_pending_sync_actions",
    "list_people", "list_person_commitments", "list_person_documents", "list_project_identify_scan_results",
    "list_projects", "list_relationship_alerts", "list_sender_domains", "list_tasks", "mark_ghost_draft_used",
    "reindex_all_emails", "reindex_project_emails", "remove_mailbox", "resolve_conflict", "run_a_then_b",
    "run_graph_a", "run_graph_b", "run_pipeline", "save_assignment_policy", "set_manual_deal_fields",
    "set_project_team", "set_project_user_instructions", "start_project_identify_scan", "start_project_reprocess",
    "sync_team_members_to_people", "tag_transcript_to_project", "update_commitment_status", "update_company",
    "update_local_note", "update_person_crm", "update_project", "upsert_project_pulse", "acknowledge_insight",
    "capture_portfolio_snapshot_now", "deal_score_refresh_need", "dismiss_insight", "generate_deal_brief",
    "generate_demo_prep", "generate_forecast_narrative", "get_cloud_sync_runtime_stats", "get_deal_brief",
    "get_deal_corpus_coverage", "get_deal_crm_resync_capability", "get_deal_intel_report", "get_deal_pulse",
    "get_deal_read_feedback", "get_deal_snapshot", "get_discovery_score_history", "get_forecast_report",
    "get_insight_count", "get_proactive_insights", "get_signal_ledger_for_project", "get_unacknowledged_count",
    "get_upcoming_meetings", "list_deal_pulses", "list_upcoming_commitments", "mark_insight_acted",
    "mark_insight_viewed", "process_deal_after_crm_resync", "rate_deal_read", "resync_deal_from_crm",
    "run_deal_brief_ab", "run_deal_intel_analysis", "write_text_export", "assign_email_owner", "delete_prompt_rule",
    "execute_email_action", "execute_prompt_on_emails", "generate_guardrails", "get_email_matched_actions",
    "get_email_scheduled_meetings", "get_prompt_rule", "identify_prompt_matches", "list_project_assignments",
    "list_prompt_rules", "recommend_email_owner", "refine_email_reply", "refine_instruction_text",
    "reseed_prompt_rules", "resolve_graph_folder_name", "resolve_graph_folder_names",
    "retract_email_owner_assignment", "review_email_draft", "run_prompt_simulation", "upsert_prompt_rule",
    "add_sent_domain", "allow_domain_and_import", "assign_chip_project", "clear_chip_project",
    "clear_sent_domain_allowlist", "confirm_project_candidate", "count_gated_pending_domains",
    "count_pending_candidates", "create_signal_list", "create_signal_rule", "delete_signal_list",
    "delete_signal_rule", "dismiss_gated_domain", "dismiss_tag_prompt", "get_chip_state",
    "get_crm_thread_recovery_stats", "get_pending_tag_prompt", "get_preset_signal_weights",
    "get_project_identify_settings", "get_sent_domain_allowlist", "get_sent_domain_allowlist_stats",
    "get_tag_prompt_status", "hide_tag_prompt_window", "list_candidates_for_email", "list_gated_domains",
    "list_gated_emails", "list_pending_candidates", "list_signal_lists", "list_signal_rules",
    "log_chip_interaction", "recover_crm_threads_for_project", "reject_chip_candidate", "reject_project_candidate",
    "remove_sent_domain", "run_project_identify_manual", "save_project_identify_settings", "show_tag_prompt_window",
    "submit_tag_prompt_response", "test_gating_email", "trigger_test_tag_prompt", "update_signal_list",
    "update_signal_rule", "connect_connector", "connect_salesforce_oauth", "disconnect_connector",
    "exchange_salesforce_code", "explain_email_filing", "force_resync_clio_matter", "force_resync_hubspot_deal",
    "force_resync_salesforce_deal", "force_retag_hubspot_deal", "force_retag_salesforce_deal",
    "get_clio_diagnostics", "get_connector_config", "get_connector_objects", "get_connector_sync_run",
    "get_connector_sync_status", "get_email_filing_diagnostics", "get_hubspot_diagnostics",
    "get_salesforce_auth_url", "get_salesforce_diagnostics", "inspect_clio_matter_local",
    "inspect_hubspot_deal_local", "inspect_salesforce_deal_local", "list_clio_synced_matters",
    "list_connector_records", "list_connector_sync_runs", "list_connectors", "list_email_tag_detail",
    "list_hubspot_synced_emails", "list_salesforce_synced_emails", "list_unmatched_records",
    "probe_hubspot_deal_remote", "probe_salesforce_deal_remote", "purge_connector_data",
    "reset_connector_sync_cursor", "resolve_clio_matter", "resolve_hubspot_deal", "resolve_salesforce_deal",
    "run_connector_sync_now", "save_connector_import_config", "search_clio_matters", "search_hubspot_deals",
    "search_salesforce_deals", "start_clio_oauth_auto", "start_hubspot_oauth_auto", "start_salesforce_oauth_auto",
    "test_clio_connection", "test_hubspot_connection", "test_salesforce_connection",
    "update_record_company_mapping", "update_record_project_mapping", "connect_fathom", "connect_gong",
    "connect_google_meet", "connect_teams", "disconnect_fathom", "disconnect_gong", "disconnect_google_meet",
    "disconnect_teams", "fetch_deal_transcripts_fathom", "fetch_deal_transcripts_gong", "force_retag_gong_deal",
    "get_gong_call_crm_context", "get_gong_diagnostics", "get_transcript_detail", "inspect_gong_deal_local",
    "list_all_transcripts", "list_deal_fetch_capabilities", "list_gong_synced_transcripts", "list_gong_transcripts",
    "list_transcript_tag_detail", "match_gong_transcripts_by_identifier", "probe_fathom_for_domain",
    "probe_fathom_for_opportunity", "probe_gong_for_domain", "probe_gong_for_opportunity",
    "process_gong_transcripts", "process_transcripts", "search_gong_deals", "sync_fathom_transcripts",
    "sync_gong_transcripts", "sync_google_meet_transcripts", "sync_teams_transcripts", "test_fathom_connection",
    "test_gong_connection", "trace_gong_call", "llama_cpp_calibrate", "llama_cpp_download_model",
    "llama_cpp_engine_info", "llama_cpp_get_calibration", "llama_cpp_list_downloaded", "llama_cpp_list_models",
    "llama_cpp_offload_previews", "llama_cpp_perf_policy", "llama_cpp_probe_hardware", "llama_cpp_recommend",
    "llama_cpp_set_perf_profile", "llama_cpp_start_server", "llama_cpp_status", "llama_cpp_stop_server",
    "ai_preset_catalog", "ai_test_connection", "apply_tier_preset", "discover_local_models",
    "fetch_admin_ai_policy", "foundry_download_model", "foundry_list_catalog", "get_ai_budget_settings",
    "get_ai_call_source_labels", "get_ai_capability", "get_ai_config", "get_ai_usage_breakdown_by_tier",
    "get_ai_usage_by_feature_and_tier", "get_ai_usage_by_model", "get_ai_usage_by_source", "get_ai_usage_daily",
    "get_ai_usage_daily_by_tier", "get_ai_usage_latency_failures", "get_ai_usage_summary",
    "get_available_local_providers", "install_local_runtime", "list_ai_models", "local_ai_recommendations",
    "local_ai_runtime_plan", "ollama_list_catalog", "ollama_pull_model", "save_ai_config", "suggest_ai_preset",
    "update_ai_budget_settings", "cloud_alert_mark", "cloud_alerts_list", "cloud_deal_sync_set_enabled",
    "cloud_deal_sync_status", "export_sync_snapshot", "generate_sync_delta", "get_cloud_admin_url",
    "get_cloud_burndown_today", "get_cloud_config", "get_cloud_connection_info", "get_cloud_sync_status",
    "get_effective_vector_mode_status", "get_team_vector_drift_status", "get_team_vector_sync_stats",
    "import_sync_delta", "list_shared_connectors", "migrate_team_vector_profile", "persist_sync_snapshot",
    "process_team_vector_outbox", "pull_shared_connectors", "refresh_vector_mode_policy", "save_cloud_config",
    "share_connector_credentials", "start_cloud_login", "trigger_cloud_sync", "unshare_connector_credentials",
    "deal_brain_cloud_latest", "deal_brain_cloud_read", "deal_brain_compare", "deal_brain_feedback",
    "deal_link_take_pending", "deal_push_get_prefs", "deal_push_list_bindings", "deal_push_list_mutes",
    "deal_push_notifications", "deal_push_redeem_pairing", "deal_push_save_prefs", "deal_push_unmute",
    "deal_push_unpair", "export_deal_data", "import_deal_data", "import_deal_data_incremental",
    "process_and_score_project", "send_deal_to_jorv", "delete_prompt_attachment", "download_prompt_attachment",
    "kb_get_settings", "kb_reindex", "kb_save_settings", "kb_status", "kb_watch_start", "kb_watch_stop",
    "list_prompt_attachments", "list_reference_source_attachments", "reindex_product_help",
    "upload_prompt_attachment", "upload_reference_source_attachment", "admin_delete_agent_policy",
    "admin_upsert_agent_policy", "apply_email_policy", "clear_imported_reference_sources",
    "delete_reference_attachments", "extract_framework_config", "get_feature_profile_state",
    "get_org_baseline_status", "get_product_feature_flags", "get_prompt_layer_catalog", "list_agent_policies",
    "list_industry_starter_kits", "publish_org_baseline", "refresh_feature_profile", "refresh_org_baseline",
    "scan_methodology_paths", "suggest_email_policy", "suggest_methodology_routing",
    "activate_prompt_hierarchy_policy_version", "apply_industry_starter_kit", "complete_onboarding",
    "get_deal_scoring_settings", "get_onboarding_settings", "get_prompt_hierarchy_governance",
    "get_prompt_rule_stats", "is_onboarding_complete", "list_industry_starter_kit_rules", "list_reference_sources",
    "mark_reference_source_refreshed", "preview_effective_prompt", "save_deal_scoring_settings",
    "save_prompt_hierarchy_policy_version", "set_reference_source_enabled", "sync_knowledge_library_now",
    "update_onboarding_settings", "upsert_reference_source", "debug_snapshot_export_local",
    "debug_snapshot_get_status", "debug_snapshot_set_consent", "debug_snapshot_upload_now",
    "diagnostics_export_bundle", "telemetry_get_status", "telemetry_list_pending", "telemetry_set_auto_submit",
    "telemetry_set_enabled", "telemetry_submit_now",
};

const std::vector<std::string_view> kSynchronous = {
    "ai_preset_catalog", "apply_email_policy", "apply_tier_preset", "cancel_oauth_flow", "check_classic_outlook",
    "connect_classic_outlook", "connector_draft_delete", "connector_draft_get", "connector_draft_set",
    "daemon_get_config", "daemon_is_manual_sync_active", "daemon_save_config", "deal_link_take_pending",
    "disconnect_classic_outlook", "get_active_email_source", "get_ai_call_source_labels", "get_ai_capability",
    "get_app_version", "get_attachment_storage_path", "get_available_local_providers",
    "get_classic_outlook_data_file_path", "get_db_path", "get_email_oauth_config", "get_feature_profile_state",
    "get_org_baseline_status", "get_pipeline_capabilities", "get_preset_signal_weights",
    "get_product_feature_flags", "get_suggested_device_name", "greet", "llama_cpp_engine_info",
    "llama_cpp_get_calibration", "llama_cpp_list_downloaded", "llama_cpp_list_models", "llama_cpp_offload_previews",
    "llama_cpp_perf_policy", "log_client_event", "retry_keychain_load", "save_email_oauth_config_cmd",
    "set_active_email_source", "set_attachment_storage_path", "set_classic_outlook_data_file_path", "set_db_path",
    "suggest_ai_preset", "suggest_email_policy",
};

const std::vector<std::string_view> kWithoutArguments = {
    "ai_preset_catalog", "capture_portfolio_snapshot_now", "chat_retrieval_get_settings", "check_classic_outlook",
    "check_gmail_connection", "check_gmail_mail_access", "check_office365_connection", "clear_activation",
    "clear_imported_reference_sources", "clear_sent_domain_allowlist", "cloud_alerts_list", "cloud_logout",
    "connect_classic_outlook", "connect_teams", "count_gated_pending_domains", "count_pending_candidates",
    "daemon_cancel_manual_sync", "daemon_clear_logs", "daemon_clear_manual_sync", "daemon_delete_all_data",
    "daemon_get_config", "daemon_get_status", "daemon_is_manual_sync_active", "daemon_pause_manual_sync",
    "daemon_read_log_files", "daemon_restart", "daemon_stop", "deal_link_take_pending", "deal_push_get_prefs",
    "deal_push_list_bindings", "deal_push_list_mutes", "debug_snapshot_get_status", "disconnect_classic_outlook",
    "disconnect_fathom", "disconnect_gmail", "disconnect_gong", "disconnect_google_meet", "disconnect_office365",
    "disconnect_teams", "export_sync_snapshot", "extract_framework_config", "fetch_admin_ai_policy",
    "foundry_list_catalog", "generate_forecast_narrative", "generate_sync_delta", "get_activation_status",
    "get_active_email_source", "get_ai_budget_settings", "get_ai_call_source_labels", "get_ai_capability",
    "get_ai_config", "get_api_base_url", "get_app_version", "get_assignment_policy", "get_attachment_storage_path",
    "get_available_local_providers", "get_classic_outlook_data_file_path", "get_clio_diagnostics",
    "get_cloud_admin_url", "get_cloud_burndown_today", "get_cloud_config", "get_cloud_connection_info",
    "get_cloud_sync_runtime_stats", "get_cloud_sync_status", "get_cloud_token_usage_today", "get_db_path",
    "get_deal_involvement", "get_deal_scoring_settings", "get_device_access_token",
    "get_effective_vector_mode_status", "get_email_filing_diagnostics", "get_email_oauth_config",
    "get_embedding_backlog", "get_feature_profile_state", "get_gong_diagnostics", "get_hubspot_diagnostics",
    "get_insight_count", "get_onboarding_settings", "get_org_baseline_status", "get_pending_tag_prompt",
    "get_pipeline_capabilities", "get_proactive_insights", "get_product_feature_flags",
    "get_project_identify_settings", "get_prompt_hierarchy_governance", "get_prompt_layer_catalog",
    "get_prompt_rule_stats", "get_salesforce_diagnostics", "get_sent_domain_allowlist",
    "get_sent_domain_allowlist_stats", "get_suggested_device_name", "get_sync_stats", "get_tag_prompt_status",
    "get_team_vector_drift_status", "get_team_vector_sync_stats", "get_unacknowledged_count",
    "get_upcoming_meetings", "hide_insight_tray_window", "hide_tag_prompt_window", "is_onboarding_complete",
    "kb_get_settings", "kb_reindex", "kb_status", "kb_watch_start", "kb_watch_stop", "list_agent_policies",
    "list_connected_email_sources", "list_connectors", "list_deal_pulses", "list_email_sources",
    "list_industry_starter_kits", "list_project_prompt_types", "list_projects", "list_prompt_rules",
    "list_reference_sources", "list_sender_domains", "list_shared_connectors", "list_signal_lists",
    "llama_cpp_engine_info", "llama_cpp_list_downloaded", "llama_cpp_list_models", "llama_cpp_offload_previews",
    "llama_cpp_perf_policy", "llama_cpp_probe_hardware", "llama_cpp_status", "llama_cpp_stop_server",
    "local_ai_recommendations", "local_ai_runtime_plan", "migrate_team_vector_profile", "migrations_list",
    "migrations_reseed_actionable_prompts", "migrations_reseed_project_type_prompts", "migrations_run_all",
    "persist_sync_snapshot", "process_gong_transcripts", "process_team_vector_outbox", "process_transcripts",
    "pull_shared_connectors", "refresh_feature_profile", "refresh_org_baseline", "refresh_vector_mode_policy",
    "reindex_all_emails", "reindex_product_help", "reseed_prompt_rules", "retry_keychain_load",
    "retry_platform_auth", "start_cloud_login", "start_gmail_oauth", "start_gmail_oauth_browser",
    "start_oauth_browser", "sync_google_meet_transcripts", "sync_knowledge_library_now",
    "sync_team_members_to_people", "sync_teams_transcripts", "system_health_run_all", "telemetry_get_status",
    "test_clio_connection", "test_fathom_connection", "test_gong_connection", "test_hubspot_connection",
    "test_salesforce_connection", "trigger_test_tag_prompt",
};

TEST(CommandRegistry, HoldsExactlyThePublishedNames) {
  auto all = registered_commands();
  ASSERT_EQ(all.size(), 513u);
  std::set<std::string_view> registered;
  for (const auto* d : all) registered.insert(d->name);
  EXPECT_EQ(registered, std::set<std::string_view>(kAllNames.begin(), kAllNames.end()));
  for (auto name : kAllNames) {
    const CommandDescriptor* d = find_command(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->name, name);
  }
}

TEST(CommandRegistry, ExecutionKindsAndArgumentFreeCommands) {
  std::set<std::string_view> sync(kSynchronous.begin(), kSynchronous.end());
  std::set<std::string_view> bare(kWithoutArguments.begin(), kWithoutArguments.end());
  ASSERT_EQ(sync.size(), 45u);
  ASSERT_EQ(bare.size(), 162u);
  std::size_t sync_count = 0, bare_count = 0;
  for (const auto* d : registered_commands()) {
    bool is_sync = d->kind == ExecutionKind::Sync;
    EXPECT_EQ(is_sync, sync.contains(d->name)) << d->name;
    EXPECT_EQ(!d->takes_arguments(), bare.contains(d->name)) << d->name;
    sync_count += is_sync;
    bare_count += !d->takes_arguments();
  }
  EXPECT_EQ(sync_count, 45u);
  EXPECT_EQ(bare_count, 162u);
}

TEST(CommandRegistry, LengthHistogram) {
  std::map<std::size_t, int> histogram;
  for (const auto* d : registered_commands()) histogram[d->name.size()]++;
  const std::map<std::size_t, int> expected = {
      {5, 1},   {9, 1},   {10, 2},  {11, 8},  {12, 8},  {13, 4},  {14, 18}, {15, 13}, {16, 20}, {17, 34}, {18, 30},
      {19, 35}, {20, 32}, {21, 43}, {22, 43}, {23, 30}, {24, 33}, {25, 38}, {26, 30}, {27, 23}, {28, 22}, {29, 13},
      {30, 6},  {31, 5},  {32, 6},  {33, 4},  {34, 5},  {35, 1},  {36, 3},  {38, 1},  {40, 1}};
  EXPECT_EQ(histogram, expected);
}

TEST(CommandRegistry, MatchingIsExact) {
  std::set<std::string> names(kAllNames.begin(), kAllNames.end());
  // A variant answers only when it is itself a registered name.
  auto expect_exact = [&](const std::string& query) {
    const CommandDescriptor* d = find_command(query);
    if (names.contains(query)) {
      ASSERT_NE(d, nullptr) << query;
      EXPECT_EQ(d->name, query);
    } else {
      EXPECT_EQ(d, nullptr) << query;
    }
  };
  for (auto name : kAllNames) {
    std::string s(name);
    std::string upper = s;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    std::string last = s;
    last.back() = last.back() == 'z' ? 'y' : static_cast<char>(last.back() + 1);
    std::string hyphens = s;
    for (auto& c : hyphens)
      if (c == '_') c = '-';
    for (const auto& q : {upper, s + " ", s.substr(0, s.size() - 1), last, hyphens, " " + s}) expect_exact(q);
  }
  EXPECT_EQ(find_command(""), nullptr);
  EXPECT_EQ(find_command(std::string(41, 'a')), nullptr);
}

}  // namespace
}  // namespace parvix::desktop
