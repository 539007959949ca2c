-- add prompt execution mode: rules run manually unless set to automatic; the value is
-- stored in its JSON form like the rule's other enumerations.

ALTER TABLE prompt_rules ADD COLUMN execution_mode TEXT NOT NULL DEFAULT '"manual"';
