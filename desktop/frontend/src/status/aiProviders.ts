// The AI provider choices the AI views share, with the header's short names.
export interface AiProviderOption {
  value: string;
  label: string;
  local: boolean;
  needsApiKey: boolean;
  defaultBaseUrl: string | null;
  shortName: string;
}

export const AI_PROVIDER_CATALOG: readonly AiProviderOption[] = [
  { value: "llama_cpp", label: "llama.cpp", local: true, needsApiKey: false, defaultBaseUrl: null, shortName: "llama.cpp" },
  { value: "amd_lemonade", label: "AMD Lemonade", local: true, needsApiKey: false, defaultBaseUrl: "http://localhost:8000/api/v1", shortName: "Lemonade" },
  { value: "ollama", label: "Ollama", local: true, needsApiKey: false, defaultBaseUrl: "http://localhost:11434", shortName: "Ollama" },
  { value: "foundry_local", label: "Foundry Local", local: true, needsApiKey: false, defaultBaseUrl: null, shortName: "Foundry" },
  { value: "jorv", label: "Jorv AI (recommended)", local: false, needsApiKey: false, defaultBaseUrl: null, shortName: "Jorv AI" },
  { value: "azure_open_ai", label: "Azure OpenAI", local: false, needsApiKey: true, defaultBaseUrl: null, shortName: "Azure" },
  { value: "open_ai", label: "OpenAI", local: false, needsApiKey: true, defaultBaseUrl: "https://api.openai.com/v1", shortName: "OpenAI" },
  { value: "google_gemini", label: "Google Gemini", local: false, needsApiKey: true, defaultBaseUrl: null, shortName: "Gemini" },
  { value: "anthropic", label: "Anthropic", local: false, needsApiKey: true, defaultBaseUrl: "https://api.anthropic.com", shortName: "Claude" },
];

export const LOCAL_PROVIDERS = new Set(["amd_lemonade", "ollama", "foundry_local", "llama_cpp"]);
export const providerShortName = (v: unknown) => AI_PROVIDER_CATALOG.find((p) => p.value === v)?.shortName ?? null;

type Rec = Record<string, unknown>;
export interface AiBadgeState {
  mode: "unconfigured" | "local_only" | "cloud_only" | "balanced" | "custom";
  label: string;
  color: string;
  tooltip: string;
}

// The header badge from the result of get_ai_config (null when it failed).
export function aiBadgeState(result: Rec | null | undefined): AiBadgeState {
  const config = result?.config as Rec | null | undefined;
  if (!config || Object.keys(config).length === 0)
    return { mode: "unconfigured", label: "AI not configured", color: "orange", tooltip: "Click to configure an AI provider." };
  const mode = typeof config.routing_mode === "string" && config.routing_mode ? config.routing_mode : "balanced";
  const provider = config.provider;
  const localName =
    providerShortName((config.local_provider as Rec | null)?.provider) ?? (LOCAL_PROVIDERS.has(String(provider)) ? providerShortName(provider) : null);
  const cloudName =
    providerShortName((config.cloud_provider as Rec | null)?.provider) ??
    (provider != null && !LOCAL_PROVIDERS.has(String(provider)) ? providerShortName(provider) : null);
  switch (mode) {
    case "local_only":
      return { mode, label: localName ? `Local · ${localName}` : "Local", color: "teal", tooltip: "AI runs entirely on this device. No data leaves your machine. Click to change." };
    case "cloud_only":
      return { mode, label: cloudName ? `Cloud · ${cloudName}` : "Cloud", color: "blue", tooltip: `AI calls go to ${cloudName ?? "a cloud provider"}. Click to change.` };
    case "custom":
      return { mode, label: "Custom", color: "gray", tooltip: "Per-task routing rules are active. Click to view." };
    default:
      return {
        mode: "balanced",
        label: "Balanced",
        color: "grape",
        tooltip: `Routes by task: cloud (${cloudName ?? "—"}) for chat and configured bulk work, local (${localName ?? "—"}) for previews and fallback. Click to change.`,
      };
  }
}
