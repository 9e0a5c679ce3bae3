import { useEffect, useRef, useState } from "react";
import { prepareSearchPatterns } from "../../lib/searchPattern";
import { searchActiveArticles, type ArticleHits, type ArticleSearch } from "./articleSearch";
import type { PickerField } from "./pickerMaterials";

// The answer to the search as last typed, asked of SQLite at each change.
// An answer to an earlier text arriving late is dropped; until the first
// answer there is none (null), later the last one stays until the next.
export function useArticleSearch<K extends PickerField>(
  request: Omit<ArticleSearch<K>, "search">,
  search: string,
  enabled: boolean,
  onFailure: (error: unknown) => void,
): ArticleHits<K> | null {
  const [answer, setAnswer] = useState<ArticleHits<K> | null>(null);
  const asked = useRef(0);
  const kept = useRef({ request, onFailure });
  kept.current = { request, onFailure };
  useEffect(() => {
    const ask = ++asked.current;
    if (!enabled) return;
    searchActiveArticles({ ...kept.current.request, search }).then(
      (found) => {
        if (asked.current === ask) setAnswer(found);
      },
      (error: unknown) => {
        if (asked.current === ask) kept.current.onFailure(error);
      },
    );
  }, [search, enabled]);
  useEffect(() => {
    prepareSearchPatterns();
    return () => {
      asked.current++;
    };
  }, []);
  return answer;
}
