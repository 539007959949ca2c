// Asks, over any view, which project a new e-mail belongs to.
import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand } from "../api/client";
import { WINDOW_EVENTS, useWindowEvent } from "../shell/events";
import { toPlainText } from "../text";
import "./tagPrompt.css";

export interface ProjectChoice {
  project_id: number;
  display_name: string;
  project_code?: string | null;
}

export interface TagPromptRequest {
  email_id: number;
  sender?: string | null;
  subject?: string | null;
  snippet?: string | null;
  choices: ProjectChoice[];
}

interface PromptStatus {
  remaining_today: number;
  daily_cap: number;
}

export function TagPromptOverlay() {
  const [prompt, setPrompt] = useState<TagPromptRequest | null>(null);
  const [status, setStatus] = useState<PromptStatus | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const promptRef = useRef(prompt);
  promptRef.current = prompt;

  const poll = useCallback(async () => {
    if (promptRef.current) return;
    try {
      const pending = await invokeCommand<TagPromptRequest | null>("get_pending_tag_prompt");
      setStatus(await invokeCommand<PromptStatus>("get_tag_prompt_status"));
      if (pending && !promptRef.current) setPrompt(pending);
    } catch (err) {
      console.error("Failed to check for tag prompt:", err);
    }
  }, []);

  useEffect(() => {
    void poll();
    const t = window.setInterval(() => void poll(), 5000);
    return () => window.clearInterval(t);
  }, [poll]);

  useWindowEvent(WINDOW_EVENTS.testTagPrompt, (e) => {
    const detail = (e as CustomEvent<TagPromptRequest>).detail;
    if (detail && !promptRef.current) setPrompt(detail);
  });

  const close = useCallback(() => setPrompt(null), []);

  const dismiss = useCallback(
    async (reason: string) => {
      const p = promptRef.current;
      if (!p) return;
      close();
      try {
        await invokeCommand("dismiss_tag_prompt", { emailId: p.email_id, reason });
      } catch (err) {
        console.error("Failed to dismiss prompt:", err);
      }
    },
    [close],
  );

  const pick = useCallback(
    async (choice: ProjectChoice) => {
      const p = promptRef.current;
      if (!p) return;
      setSubmitting(true);
      try {
        await invokeCommand("submit_tag_prompt_response", { emailId: p.email_id, selectedProjectId: choice.project_id });
      } catch (err) {
        console.error("Failed to submit tag selection:", err);
      } finally {
        setSubmitting(false);
        close();
      }
    },
    [close],
  );

  useEffect(() => {
    if (!prompt) return;
    const timer = window.setTimeout(() => void dismiss("timeout"), 30_000);
    return () => window.clearTimeout(timer);
  }, [prompt, dismiss]);

  useEffect(() => {
    if (!prompt || submitting) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void dismiss("keyboard");
      const i = ["1", "2", "3"].indexOf(e.key);
      if (i >= 0 && prompt.choices[i]) void pick(prompt.choices[i]);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [prompt, submitting, dismiss, pick]);

  if (!prompt) return null;
  return (
    <div className="tag-prompt-overlay" role="dialog" aria-modal="true" aria-label="Tag this email?">
      <div className="tag-prompt-card">
        <div className="tag-prompt-header">
          <span className="tag-prompt-title">Tag this email?</span>
          {status && <span className="tag-prompt-remaining">{`${status.remaining_today}/${status.daily_cap} today`}</span>}
        </div>
        <div className="tag-prompt-email">
          <div className="tag-prompt-sender">{toPlainText(prompt.sender) || "Unknown sender"}</div>
          <div className="tag-prompt-subject">{toPlainText(prompt.subject) || "No subject"}</div>
          {prompt.snippet && <div className="tag-prompt-snippet">{toPlainText(prompt.snippet)}</div>}
        </div>
        <div className="tag-prompt-choices">
          {prompt.choices.map((c, i) => (
            <button key={c.project_id} className="tag-prompt-choice" disabled={submitting} onClick={() => void pick(c)}>
              <span className="tag-prompt-choice-key">{i + 1}</span>
              <span className="tag-prompt-choice-name">{c.display_name}</span>
              {c.project_code && <span className="tag-prompt-choice-code">{c.project_code}</span>}
            </button>
          ))}
        </div>
        <button className="tag-prompt-dismiss" disabled={submitting} onClick={() => void dismiss("user_dismiss")}>
          Not now <span className="tag-prompt-dismiss-hint">(Esc)</span>
        </button>
      </div>
    </div>
  );
}
