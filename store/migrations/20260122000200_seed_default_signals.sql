-- seed default signals: the five built-in gating lists.

INSERT INTO signal_lists (id, name, default_action, enabled, priority, created_at) VALUES
    (1, 'VIP', 'Full', 1, 100, CAST(strftime('%s', 'now') AS INTEGER)),
    (2, 'System Notifications', 'Light', 1, 50, CAST(strftime('%s', 'now') AS INTEGER)),
    (3, 'Recruiting', 'Light', 1, 40, CAST(strftime('%s', 'now') AS INTEGER)),
    (4, 'Marketing', 'Skip', 1, 10, CAST(strftime('%s', 'now') AS INTEGER)),
    (5, 'Blocklist', 'Skip', 1, 0, CAST(strftime('%s', 'now') AS INTEGER));
