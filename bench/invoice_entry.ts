// What the invoice save benchmark runs in the page: the interface's own
// database layer and migrations, talking to the real bridge.
export { dbExecute, dbTransaction, getDb } from "../ui/db/database";
export { runMigrations } from "../ui/db/migrations";
