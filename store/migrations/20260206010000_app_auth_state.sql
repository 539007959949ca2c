-- app auth state: the single row of this device's sign-in with the organisation's cloud
-- tenant (no tokens).

CREATE TABLE app_auth_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    auth_mode TEXT NOT NULL,
    tenant_id TEXT,
    tenant_api_url TEXT,
    device_id TEXT,
    user_id TEXT,
    access_expires_at INTEGER,
    refresh_expires_at INTEGER,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
