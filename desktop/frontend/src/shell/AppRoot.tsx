// Owns the routes: reads the activation status, gates on onboarding and sign-in,
// and answers the program's shell events.
import { useCallback, useEffect, useState } from "react";
import { Navigate, Route, Routes, useLocation, useNavigate } from "react-router-dom";
import { identifyUser, trackPageView } from "../api/analytics";
import { currentWindowLabel, getVersion, invokeCommand, setWindowTitle } from "../api/client";
import { notify } from "../status/notify";
import { TagPromptOverlay } from "../status/TagPromptOverlay";
import { Onboarding } from "../views/Onboarding";
import { TagPromptPage } from "../views/eager";
import { AppLayout } from "./AppLayout";
import { useConnection } from "./ConnectionProvider";
import { WINDOW_EVENTS, dispatchWindowEvent, useProgramEvent, useWindowEvent } from "./events";
import { layoutRoutes } from "./routes";

export interface ActivationStatus {
  authenticated: boolean;
  user_id: string | null;
  user_email: string | null;
  tenant_id: string | null;
  tenant_role: string | null;
}

const SIGNED_OUT: ActivationStatus = { authenticated: false, user_id: null, user_email: null, tenant_id: null, tenant_role: null };

export function isGateOpen(onboardingComplete: boolean, activation: ActivationStatus): boolean {
  return onboardingComplete && activation.authenticated === true;
}

function Spinner() {
  return (
    <div className="app-spinner-wrap" data-testid="app-loading">
      <div className="app-spinner" />
    </div>
  );
}

// Records a page view on every route change.
export function PageViewTracker() {
  const { pathname, search } = useLocation();
  useEffect(() => trackPageView(pathname, search), [pathname, search]);
  return null;
}

export function AppRoot() {
  const { onboardingComplete, refreshOnboarding } = useConnection();
  const [activation, setActivation] = useState<ActivationStatus | null>(null);
  const [landing, setLanding] = useState("/emails");
  const navigate = useNavigate();

  const readActivation = useCallback(async () => {
    try {
      const s = await invokeCommand<Partial<ActivationStatus> | null>("get_activation_status");
      const status = { ...SIGNED_OUT, ...(s ?? {}) };
      setActivation(status);
      if (status.user_id) identifyUser(status.user_id, { email: status.user_email, tenant_id: status.tenant_id });
    } catch (err) {
      console.error("Failed to check activation status:", err);
      setActivation(SIGNED_OUT);
    }
  }, []);

  const openProject = useCallback((id: unknown) => {
    const n = Number(id);
    if (Number.isInteger(n) && n > 0) navigate(`/projects/${n}`);
  }, [navigate]);

  // Both windows run this root; only the main one names itself, takes pending
  // deal links (the hidden tag-prompt window would otherwise swallow them) and
  // shows the in-app tag prompt over its views.
  const isMain = currentWindowLabel() === "main";

  useEffect(() => {
    void readActivation();
    if (isMain) {
      getVersion()
        .then((v) => setWindowTitle(`Parvix v${v}`))
        .catch((err) => console.error("Failed to set window title with version:", err));
      invokeCommand<{ project_id?: number } | null>("deal_link_take_pending")
        .then((r) => openProject(r?.project_id))
        .catch(() => undefined);
    }
    invokeCommand("reindex_product_help").catch(() => undefined);
  }, [readActivation, openProject, isMain]);

  useWindowEvent(WINDOW_EVENTS.activationChanged, () => void readActivation());
  useWindowEvent(WINDOW_EVENTS.onboardingCompleted, (e) => {
    const path = (e as CustomEvent<{ path?: string } | undefined>).detail?.path;
    if (typeof path === "string" && path.startsWith("/")) setLanding(path);
  });
  useProgramEvent("activation-changed", () => dispatchWindowEvent(WINDOW_EVENTS.activationChanged));
  useProgramEvent<{ project_id?: number }>("deal-deep-link", (p) => {
    if (!isMain) return;
    invokeCommand("deal_link_take_pending").catch(() => undefined);
    openProject(p?.project_id);
  });
  useProgramEvent("deal-deep-link-missing", () => {
    if (isMain)
      notify.warning("Open Parvix on the computer where you keep this deal, or sync it here first.", "That deal isn't on this computer");
  });
  const trayToggled = useCallback(() => {
    void readActivation();
    void refreshOnboarding();
    navigate("/emails", { replace: true });
  }, [readActivation, refreshOnboarding, navigate]);
  useProgramEvent("tray-env-toggled", trayToggled);
  useProgramEvent("tray-toggle-local", trayToggled);

  const ready = onboardingComplete !== null && activation !== null;
  const open = ready && isGateOpen(onboardingComplete, activation);
  const activationOnly = ready && onboardingComplete === true && activation.authenticated !== true;

  return (
    <>
      <PageViewTracker />
      <Routes>
        <Route path="/tag-prompt" element={<TagPromptPage />} />
        <Route
          path="/onboarding"
          element={!ready ? <Spinner /> : open ? <Navigate to={landing} replace /> : <Onboarding activationOnly={activationOnly} />}
        />
        <Route element={!ready ? <Spinner /> : open ? <AppLayout /> : <Navigate to="/onboarding" replace />}>
          {layoutRoutes()}
        </Route>
      </Routes>
      {open && isMain && <TagPromptOverlay />}
    </>
  );
}
