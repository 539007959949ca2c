-- add content blocks: the structured content blocks of a chat answer.

ALTER TABLE chat_messages ADD COLUMN content_blocks_json TEXT;
