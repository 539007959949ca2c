// Command functions shared by several views: search, chat, prompts and attachments.
import { invokeCommand } from "./client";

type Rec = Record<string, unknown>;
const c = <T = unknown>(name: string, args?: Rec) => invokeCommand<T>(name, args);
const n = <T>(v: T | undefined): T | null => (v === undefined ? null : v);

export const quickSearch = (record: { query: string; limit_per_group?: number | null }) =>
  c("quick_search", { query: record.query, limitPerGroup: record.limit_per_group ?? null });
export const quickAnswer = (question: string, maxCitations?: number) =>
  c("quick_answer_preview", { query: question, maxCitations: n(maxCitations) });
export const createChatThread = (scope: unknown) => c("create_chat_thread", { scope });
export const sendChatMessage = (
  threadId: string,
  content: string,
  debug?: boolean,
  promptKey?: string | null,
  projectType?: string | null,
  llmModelRef?: string | null,
) =>
  c("create_chat_message", {
    threadId,
    content,
    debug: debug ?? false,
    promptKey: promptKey ?? null,
    projectType: projectType ?? null,
    llmModelRef: llmModelRef ?? null,
  });
export const getLatestChatThread = (scope: unknown) => c("get_latest_chat_thread", { scope });
export const countChatAttachments = (emailIds: number[]) => c("count_chat_attachments", { emailIds });
export const getSuggestedPrompts = (scope: unknown) => c("get_suggested_prompts", { scope });

export const saveProjectTypePrompt = (
  projectType: string,
  label: string,
  prompt: string,
  _model?: string | null,
  tags?: string[],
  priority?: number | null,
) =>
  c("save_project_type_prompt", { projectType, label, prompt, llmModelRef: null, tags: tags ?? [], priority: priority ?? null });
export const getNextPromptSuggestions = (
  threadId: string,
  projectType: string | null,
  fromPromptKey: string | null,
  assistantMessageId: string | null,
  maxResults = 5,
) => c("get_next_prompt_suggestions", { threadId, projectType, fromPromptKey, assistantMessageId, maxResults });
export const listProjectTypePromptConfigs = (projectType?: string | null, includeDisabled = true) =>
  c("list_project_type_prompt_configs", { projectType: projectType ?? null, includeDisabled });
export const upsertProjectTypePromptConfig = (r: Rec) =>
  c("upsert_project_type_prompt_config", {
    key: r.key ?? null,
    projectType: r.project_type,
    label: r.label,
    prompt: r.prompt,
    llmModelRef: r.llm_model_ref ?? null,
    tags: r.tags ?? [],
    priority: r.priority ?? null,
    isEnabled: r.is_enabled ?? true,
    isPinned: r.is_pinned ?? false,
    pinTabLabel: r.pin_tab_label ?? null,
    pinScope: r.pin_scope ?? "global",
    pinProjectId: r.pin_project_id ?? null,
    pinnedBy: r.pinned_by ?? null,
  });
export const deleteProjectTypePromptConfig = (key: string) => c("delete_project_type_prompt_config", { key });
export const listProjectPromptTypes = () => c("list_project_prompt_types");

export const uploadAttachment = (ownerType: string, ownerId: string | number, filePath: string) =>
  ownerType === "reference_source"
    ? c("upload_reference_source_attachment", { sourceId: ownerId, filePath })
    : c("upload_prompt_attachment", { ownerType, ownerId, filePath });
export const listPromptAttachments = (ownerType: string, ownerId: string | number) =>
  c("list_prompt_attachments", { ownerType, ownerId });
export const deletePromptAttachment = (id: number) => c("delete_prompt_attachment", { id });
export const downloadPromptAttachment = (id: number, destPath: string) => c("download_prompt_attachment", { id, destPath });
export const downloadEmailAttachmentOriginal = (id: number, destPath: string) =>
  c("download_email_attachment_original", { id, destPath });
