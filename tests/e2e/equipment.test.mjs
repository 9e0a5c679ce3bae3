import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { navigate, startSetUpApp } from "./appFlows.mjs";
import { atEveryWindowSize, rowAtWindowSize } from "./windowSize.mjs";

// The equipment register in the real window: the list keeps an asset's name
// and maker readable and both row buttons inside the card, at the firm's
// screen size and at the window's minimum.

describe("equipment register", () => {
  let app;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ session } = app);
  });

  after(() => app?.close());

  it("shows the name and the maker beside the row buttons at both window sizes", async () => {
    await navigate(session, "Betriebsmittel");
    // The register's table is made on first use; the page has made it now.
    await session.waitFor(`return !!document.querySelector(".equipment-page .booking-table");`);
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
