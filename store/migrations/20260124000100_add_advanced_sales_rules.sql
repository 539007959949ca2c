-- add advanced sales rules: sales-engagement senders, lead-generation pitches and
-- templated follow-ups.

INSERT INTO signal_rules (id, list_id, rule_type, pattern, weight, action_override, created_at) VALUES
    (9, 4, 'sender_regex',
     '(?i)(outreach\.io|salesloft|apollo\.io|lemlist|reply\.io|mailshake)',
     -20, 'Skip', CAST(strftime('%s', 'now') AS INTEGER)),
    (10, 4, 'body_regex',
     '(?i)(revenue increase|qualified (calls|leads)|generates? (qualified )?calls|clients every week|install.{0,20}(outbound|system)|without (you )?doing the outreach|end to end)',
     -10, NULL, CAST(strftime('%s', 'now') AS INTEGER)),
    (11, 4, 'body_regex', '(?i)\bReviewing .*\.(ai|com|io|net)\b',
     -15, 'Skip', CAST(strftime('%s', 'now') AS INTEGER)),
    (12, 4, 'body_regex', '(?i)How are things progressing at',
     -15, 'Skip', CAST(strftime('%s', 'now') AS INTEGER)),
    (13, 4, 'body_regex', '(?i)(open to a (short )?chat|connect for.{0,20}minutes|let''s talk)',
     -15, 'Skip', CAST(strftime('%s', 'now') AS INTEGER)),
    (14, 4, 'body_regex', '(?i)otherwise, good luck with everything',
     -15, 'Skip', CAST(strftime('%s', 'now') AS INTEGER)),
    (15, 4, 'body_regex', '(?i)if this (is|isn''t) relevant',
     -15, 'Skip', CAST(strftime('%s', 'now') AS INTEGER)),
    (16, 4, 'sender_regex', '(?i)^sales@',
     -20, 'Skip', CAST(strftime('%s', 'now') AS INTEGER));
