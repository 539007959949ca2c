-- app auth tenant role: the device's role in the tenant as returned at enrollment.

ALTER TABLE app_auth_state ADD COLUMN tenant_role TEXT;
