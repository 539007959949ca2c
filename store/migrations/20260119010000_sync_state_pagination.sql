-- sync state pagination: the provider's next-page link of an unfinished sync pass.

ALTER TABLE sync_state ADD COLUMN next_link TEXT;
