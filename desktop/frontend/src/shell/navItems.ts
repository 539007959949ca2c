// The navigation tabs of the main layout.
export interface NavItem {
  path: string;
  label: string;
}

export function buildNavItems(opts: { seller: boolean; admin: boolean; projectLabelPlural: string; forecast: boolean }): NavItem[] {
  const base: NavItem[] = [
    { path: "/projects", label: opts.projectLabelPlural },
    { path: "/forecast", label: "Forecast" },
    { path: "/emails", label: "Inbox" },
    { path: "/crm", label: "My CRM" },
    { path: "/settings", label: "Settings" },
  ].filter((i) => i.path !== "/forecast" || opts.forecast);
  if (!opts.seller) return base;
  const candidates = [{ path: "/pulse", label: "Today" }, { path: "/deals", label: opts.projectLabelPlural }, ...base];
  const order = opts.admin ? ["/pulse", "/deals", "/forecast", "/emails", "/settings"] : ["/pulse", "/deals", "/emails", "/settings"];
  return order.flatMap((p) => candidates.filter((c) => c.path === p));
}

export const isActivePath = (current: string, path: string) => current === path || current.startsWith(`${path}/`);
