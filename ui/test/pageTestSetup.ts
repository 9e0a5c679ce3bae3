import { afterEach, beforeEach, vi } from "vitest";
import type { Rendered } from "./domHarness";
import { sizeListScrollBoxes } from "./listTableHarness";
import { openTestDatabase, type TestDatabase } from "./testDatabase";

// The frame of a page test: a fresh migrated database per test, the rendered
// page taken down and the database closed after it, and failures the page
// logs on purpose kept out of the output.
export interface PageTest {
  db: TestDatabase | null;
  view: Rendered | null;
}

export interface PageTestOptions {
  // Height the list's scroll boxes report, so the virtual list renders rows.
  listHeight?: number;
  // Runs before the database opens, e.g. to give mocked commands their answers.
  beforeEachTest?: () => void;
  // Also forget the calls recorded by module mocks.
  clearMocks?: boolean;
}

export function setUpPageTests({ listHeight, beforeEachTest, clearMocks = false }: PageTestOptions = {}): PageTest {
  const page: PageTest = { db: null, view: null };
  beforeEach(async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    beforeEachTest?.();
    if (listHeight !== undefined) sizeListScrollBoxes(listHeight);
    page.db = await openTestDatabase({ migrate: true });
  });
  afterEach(() => {
    page.view?.unmount();
    page.view = null;
    page.db?.dispose();
    page.db = null;
    vi.restoreAllMocks();
    if (clearMocks) vi.clearAllMocks();
  });
  return page;
}
