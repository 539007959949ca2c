// The window's one query cache and the keys shared between views.
import { QueryClient } from "@tanstack/react-query";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, refetchOnWindowFocus: false, retry: 1 },
    },
  });
}

export const queryKeys = {
  onboardingSettings: ["onboardingSettings"] as const,
  featureProfileState: ["featureProfileState"] as const,
  activationRole: ["activationStatus", "tenantRole"] as const,
  explainEmailFiling: (emailId: number) => ["emailFiling", "explain", emailId] as const,
};
