import { useVirtualizer } from "@tanstack/react-virtual";
import { useSelect, type UseSelectStateChange } from "downshift";
import { ChevronDown } from "lucide-react";
import { useLayoutEffect, useReducer, useRef } from "react";
import { undrawnRoom } from "./virtualWindow";

// A choice among many entries (every active article of a wholesaler's
// catalogue, 100,000 and more). A native select lays out every option when it
// is drawn, which held the window for seconds; here the field shows only the
// chosen entry, and the open list draws only the entries in and near its
// view. Keyboard, mouse and the roles a screen reader reads (a combobox that
// opens a listbox of options) are downshift's select; the list is the
// virtualiser every list of the program uses.

// Every option is one line of this height, so the list can place any entry
// without measuring the ones before it.
export const CHOICE_OPTION_HEIGHT = 36;
// Options in view when the list is open.
const CHOICE_VISIBLE_OPTIONS = 8;
export const CHOICE_MENU_HEIGHT = CHOICE_OPTION_HEIGHT * CHOICE_VISIBLE_OPTIONS;
// Options kept beyond each edge of the view: a page up or down lands on an
// option already drawn.
const CHOICE_OVERSCAN = 12;

export interface VirtualChoiceProps<T> {
  label: string;
  entries: readonly T[];
  // The chosen entry, one of `entries` (the same object); null for none.
  chosen: T | null;
  entryKey: (entry: T) => string;
  entryLabel: (entry: T) => string;
  onChoose: (entry: T) => void;
  // Classes of the field's place in its form ("span-2").
  className?: string;
}

// Where the list starts scrolled when it opens: the chosen entry in its middle.
function offsetShowing(index: number): number {
  return Math.max(0, index * CHOICE_OPTION_HEIGHT - (CHOICE_MENU_HEIGHT - CHOICE_OPTION_HEIGHT) / 2);
}

export function VirtualChoice<T>({ label, entries, chosen, entryKey, entryLabel, onChoose, className = "" }: VirtualChoiceProps<T>) {
  const menu = useRef<HTMLUListElement | null>(null);
  // A highlight that follows the mouse must not scroll the list under it.
  const byMouse = useRef(false);
  const { isOpen, highlightedIndex, getLabelProps, getToggleButtonProps, getMenuProps, getItemProps } = useSelect<T>({
    items: entries as T[],
    selectedItem: chosen,
    itemToString: (entry) => (entry === null ? "" : entryLabel(entry)),
    itemToKey: (entry) => (entry === null ? null : entryKey(entry)),
    onSelectedItemChange: ({ selectedItem }: UseSelectStateChange<T>) => {
      if (selectedItem !== null && selectedItem !== undefined) onChoose(selectedItem);
    },
    onHighlightedIndexChange: ({ type }: UseSelectStateChange<T>) => {
      byMouse.current = type === useSelect.stateChangeTypes.ItemMouseMove;
    },
    // Only drawn options could be scrolled to by downshift; the virtualiser
    // scrolls to any (below).
    scrollIntoView: () => undefined,
  });

  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const virtualizer = useVirtualizer({
    count: entries.length,
    enabled: isOpen,
    getScrollElement: () => menu.current,
    estimateSize: () => CHOICE_OPTION_HEIGHT,
    overscan: CHOICE_OVERSCAN,
    initialRect: { width: 0, height: CHOICE_MENU_HEIGHT },
  });

  // The list opens scrolled to the chosen entry before it is painted; later
  // moves of the keyboard bring the highlighted entry into view.
  const wasOpen = useRef(false);
  useLayoutEffect(() => {
    const opened = isOpen && !wasOpen.current;
    wasOpen.current = isOpen;
    if (!isOpen || highlightedIndex < 0) return;
    if (opened) {
      const offset = offsetShowing(highlightedIndex);
      if (menu.current) menu.current.scrollTop = offset;
      // The virtualiser hears of the scroll only a frame later: told now,
      // the first painted frame already shows the chosen entry.
      virtualizer.scrollOffset = offset;
      redraw();
      return;
    }
    if (!byMouse.current) virtualizer.scrollToIndex(highlightedIndex);
  }, [isOpen, highlightedIndex, virtualizer]);

  const drawn = isOpen ? virtualizer.getVirtualItems() : [];
  const { before, after } = isOpen ? undrawnRoom(drawn, virtualizer.getTotalSize()) : { before: 0, after: 0 };

  return (
    <div className={`virtual-choice ${className}`.trim()}>
      <label {...getLabelProps()}>{label}</label>
      <div className="virtual-choice-field" {...getToggleButtonProps({ "data-entries": entries.length } as Record<string, unknown>)}>
        <span className="virtual-choice-text">{chosen === null ? "" : entryLabel(chosen)}</span>
        <ChevronDown size={16} aria-hidden="true" />
      </div>
      {/* The rows out of view are stood in for by two empty rows, so the
          list scrolls as far as the whole list would. Not by the list's own
          padding: that would make the box itself as tall as the list. */}
      <ul className="virtual-choice-menu" hidden={!isOpen} {...getMenuProps({ ref: menu })}>
        {before > 0 && <li role="none" aria-hidden="true" style={{ height: before }} />}
        {drawn.map((row) => {
          const entry = entries[row.index];
          return (
            <li
              key={entryKey(entry)}
              className={row.index === highlightedIndex ? "virtual-choice-option highlighted" : "virtual-choice-option"}
              aria-setsize={entries.length}
              aria-posinset={row.index + 1}
              {...getItemProps({ item: entry, index: row.index })}
            >
              {entryLabel(entry)}
            </li>
          );
        })}
        {after > 0 && <li role="none" aria-hidden="true" style={{ height: after }} />}
      </ul>
    </div>
  );
}
