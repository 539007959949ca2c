// The views bundled with the shell: the inbox, the transcript page and the tag-prompt window.
import { pending } from "./PendingView";

export const TagPromptPage = pending("Tag Prompt");
export const InboxView = pending("Inbox", "list_emails_with_count", { query: { limit: 50, offset: 0 } });
export const TranscriptDetailPage = pending("Transcript");
