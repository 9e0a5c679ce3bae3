import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../lib/errorText";
import {
  listMaterialRange,
  listMaterialsByIds,
  listMaterialSearchEntries,
  loadMaterialFigures,
  type MaterialFigures,
  type MaterialListEntry,
  type MaterialMatch,
} from "./materialsPageQueries";
import {
  filterMaterialSearch,
  materialPageCount,
  materialPageRows,
  MATERIAL_PAGE_SIZE,
  prepareMaterialSearch,
  shownMaterialPage,
  type MaterialSearch,
} from "./materialsList";

// The materials page's list: its figures, a search's matches and the 200 rows
// a page shows, read again at each reload; a list that fails to load says so
// in the page's message.

const NO_FIGURES: MaterialFigures = { articles: 0, active: 0, lowStock: 0, stockItems: 0 };

export function useMaterialsPageList(search: string, page: number, setPage: (page: number) => void, setMessage: (message: string) => void) {
  const [figures, setFigures] = useState<MaterialFigures>(NO_FIGURES);
  // A search's matches in their shown order; null without a search, when the
  // pages are ranges of the table.
  const [matches, setMatches] = useState<readonly MaterialMatch[] | null>(null);
  const [pageRows, setPageRows] = useState<MaterialListEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const listFailed = useCallback(
    (error: unknown) => {
      console.error("Materialien konnten nicht geladen werden:", error);
      setMessage(`Materialien konnten nicht geladen werden: ${errorText(error)}`);
      setLoading(false);
    },
    [setMessage],
  );

  // Each reload (after a save or a delete) reads the figures, and the
  // articles as the search looks at them, again; a keystroke or a page flip
  // filters those in the page and reads the 200 rows it shows.
  const [version, setVersion] = useState(0);
  const loaded = useRef<{ version: number; figures: Promise<MaterialFigures>; search: () => Promise<MaterialSearch> } | null>(null);
  const loadedFor = useCallback((current: number) => {
    if (loaded.current?.version !== current) {
      let search: Promise<MaterialSearch> | null = null;
      loaded.current = {
        version: current,
        figures: loadMaterialFigures(),
        // Read when first needed: once the first page is shown, or at the
        // first search; a failed read is tried again at the next.
        search: () => {
          search ??= listMaterialSearchEntries().then(prepareMaterialSearch);
          search.catch(() => (search = null));
          return search;
        },
      };
    }
    return loaded.current;
  }, []);
  // Answers of an older search or page that arrive late are dropped.
  const listRequest = useRef(0);
  const reloaded = useRef<(() => void)[]>([]);

  useEffect(() => {
    const request = ++listRequest.current;
    const text = search.trim();
    void (async () => {
      try {
        const current = loadedFor(version);
        const loadedFigures = await current.figures;
        const found = text === "" ? null : filterMaterialSearch(await current.search(), text);
        if (request !== listRequest.current) return;
        const shown = shownMaterialPage(found ? found.length : loadedFigures.articles, page);
        const rows = found
          ? await listMaterialsByIds(materialPageRows(found, shown).map((entry) => entry.id))
          : await listMaterialRange((shown - 1) * MATERIAL_PAGE_SIZE, MATERIAL_PAGE_SIZE);
        if (request !== listRequest.current) return;
        // Count and rows change in one render, so they never disagree.
        setFigures(loadedFigures);
        setMatches(found);
        setPageRows(rows);
        setLoading(false);
        // The search's articles are read while the user looks at the page.
        void current.search().catch(() => undefined);
      } catch (error) {
        if (request === listRequest.current) listFailed(error);
      }
      if (request === listRequest.current) for (const done of reloaded.current.splice(0)) done();
    })();
  }, [search, page, version, listFailed, loadedFor]);

  // Resolves once the list read again is shown (or its failure is).
  const reload = useCallback(() => {
    setLoading(true);
    setVersion((count) => count + 1);
    return new Promise<void>((resolve) => reloaded.current.push(resolve));
  }, []);

  const filteredCount = matches ? matches.length : figures.articles;
  const pageCount = materialPageCount(filteredCount);
  const shownPage = shownMaterialPage(filteredCount, page);

  // Every filtered article: the matches, or the whole table without a search.
  const allFiltered = useCallback(
    async (): Promise<readonly MaterialMatch[]> => matches ?? (await loadedFor(version).search()).all,
    [matches, loadedFor, version],
  );

  // A list that shrank below the page shown (bulk delete, narrower search)
  // takes the stored page number down with it, so "Zurück" works at once.
  useEffect(() => {
    if (page > pageCount) setPage(pageCount);
  }, [page, pageCount, setPage]);

  return { figures, matches, pageRows, loading, listFailed, reload, filteredCount, pageCount, shownPage, allFiltered };
}
