-- project type prompt model ref: an optional model override per project-type prompt.

ALTER TABLE project_type_prompts ADD COLUMN llm_model_ref TEXT;
