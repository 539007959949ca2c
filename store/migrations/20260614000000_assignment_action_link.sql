-- assignment action link: the Graph B action an owner assignment belongs to.

ALTER TABLE email_owner_assignments ADD COLUMN linked_action_id INTEGER;
CREATE INDEX idx_eoa_linked_action ON email_owner_assignments(linked_action_id);
