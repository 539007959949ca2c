// Fixture state for `vite --mode fake`: a signed-in, onboarded sales seat with
// a little of everything the shell shows.
const now = () => Math.floor(Date.now() / 1000);

export function demoFixtures(): Record<string, unknown> {
  return {
    get_app_version: "0.3.111",
    get_activation_status: {
      authenticated: true,
      user_id: "demo-user",
      user_email: "demo@example.com",
      tenant_id: "demo-tenant",
      tenant_role: "admin",
    },
    get_onboarding_settings: { onboarding_complete: true, business_type: "sales", app_layout: "full" },
    update_onboarding_settings: null,
    get_feature_profile_state: { profile: "full", locked: false, source: "default" },
    daemon_get_status: { running: true },
    deal_link_take_pending: null,
    reindex_product_help: null,
    get_insight_count: 3,
    list_projects: [
      { id: 1, name: "Acme renewal", project_type: "Deal" },
      { id: 2, name: "Globex pilot", project_type: "Deal" },
    ],
    get_ai_config: { config: { routing_mode: "balanced", local_provider: { provider: "ollama" } } },
    system_health_run_all: () => ({
      generated_at: now(),
      checks: [
        { id: "store", label: "Database", status: "ok", severity: "info", message: "Healthy", fix_route: null },
        {
          id: "mail",
          label: "Mail sync",
          status: "warn",
          severity: "degraded",
          message: "Last sync was 3 hours ago",
          fix_route: "/settings/services/daemon",
        },
      ],
    }),
    list_connectors: [],
    get_team_vector_drift_status: null,
    get_pending_tag_prompt: null,
    get_tag_prompt_status: { remaining_today: 5, daily_cap: 5 },
  };
}
