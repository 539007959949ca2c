-- add cold outreach rules: cold sales outreach phrases are skipped.

INSERT INTO signal_rules (id, list_id, rule_type, pattern, weight, action_override, created_at) VALUES
    (8, 4, 'body_regex',
     '(?i)(found you on linkedin|open to a (short )?chat|if this isn''t of interest|cold email|outbound (marketing|agency)|linkedin automation|book a call|schedule a call|let me know if.{0,30}interested|happy to (chat|share)|following up in case)',
     -15, 'Skip', CAST(strftime('%s', 'now') AS INTEGER));
