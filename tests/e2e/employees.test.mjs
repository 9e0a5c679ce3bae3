import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { navigate, startSetUpApp } from "./appFlows.mjs";
import { atEveryWindowSize, rowAtWindowSize } from "./windowSize.mjs";

// The employees page in the real window: the list keeps an employee's
// number, name, phone and status readable and both row buttons inside the card, at the firm's screen size
// and at the window's minimum.

describe("employees page", () => {
  let app;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ session } = app);
  });

  after(() => app?.close());

  it("shows the employee's name beside the row buttons at both window sizes", async () => {
    await session.runSql([
      {
        query: `INSERT INTO employees (id, employee_number, first_name, last_name, phone, email, role, weekly_hours, status, created_at, updated_at)
                VALUES ('e-1', 100, 'Jan', 'Maler', '0551 123456', 'jan.maler@example.de', 'Malermeister', 40, 'active', $1, $1)`,
        values: ["2026-03-02T08:00:00.000Z"],
      },
    ]);
    await navigate(session, "Personal");
    await session.waitFor(`return !!document.querySelector('[data-employee-id="e-1"]');`);
    await atEveryWindowSize(session, async (size) => {
      const shown = await rowAtWindowSize(session, `document.querySelector('[data-employee-id="e-1"]')`, [0, 1, 3, 5]);
      await session.screenshot(`employees-${size}`);
      assert.deepEqual(
        shown,
        {
          whole: [["100", true], ["Jan Maler", true], ["0551 123456", true], ["Aktiv", true]],
          buttons: [["Mitarbeiter bearbeiten", true], ["Mitarbeiter löschen", true]],
        },
        size,
      );
    });
  });
});
