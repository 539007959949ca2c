-- add guardrail keywords: the rule's guardrail keywords as a JSON array.

ALTER TABLE prompt_rules ADD COLUMN guardrail_keywords_json TEXT NOT NULL DEFAULT '[]';
