import { dbExecute, getDb } from "../../db/database";
import { customerDisplayName } from "../customers/customers";

// Owns the table archived_documents: a register of documents (number, title,
// customer, project, file name and the user's local path). No file contents
// are stored here.

export type ArchivedDocumentType = "offer" | "invoice" | "other";

export const documentTypeLabels: Record<ArchivedDocumentType, string> = {
  offer: "Angebot",
  invoice: "Rechnung",
  other: "Sonstiges",
};

export interface ArchivedDocument {
  id: string;
  type: ArchivedDocumentType;
  number: string;
  title: string;
  customerId: string | null;
  projectId: string | null;
  sourceId: string | null;
  filePath: string;
  fileName: string;
  createdAt: string;
  updatedAt: string;
  // From the list query only.
  customerName?: string;
  projectName?: string;
}

interface ArchivedDocumentRow {
  id: string;
  type: string;
  number: string | null;
  title: string | null;
  customer_id: string | null;
  project_id: string | null;
  source_id: string | null;
  file_path: string | null;
  file_name: string | null;
  created_at: string | null;
  updated_at: string | null;
  company: string | null;
  first_name: string | null;
  last_name: string | null;
  project_number: string | number | null;
  project_title: string | null;
}

const NO_NAME = "—";

function archivedDocumentFromRow(row: ArchivedDocumentRow): ArchivedDocument {
  const customerName =
    row.customer_id !== null && (row.company !== null || row.first_name !== null || row.last_name !== null)
      ? customerDisplayName({ company: row.company, firstName: row.first_name, lastName: row.last_name })
      : "";
  const projectJoined = row.project_number !== null || row.project_title !== null;
  return {
    id: row.id,
    type: (row.type === "offer" || row.type === "invoice" ? row.type : "other") as ArchivedDocumentType,
    number: row.number ?? "",
    title: row.title ?? "",
    customerId: row.customer_id,
    projectId: row.project_id,
    sourceId: row.source_id,
    filePath: row.file_path ?? "",
    fileName: row.file_name ?? "",
    createdAt: row.created_at ?? "",
    updatedAt: row.updated_at ?? "",
    customerName: customerName || NO_NAME,
    projectName: projectJoined ? `${row.project_number ?? ""} – ${row.project_title ?? ""}` : NO_NAME,
  };
}

// Newest first by the time of first archiving, so editing never moves an entry.
export async function listArchivedDocuments(): Promise<ArchivedDocument[]> {
  const db = await getDb();
  const rows = await db.select<ArchivedDocumentRow>(
    `SELECT d.id, d.type, d.number, d.title, d.customer_id, d.project_id, d.source_id, d.file_path, d.file_name,
            d.created_at, d.updated_at, c.company, c.first_name, c.last_name,
            p.project_number, p.title AS project_title
       FROM archived_documents d
       LEFT JOIN customers c ON c.id = d.customer_id
       LEFT JOIN projects p ON p.id = d.project_id
      ORDER BY d.created_at DESC, d.id`,
  );
  return rows.map(archivedDocumentFromRow);
}

// Upsert: a known id keeps its created_at, everything else is replaced.
export async function saveArchivedDocument(entry: ArchivedDocument): Promise<void> {
  const db = await getDb();
  await dbExecute(
    db,
    `INSERT INTO archived_documents (id, type, number, title, customer_id, project_id, source_id, file_path, file_name, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)
     ON CONFLICT(id) DO UPDATE SET type = excluded.type, number = excluded.number, title = excluded.title,
       customer_id = excluded.customer_id, project_id = excluded.project_id, source_id = excluded.source_id,
       file_path = excluded.file_path, file_name = excluded.file_name, updated_at = excluded.updated_at`,
    [
      entry.id,
      entry.type,
      entry.number,
      entry.title,
      entry.customerId || null,
      entry.projectId || null,
      entry.sourceId || null,
      entry.filePath,
      entry.fileName,
      entry.createdAt,
      entry.updatedAt,
    ],
  );
}

export async function deleteArchivedDocument(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM archived_documents WHERE id = $1", [id]);
}

// An entry is shown when the filter matches its type and the search text
// occurs in its number, title, customer, project or file name.
export type ArchiveFilter = "all" | ArchivedDocumentType;

export function filterArchivedDocuments(entries: readonly ArchivedDocument[], search: string, filter: ArchiveFilter): ArchivedDocument[] {
  const needle = search.toLowerCase();
  return entries.filter((entry) => {
    if (filter !== "all" && entry.type !== filter) return false;
    const haystack = [entry.number, entry.title, entry.customerName ?? "", entry.projectName ?? "", entry.fileName].join(" ").toLowerCase();
    return haystack.includes(needle);
  });
}
