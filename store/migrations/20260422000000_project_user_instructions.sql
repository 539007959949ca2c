-- project user instructions: the user's own instructions for the AI about one project.

ALTER TABLE projects ADD COLUMN user_instructions TEXT;
