import { useEffect, useState } from "react";
import { invoke, transport } from "./ipc";

// The least page: shows that the program answers, until the real shell lands.
export function App() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const tagPrompt = window.location.hash.startsWith("#/tag-prompt");

  useEffect(() => {
    invoke<string>("get_app_version")
      .then(setVersion)
      .catch((err) => setError(String(err)));
  }, []);

  return (
    <main className="app" data-transport={transport()}>
      <h1>{tagPrompt ? "Tag Prompt" : "Jorv Parvix"}</h1>
      {version && <p data-testid="app-version">Version {version}</p>}
      {error && (
        <p role="alert" data-testid="app-error">
          {error}
        </p>
      )}
    </main>
  );
}
