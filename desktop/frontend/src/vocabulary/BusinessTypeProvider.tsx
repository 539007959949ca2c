// The user's business type, for every view's vocabulary.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { invokeCommand } from "../api/client";
import { WINDOW_EVENTS, useWindowEvent } from "../shell/events";
import { getBusinessTypeConfig, type BusinessTypeConfig, type BusinessTypeValue } from "./businessTypes";

export interface BusinessTypeValueCtx {
  businessType: BusinessTypeValue;
  config: BusinessTypeConfig;
  projectLabel: string;
  projectLabelPlural: string;
  projectLabelLower: string;
  projectLabelPluralLower: string;
  allProjectsLabel: string;
  allProjectsLabelLower: string;
  identificationLabel: string;
  identificationShortLabel: string;
  identifyDescription: string;
}

function valueOf(config: BusinessTypeConfig): BusinessTypeValueCtx {
  return {
    businessType: config.value,
    config,
    projectLabel: config.projectLabel,
    projectLabelPlural: config.projectLabelPlural,
    projectLabelLower: config.projectLabelLower,
    projectLabelPluralLower: config.projectLabelPluralLower,
    allProjectsLabel: config.allProjectsLabel,
    allProjectsLabelLower: config.allProjectsLabelLower,
    identificationLabel: config.identificationLabel,
    identificationShortLabel: config.identificationShortLabel,
    identifyDescription: config.identifyDescription,
  };
}

const OUTSIDE = valueOf(getBusinessTypeConfig("general"));
const Ctx = createContext<BusinessTypeValueCtx | null>(null);
export const useBusinessType = () => useContext(Ctx) ?? OUTSIDE;

export function BusinessTypeProvider({ children }: { children: ReactNode }) {
  const [raw, setRaw] = useState<string | null>(null);
  const load = useCallback(async () => {
    try {
      const s = await invokeCommand<Record<string, unknown> | null>("get_onboarding_settings");
      setRaw(typeof s?.business_type === "string" ? s.business_type : null);
    } catch {
      setRaw(null);
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);
  useWindowEvent(WINDOW_EVENTS.businessTypeChanged, () => void load());
  const value = useMemo(() => valueOf(getBusinessTypeConfig(raw)), [raw]);
  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}
