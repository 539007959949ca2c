// The provider stack every view sits in, outermost first.
import { MantineProvider } from "@mantine/core";
import { DatesProvider } from "@mantine/dates";
import { Notifications } from "@mantine/notifications";
import { QueryClientProvider } from "@tanstack/react-query";
import { useState, type ReactNode } from "react";
import { HashRouter } from "react-router-dom";
import { createQueryClient } from "../api/queryClient";
import { SystemHealthProvider } from "../status/SystemHealthProvider";
import { colorSchemeManager, storedColorScheme, theme } from "../theme/theme";
import { ConnectionProvider } from "./ConnectionProvider";
import { ErrorBoundary } from "./ErrorBoundary";

export function Providers({ children }: { children: ReactNode }) {
  const [queryClient] = useState(createQueryClient);
  return (
    <MantineProvider theme={theme} defaultColorScheme={storedColorScheme()} colorSchemeManager={colorSchemeManager}>
      <ErrorBoundary>
        <QueryClientProvider client={queryClient}>
          <DatesProvider settings={{ locale: "en" }}>
            <Notifications position="bottom-right" limit={5} w={440} mah={200} />
            <ConnectionProvider>
              <SystemHealthProvider>
                <HashRouter>{children}</HashRouter>
              </SystemHealthProvider>
            </ConnectionProvider>
          </DatesProvider>
        </QueryClientProvider>
      </ErrorBoundary>
    </MantineProvider>
  );
}

