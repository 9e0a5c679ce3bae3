import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { navigate, startSetUpApp } from "./appFlows.mjs";
import { atEveryWindowSize, rowAtWindowSize } from "./windowSize.mjs";

// The employees page and the equipment register in the real window: each
// list keeps a record's name and figures readable and its row buttons inside
// the card, at the firm's screen size and at the window's minimum.

describe("employee and equipment lists", () => {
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

  it("shows the asset's name and maker beside the row buttons at both window sizes", async () => {
    await navigate(session, "Betriebsmittel");
    // The register's table is made on first use, by the page's first load.
    for (let tries = 0; (await session.selectSql("SELECT name FROM sqlite_master WHERE name = 'equipment_assets'")).length === 0; tries++) {
      assert.ok(tries < 100, "Tabelle der Betriebsmittel fehlt");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await session.runSql([
      {
        query: `INSERT INTO equipment_assets (id, name, category, inventory_number, manufacturer, model, license_plate, status, notes, created_at, updated_at)
                VALUES ('a-1', 'Hubsteiger', 'Fahrzeug', 'INV-7', 'Genie', 'Z-34', 'GÖ-LR 7', 'maintenance', '', $1, $1)`,
        values: ["2026-03-02T08:00:00.000Z"],
      },
    ]);
    await navigate(session, "Dashboard");
    await navigate(session, "Betriebsmittel");
    await session.waitFor(`return !!document.querySelector('[data-equipment-id="a-1"]');`);
    await atEveryWindowSize(session, async (size) => {
      const shown = await rowAtWindowSize(session, `document.querySelector('[data-equipment-id="a-1"]')`, [0, 3]);
      await session.screenshot(`equipment-${size}`);
      assert.deepEqual(
        shown,
        { whole: [["Hubsteiger", true], ["Genie Z-34", true]], buttons: [["Bearbeiten", true], ["Löschen", true]] },
        size,
      );
    });
  });
});
