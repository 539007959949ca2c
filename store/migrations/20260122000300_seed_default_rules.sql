-- seed default rules: automated senders, the marketing footer rule and the domains of
-- recruiting services.

INSERT INTO signal_rules (id, list_id, rule_type, pattern, weight, action_override, created_at) VALUES
    (1, 2, 'sender_regex', '(?i).*no-?reply.*', 5, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (2, 2, 'sender_regex', '(?i).*notifications?.*', 5, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (3, 2, 'sender_regex', '(?i).*alerts?@.*', 5, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (4, 4, 'body_regex', '(?i)(unsubscribe|opt-out|preferences)', -10, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (5, 3, 'domain', 'greenhouse.io', 10, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (6, 3, 'domain', 'lever.co', 10, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (7, 3, 'domain', 'ashbyhq.com', 10, NULL, CAST(strftime('%s', 'now') AS INTEGER));
