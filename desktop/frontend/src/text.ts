// Text that may hold markup (mail previews, model output) reduced to plain text
// for display; nothing from outside is ever handed to the page as HTML.
export function toPlainText(value: unknown): string {
  if (value == null) return "";
  const s = String(value);
  if (!/[<&]/.test(s)) return s;
  // DOMParser builds an inert document: no script runs and nothing loads.
  const doc = new DOMParser().parseFromString(s, "text/html");
  doc.querySelectorAll("script,style,template").forEach((n) => n.remove());
  return (doc.body.textContent ?? "").replace(/\s+/g, " ").trim();
}
