// The feature profile and the layout decision every view reads.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { createContext, useContext, useEffect, useMemo, type ReactNode } from "react";
import { invokeCommand } from "../api/client";
import { queryKeys } from "../api/queryClient";
import { writeStorage } from "../storage";
import { WINDOW_EVENTS, useWindowEvent } from "./events";
import { decideSellerMode, normaliseProfile } from "./layoutDecision";

export interface FeatureProfileOptions {
  email_filing_enabled: boolean;
  user_allowlist: string[];
  multi_opp_policy: string;
  rag_enabled: boolean;
  knowledge_graph_enabled: boolean;
  knowledge_graph_user_allowlist: string[];
  debug_collection_enabled: boolean;
  debug_collection_user_allowlist: string[];
  upload_live: boolean;
  file_emails_received_after: number | null;
  allowed_opportunity_ids: string[];
  max_total_uploads: number | null;
  max_uploads_per_opportunity: number | null;
}

export const DEFAULT_PROFILE_OPTIONS: FeatureProfileOptions = {
  email_filing_enabled: false,
  user_allowlist: [],
  multi_opp_policy: "tag_all",
  rag_enabled: false,
  knowledge_graph_enabled: false,
  knowledge_graph_user_allowlist: [],
  debug_collection_enabled: false,
  debug_collection_user_allowlist: [],
  upload_live: false,
  file_emails_received_after: null,
  allowed_opportunity_ids: [],
  max_total_uploads: null,
  max_uploads_per_opportunity: null,
};

export interface FeatureProfileValue {
  profile: "email_filing" | "full";
  locked: boolean;
  options: FeatureProfileOptions;
  source: string;
  isEmailFilingProfile: boolean;
  ragEnabled: boolean;
  isSellerMode: boolean;
  isLoading: boolean;
  refresh: () => void;
}

const OUTSIDE: FeatureProfileValue = {
  profile: "full",
  locked: false,
  options: DEFAULT_PROFILE_OPTIONS,
  source: "default",
  isEmailFilingProfile: false,
  ragEnabled: false,
  isSellerMode: false,
  isLoading: false,
  refresh: () => undefined,
};

const Ctx = createContext<FeatureProfileValue | null>(null);
export const useFeatureProfile = () => useContext(Ctx) ?? OUTSIDE;

type Rec = Record<string, unknown>;

export function useOnboardingSettingsQuery() {
  return useQuery({
    queryKey: queryKeys.onboardingSettings,
    queryFn: async () => (await invokeCommand<Rec | null>("get_onboarding_settings")) ?? {},
  });
}

export function FeatureProfileProvider({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const profileQuery = useQuery({
    queryKey: queryKeys.featureProfileState,
    queryFn: () => invokeCommand<Rec>("get_feature_profile_state"),
  });
  const settingsQuery = useOnboardingSettingsQuery();

  useWindowEvent(WINDOW_EVENTS.featureProfileChanged, () => client.invalidateQueries({ queryKey: queryKeys.featureProfileState }));
  useWindowEvent(WINDOW_EVENTS.appLayoutChanged, () => client.invalidateQueries({ queryKey: queryKeys.onboardingSettings }));
  useWindowEvent(WINDOW_EVENTS.businessTypeChanged, () => client.invalidateQueries({ queryKey: queryKeys.onboardingSettings }));

  const state = profileQuery.data;
  const profile = state ? normaliseProfile(state.profile) : null;
  const settings = settingsQuery.isSuccess ? settingsQuery.data : undefined;
  const isSellerMode = decideSellerMode({ profile, settings });

  useEffect(() => {
    if (profile) writeStorage("feature_profile_last_known", profile);
  }, [profile]);
  useEffect(() => {
    if (settings !== undefined) writeStorage("app_layout_last_known", isSellerMode ? "seller" : "full");
  }, [settings, isSellerMode]);

  const value = useMemo<FeatureProfileValue>(() => {
    const options = { ...DEFAULT_PROFILE_OPTIONS, ...((state?.options as Partial<FeatureProfileOptions>) ?? {}) };
    const p = profile ?? "full";
    return {
      profile: p,
      locked: state?.locked === true,
      options,
      source: typeof state?.source === "string" ? state.source : "default",
      isEmailFilingProfile: p === "email_filing",
      ragEnabled: options.rag_enabled === true,
      isSellerMode,
      isLoading: profileQuery.isLoading,
      refresh: () => void client.invalidateQueries({ queryKey: queryKeys.featureProfileState }),
    };
  }, [state, profile, isSellerMode, profileQuery.isLoading, client]);

  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

// Administrator of the workspace: the activation status's tenant role.
export function useActivationRole() {
  const q = useQuery({
    queryKey: queryKeys.activationRole,
    queryFn: () => invokeCommand<Rec>("get_activation_status"),
    staleTime: 60_000,
  });
  const role = typeof q.data?.tenant_role === "string" ? q.data.tenant_role.trim().toLowerCase() : "";
  return { isAdmin: role === "admin", role, isLoading: q.isLoading };
}
