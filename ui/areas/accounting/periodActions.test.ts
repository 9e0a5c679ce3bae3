import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { ensureAccountingPeriod, listAccountingPeriods } from "./accountingPeriods";
import { closePeriodWithBackup } from "./periodActions";

describe("closing a period from the page", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("answers a checklist that cannot be read with a refusal instead of an unhandled failure", async () => {
    await ensureAccountingPeriod("2026-02-10");
    const [february] = await listAccountingPeriods();
    t!.hook = async (command, args, next) => {
      if (command === "create_sqlite_backup") return { path: "/tmp/x.db", bytes: 1 };
      if (String((args as { query?: string }).query ?? "").includes("FROM period_checklist WHERE period_id")) throw "database is locked";
      return next();
    };
    const attempt = await closePeriodWithBackup(february, "anna", () => "Monatsabschluss");
    expect(attempt).toEqual({ closed: false, message: "Abschluss abgebrochen: Checkliste konnte nicht gelesen werden: database is locked" });
    expect((await listAccountingPeriods())[0].status).toBe("open");
  });
});
