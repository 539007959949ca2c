// Mounts the whole window (providers, routes and shell) against a fake back end.
import { render } from "@testing-library/react";
import { FakeBackend } from "../api/fakeBackend";
import { useFakeBackend } from "../ipc";
import { Providers } from "../shell/Providers";
import { AppRoot } from "../shell/AppRoot";

export const signedIn = (role = "member") => ({
  authenticated: true,
  user_id: "u1",
  user_email: "ann@acme.com",
  tenant_id: "t1",
  tenant_role: role,
});

export function renderApp(fixtures: Record<string, unknown>, hash = "#/emails") {
  window.location.hash = hash;
  const fake = useFakeBackend(new FakeBackend(fixtures));
  const view = render(
    <Providers>
      <AppRoot />
    </Providers>,
  );
  return { fake, ...view };
}
