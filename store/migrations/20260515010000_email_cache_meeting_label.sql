-- email cache meeting label: a suggested meeting is labelled with its rule's name when the
-- rule has one; both cache triggers are replaced and the mails with a matched meeting rule
-- are recomputed.

DROP TRIGGER IF EXISTS trg_ecc_prompt_run_upsert;
DROP TRIGGER IF EXISTS trg_ecc_prompt_run_update;

CREATE TRIGGER trg_ecc_prompt_run_upsert
AFTER INSERT ON prompt_rule_runs
FOR EACH ROW
WHEN NEW.evaluation_status IN ('matched', 'not_matched')
BEGIN
    INSERT INTO email_computed_cache (email_id, suggested_action_json, updated_at)
    SELECT e.id,
           (
               SELECT CASE
                   WHEN i.id IS NOT NULL THEN json_object(
                       'label', 'Draft Reply (Agent)',
                       'kind', 'agent_reply',
                       'confidence', 1.0,
                       'detail', CASE WHEN json_valid(i.content_json) THEN json_extract(i.content_json, '$.draft') END)
                   WHEN r.rule_id IS NOT NULL THEN json_object(
                       'label', CASE r.action_type
                           WHEN '"forward"' THEN 'Forward'
                           WHEN '"draft_reply"' THEN 'Reply'
                           WHEN '"archive"' THEN 'Archive'
                           WHEN '"delete"' THEN 'Delete'
                           WHEN '"create_tag"' THEN 'Tag'
                           WHEN '"move"' THEN 'Move'
                           WHEN '"create_meeting"' THEN CASE WHEN trim(COALESCE(r.rule_name, '')) <> '' THEN r.rule_name ELSE 'Meeting' END
                           WHEN '"recommend_owner"' THEN 'Assign'
                           ELSE 'Action'
                       END,
                       'kind', CASE r.action_type
                           WHEN '"forward"' THEN 'forward'
                           WHEN '"draft_reply"' THEN 'reply'
                           WHEN '"archive"' THEN 'archive'
                           WHEN '"delete"' THEN 'delete'
                           WHEN '"create_tag"' THEN 'create_tag'
                           WHEN '"move"' THEN 'move'
                           WHEN '"create_meeting"' THEN 'create_meeting'
                           WHEN '"recommend_owner"' THEN 'recommend_owner'
                           ELSE 'action'
                       END,
                       'confidence', COALESCE(r.evaluation_confidence, 1.0),
                       'detail', CASE r.action_type
                           WHEN '"forward"' THEN CASE
                               WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to') END = 'array'
                                    AND CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to[0]') END IS NOT NULL
                                   THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to[0]') END
                               WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to') END = 'text'
                                   THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to') END
                               WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to_email') END = 'text'
                                   THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to_email') END
                               ELSE 'Forward'
                           END
                           WHEN '"draft_reply"' THEN 'Reply'
                           WHEN '"archive"' THEN 'Archive'
                           WHEN '"delete"' THEN 'Delete'
                           WHEN '"move"' THEN 'Move'
                           WHEN '"create_tag"' THEN 'Tag'
                           WHEN '"create_meeting"' THEN
                               COALESCE(CASE WHEN json_valid(r.llm_output_json) THEN json_extract(r.llm_output_json, '$.meeting.start') END,
                                        CASE WHEN json_valid(r.llm_output_json) THEN json_extract(r.llm_output_json, '$.start') END,
                                        'Meeting')
                               || ' · '
                               || COALESCE(CASE WHEN json_valid(r.llm_output_json) THEN json_array_length(r.llm_output_json, '$.meeting.attendees') END,
                                           CASE WHEN json_valid(r.llm_output_json) THEN json_array_length(r.llm_output_json, '$.attendees') END,
                                           0)
                               || ' attendee(s)'
                       END)
                   WHEN a.action_text IS NOT NULL THEN json_object(
                       'label', 'Resolve Task',
                       'kind', 'resolve',
                       'confidence', COALESCE(a.llm_confidence, 1.0),
                       'detail', 'Mark task as resolved')
               END
               FROM (SELECT 1) AS base
               LEFT JOIN (
                   SELECT pr.rule_id, pr.message_id, pr.evaluation_confidence, pr.started_at, pr.llm_output_json,
                          rule.name AS rule_name, rule.action_type, rule.action_params_json, rule.match_threshold
                   FROM prompt_rule_runs pr
                   JOIN prompt_rules rule ON rule.rule_id = pr.rule_id
                   WHERE pr.evaluation_status = 'matched'
               ) AS r ON r.message_id = e.source_message_id
               LEFT JOIN graph_b_actions a ON a.email_id = e.id
               LEFT JOIN proactive_insights i
                      ON i.target_id = CAST(e.id AS TEXT)
                     AND i.insight_type = 'email_reply_draft'
                     AND i.status = 'pending'
               ORDER BY (i.id IS NULL) ASC,
                        COALESCE(r.evaluation_confidence, a.llm_confidence, 0) DESC,
                        COALESCE(r.match_threshold, 0) DESC,
                        CASE replace(replace(COALESCE(r.action_type, ''), '"', ''), '''', '')
                            WHEN 'draft_reply' THEN 1
                            WHEN 'forward' THEN 2
                            WHEN 'create_tag' THEN 3
                            WHEN 'create_meeting' THEN 4
                            WHEN 'move' THEN 5
                            WHEN 'archive' THEN 6
                            WHEN 'delete' THEN 7
                            ELSE 99
                        END ASC,
                        r.started_at DESC,
                        r.rule_id ASC
               LIMIT 1
           ),
           CAST(strftime('%s', 'now') AS INTEGER)
    FROM emails e
    WHERE e.source_message_id = NEW.message_id
    ON CONFLICT(email_id) DO UPDATE SET
        suggested_action_json = excluded.suggested_action_json,
        updated_at = excluded.updated_at;
END;

CREATE TRIGGER trg_ecc_prompt_run_update
AFTER UPDATE ON prompt_rule_runs
FOR EACH ROW
WHEN NEW.evaluation_status IN ('matched', 'not_matched')
  OR OLD.evaluation_status IN ('matched', 'not_matched')
BEGIN
    INSERT INTO email_computed_cache (email_id, suggested_action_json, updated_at)
    SELECT e.id,
           (
               SELECT CASE
                   WHEN i.id IS NOT NULL THEN json_object(
                       'label', 'Draft Reply (Agent)',
                       'kind', 'agent_reply',
                       'confidence', 1.0,
                       'detail', CASE WHEN json_valid(i.content_json) THEN json_extract(i.content_json, '$.draft') END)
                   WHEN r.rule_id IS NOT NULL THEN json_object(
                       'label', CASE r.action_type
                           WHEN '"forward"' THEN 'Forward'
                           WHEN '"draft_reply"' THEN 'Reply'
                           WHEN '"archive"' THEN 'Archive'
                           WHEN '"delete"' THEN 'Delete'
                           WHEN '"create_tag"' THEN 'Tag'
                           WHEN '"move"' THEN 'Move'
                           WHEN '"create_meeting"' THEN CASE WHEN trim(COALESCE(r.rule_name, '')) <> '' THEN r.rule_name ELSE 'Meeting' END
                           WHEN '"recommend_owner"' THEN 'Assign'
                           ELSE 'Action'
                       END,
                       'kind', CASE r.action_type
                           WHEN '"forward"' THEN 'forward'
                           WHEN '"draft_reply"' THEN 'reply'
                           WHEN '"archive"' THEN 'archive'
                           WHEN '"delete"' THEN 'delete'
                           WHEN '"create_tag"' THEN 'create_tag'
                           WHEN '"move"' THEN 'move'
                           WHEN '"create_meeting"' THEN 'create_meeting'
                           WHEN '"recommend_owner"' THEN 'recommend_owner'
                           ELSE 'action'
                       END,
                       'confidence', COALESCE(r.evaluation_confidence, 1.0),
                       'detail', CASE r.action_type
                           WHEN '"forward"' THEN CASE
                               WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to') END = 'array'
                                    AND CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to[0]') END IS NOT NULL
                                   THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to[0]') END
                               WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to') END = 'text'
                                   THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to') END
                               WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to_email') END = 'text'
                                   THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to_email') END
                               ELSE 'Forward'
                           END
                           WHEN '"draft_reply"' THEN 'Reply'
                           WHEN '"archive"' THEN 'Archive'
                           WHEN '"delete"' THEN 'Delete'
                           WHEN '"move"' THEN 'Move'
                           WHEN '"create_tag"' THEN 'Tag'
                           WHEN '"create_meeting"' THEN
                               COALESCE(CASE WHEN json_valid(r.llm_output_json) THEN json_extract(r.llm_output_json, '$.meeting.start') END,
                                        CASE WHEN json_valid(r.llm_output_json) THEN json_extract(r.llm_output_json, '$.start') END,
                                        'Meeting')
                               || ' · '
                               || COALESCE(CASE WHEN json_valid(r.llm_output_json) THEN json_array_length(r.llm_output_json, '$.meeting.attendees') END,
                                           CASE WHEN json_valid(r.llm_output_json) THEN json_array_length(r.llm_output_json, '$.attendees') END,
                                           0)
                               || ' attendee(s)'
                       END)
                   WHEN a.action_text IS NOT NULL THEN json_object(
                       'label', 'Resolve Task',
                       'kind', 'resolve',
                       'confidence', COALESCE(a.llm_confidence, 1.0),
                       'detail', 'Mark task as resolved')
               END
               FROM (SELECT 1) AS base
               LEFT JOIN (
                   SELECT pr.rule_id, pr.message_id, pr.evaluation_confidence, pr.started_at, pr.llm_output_json,
                          rule.name AS rule_name, rule.action_type, rule.action_params_json, rule.match_threshold
                   FROM prompt_rule_runs pr
                   JOIN prompt_rules rule ON rule.rule_id = pr.rule_id
                   WHERE pr.evaluation_status = 'matched'
               ) AS r ON r.message_id = e.source_message_id
               LEFT JOIN graph_b_actions a ON a.email_id = e.id
               LEFT JOIN proactive_insights i
                      ON i.target_id = CAST(e.id AS TEXT)
                     AND i.insight_type = 'email_reply_draft'
                     AND i.status = 'pending'
               ORDER BY (i.id IS NULL) ASC,
                        COALESCE(r.evaluation_confidence, a.llm_confidence, 0) DESC,
                        COALESCE(r.match_threshold, 0) DESC,
                        CASE replace(replace(COALESCE(r.action_type, ''), '"', ''), '''', '')
                            WHEN 'draft_reply' THEN 1
                            WHEN 'forward' THEN 2
                            WHEN 'create_tag' THEN 3
                            WHEN 'create_meeting' THEN 4
                            WHEN 'move' THEN 5
                            WHEN 'archive' THEN 6
                            WHEN 'delete' THEN 7
                            ELSE 99
                        END ASC,
                        r.started_at DESC,
                        r.rule_id ASC
               LIMIT 1
           ),
           CAST(strftime('%s', 'now') AS INTEGER)
    FROM emails e
    WHERE (e.source_message_id = NEW.message_id OR e.source_message_id = OLD.message_id)
    ON CONFLICT(email_id) DO UPDATE SET
        suggested_action_json = excluded.suggested_action_json,
        updated_at = excluded.updated_at;
END;

INSERT INTO email_computed_cache (email_id, suggested_action_json, updated_at)
SELECT e.id,
       (
           SELECT CASE
               WHEN i.id IS NOT NULL THEN json_object(
                   'label', 'Draft Reply (Agent)',
                   'kind', 'agent_reply',
                   'confidence', 1.0,
                   'detail', CASE WHEN json_valid(i.content_json) THEN json_extract(i.content_json, '$.draft') END)
               WHEN r.rule_id IS NOT NULL THEN json_object(
                   'label', CASE r.action_type
                       WHEN '"forward"' THEN 'Forward'
                       WHEN '"draft_reply"' THEN 'Reply'
                       WHEN '"archive"' THEN 'Archive'
                       WHEN '"delete"' THEN 'Delete'
                       WHEN '"create_tag"' THEN 'Tag'
                       WHEN '"move"' THEN 'Move'
                       WHEN '"create_meeting"' THEN CASE WHEN trim(COALESCE(r.rule_name, '')) <> '' THEN r.rule_name ELSE 'Meeting' END
                       WHEN '"recommend_owner"' THEN 'Assign'
                       ELSE 'Action'
                   END,
                   'kind', CASE r.action_type
                       WHEN '"forward"' THEN 'forward'
                       WHEN '"draft_reply"' THEN 'reply'
                       WHEN '"archive"' THEN 'archive'
                       WHEN '"delete"' THEN 'delete'
                       WHEN '"create_tag"' THEN 'create_tag'
                       WHEN '"move"' THEN 'move'
                       WHEN '"create_meeting"' THEN 'create_meeting'
                       WHEN '"recommend_owner"' THEN 'recommend_owner'
                       ELSE 'action'
                   END,
                   'confidence', COALESCE(r.evaluation_confidence, 1.0),
                   'detail', CASE r.action_type
                       WHEN '"forward"' THEN CASE
                           WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to') END = 'array'
                                AND CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to[0]') END IS NOT NULL
                               THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to[0]') END
                           WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to') END = 'text'
                               THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to') END
                           WHEN CASE WHEN json_valid(r.action_params_json) THEN json_type(r.action_params_json, '$.to_email') END = 'text'
                               THEN 'Forward to ' || CASE WHEN json_valid(r.action_params_json) THEN json_extract(r.action_params_json, '$.to_email') END
                           ELSE 'Forward'
                       END
                       WHEN '"draft_reply"' THEN 'Reply'
                       WHEN '"archive"' THEN 'Archive'
                       WHEN '"delete"' THEN 'Delete'
                       WHEN '"move"' THEN 'Move'
                       WHEN '"create_tag"' THEN 'Tag'
                       WHEN '"create_meeting"' THEN
                           COALESCE(CASE WHEN json_valid(r.llm_output_json) THEN json_extract(r.llm_output_json, '$.meeting.start') END,
                                    CASE WHEN json_valid(r.llm_output_json) THEN json_extract(r.llm_output_json, '$.start') END,
                                    'Meeting')
                           || ' · '
                           || COALESCE(CASE WHEN json_valid(r.llm_output_json) THEN json_array_length(r.llm_output_json, '$.meeting.attendees') END,
                                       CASE WHEN json_valid(r.llm_output_json) THEN json_array_length(r.llm_output_json, '$.attendees') END,
                                       0)
                           || ' attendee(s)'
                   END)
               WHEN a.action_text IS NOT NULL THEN json_object(
                   'label', 'Resolve Task',
                   'kind', 'resolve',
                   'confidence', COALESCE(a.llm_confidence, 1.0),
                   'detail', 'Mark task as resolved')
           END
           FROM (SELECT 1) AS base
           LEFT JOIN (
               SELECT pr.rule_id, pr.message_id, pr.evaluation_confidence, pr.started_at, pr.llm_output_json,
                      rule.name AS rule_name, rule.action_type, rule.action_params_json, rule.match_threshold
               FROM prompt_rule_runs pr
               JOIN prompt_rules rule ON rule.rule_id = pr.rule_id
               WHERE pr.evaluation_status = 'matched'
           ) AS r ON r.message_id = e.source_message_id
           LEFT JOIN graph_b_actions a ON a.email_id = e.id
           LEFT JOIN proactive_insights i
                  ON i.target_id = CAST(e.id AS TEXT)
                 AND i.insight_type = 'email_reply_draft'
                 AND i.status = 'pending'
           ORDER BY (i.id IS NULL) ASC,
                    COALESCE(r.evaluation_confidence, a.llm_confidence, 0) DESC,
                    COALESCE(r.match_threshold, 0) DESC,
                    CASE replace(replace(COALESCE(r.action_type, ''), '"', ''), '''', '')
                        WHEN 'draft_reply' THEN 1
                        WHEN 'forward' THEN 2
                        WHEN 'create_tag' THEN 3
                        WHEN 'create_meeting' THEN 4
                        WHEN 'move' THEN 5
                        WHEN 'archive' THEN 6
                        WHEN 'delete' THEN 7
                        ELSE 99
                    END ASC,
                    r.started_at DESC,
                    r.rule_id ASC
           LIMIT 1
       ),
       CAST(strftime('%s', 'now') AS INTEGER)
FROM emails e
WHERE EXISTS (
    SELECT 1 FROM prompt_rule_runs pr
    JOIN prompt_rules rule ON rule.rule_id = pr.rule_id
    WHERE pr.message_id = e.source_message_id
      AND pr.evaluation_status = 'matched'
      AND rule.action_type = '"create_meeting"'
)
ON CONFLICT(email_id) DO UPDATE SET
    suggested_action_json = excluded.suggested_action_json,
    updated_at = excluded.updated_at;
