-- backfill crm deal company links: a project mirrored from a CRM deal without a company
-- gets the company that mirrors the deal's associated account.

UPDATE projects
SET company_id = (
    SELECT c.id
    FROM external_records d
    JOIN companies c
      ON c.source_system = d.source_system
     AND c.source_id = d.associated_company_source_id
    WHERE d.mapped_project_id = projects.id
      AND d.associated_company_source_id IS NOT NULL
    ORDER BY d.updated_at DESC, c.id ASC
    LIMIT 1
)
WHERE company_id IS NULL
  AND EXISTS (
      SELECT 1
      FROM external_records d
      JOIN companies c
        ON c.source_system = d.source_system
       AND c.source_id = d.associated_company_source_id
      WHERE d.mapped_project_id = projects.id
        AND d.associated_company_source_id IS NOT NULL
  );
