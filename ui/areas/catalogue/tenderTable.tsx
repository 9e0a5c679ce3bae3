import { defaultRangeExtractor, useVirtualizer, type Range, type Virtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { useRefusedRows, useRowEntries, type RowEntries } from "../../components/rowEntries";
import { IncompleteSumsNote, incompleteSumsNote, shownFigure } from "../../components/refusedFigures";
import { undrawnRoom } from "../../components/virtualWindow";
import { formatEuro } from "../../lib/format";
import { centsToEuros } from "../../lib/money";
import { shownLongTextLines, shownTenderText, tenderPriceRefusal, tenderLineCents, tenderNetSum, TENDER_TEXT_CHARS } from "./dataExchange";
import type { TenderPosition } from "./gaebTender";

interface TenderTableProps {
  positions: readonly TenderPosition[];
  onPrice: (position: TenderPosition, unitPrice: number) => void;
  onMark: (position: TenderPosition, marked: boolean) => void;
  problems: FieldProblems;
}

// Not the list table: each row is a form with its whole long text, so rows
// differ in height and are measured as drawn. Only the rows in and near the
// table's own scroll box are in the document: a tender of 50,000 positions
// opens as fast as one of ten. Nothing is done here for every position on
// each drawing but the sum's addition.
const positionId = (position: TenderPosition) => position.id;

// Rows drawn beyond the box on either side: up to 8, but only as many as
// fill about a box's height, so that tall rows of long texts do not have
// screens of text laid out that nobody sees while the box scrolls.
const TENDER_OVERSCAN = 8;
const TENDER_OVERSCAN_HEIGHT = 1_000;

function rowsNearBox(range: Range, heightOf: (index: number) => number): number[] {
  let start = range.startIndex;
  for (let room = TENDER_OVERSCAN_HEIGHT; room > 0 && start > 0 && range.startIndex - start < range.overscan; ) room -= heightOf(--start);
  let end = range.endIndex;
  for (let room = TENDER_OVERSCAN_HEIGHT; room > 0 && end < range.count - 1 && end - range.endIndex < range.overscan; ) room -= heightOf(++end);
  return defaultRangeExtractor({ ...range, startIndex: start, endIndex: end, overscan: 0 });
}

// A row's height before it is drawn, guessed from its long text's length
// (its lines wrapped in the half of the table's width), so that the scroll
// bar of a tender of long texts moves little as rows are measured: the
// padding, the short text and each line, and at least the price box.
const TENDER_ROW_HEIGHT = 52;
const ROW_HEIGHT_BESIDE_LINES = 36;
const LONG_TEXT_LINE_HEIGHT = 17;
const LONG_TEXT_LINE_CHARS = 70;

function estimatedRowHeight(position: TenderPosition): number {
  const shown = Math.min(position.description.length, TENDER_TEXT_CHARS);
  return Math.max(TENDER_ROW_HEIGHT, ROW_HEIGHT_BESIDE_LINES + LONG_TEXT_LINE_HEIGHT * Math.ceil(shown / LONG_TEXT_LINE_CHARS));
}

export function TenderTable({ positions, onPrice, onMark, problems }: TenderTableProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // The column heads sit above the first row inside the box.
  const headRef = useRef<HTMLTableSectionElement>(null);
  const [headHeight, setHeadHeight] = useState(0);
  useLayoutEffect(() => setHeadHeight(headRef.current?.offsetHeight ?? 0), []);
  const table = useRef<Virtualizer<HTMLDivElement, Element> | null>(null);
  const virtualizer = useVirtualizer({
    count: positions.length,
    scrollMargin: headHeight,
    getScrollElement: () => scrollRef.current,
    estimateSize: useCallback((index: number) => estimatedRowHeight(positions[index]), [positions]),
    overscan: TENDER_OVERSCAN,
    rangeExtractor: useCallback(
      (range: Range) => rowsNearBox(range, (index) => table.current?.measurementsCache[index]?.size ?? TENDER_ROW_HEIGHT),
      [],
    ),
    // Kept while the positions are: a new one on each drawing would have the
    // places of all positions worked out afresh.
    getItemKey: useCallback((index: number) => positions[index].id, [positions]),
  });
  table.current = virtualizer;
  const shown = virtualizer.getVirtualItems();
  const { before, after } = undrawnRoom(shown, virtualizer.getTotalSize(), headHeight);
  const entries = useRowEntries(problems, positions, positionId, (index) => virtualizer.scrollToIndex(index, { align: "center" }));
  // A position whose price does not read has no amount, and the sum leaves
  // it out and says so.
  const refusedRows = useRefusedRows(problems, entries);
  const firstRefused = refusedRows.size === 0 ? undefined : positions.find((position) => refusedRows.has(position.id));
  const netSum = useMemo(
    () => tenderNetSum(refusedRows.size === 0 ? positions : positions.filter((position) => !refusedRows.has(position.id))),
    [positions, refusedRows],
  );
  return (
    <>
      <div className="tender-table-scroll" ref={scrollRef}>
        <div style={{ paddingTop: before, paddingBottom: after }}>
          <table className="tender-table" aria-rowcount={positions.length + 1}>
            <colgroup>
              <col style={{ width: "70px" }} />
              <col style={{ width: "50%" }} />
              <col style={{ width: "80px" }} />
              <col style={{ width: "62px" }} />
              <col />
              <col style={{ width: "92px" }} />
              <col />
            </colgroup>
            <thead ref={headRef}>
              <tr aria-rowindex={1}>
                <th>Pos.</th>
                <th>Leistung</th>
                <th>Menge</th>
                <th>Einheit</th>
                {/* Break points, not hyphens: the window's narrowest width leaves
                    the last columns less room than these long German words. */}
                <th>
                  Einheits<wbr />preis
                </th>
                <th>Gesamt</th>
                <th>
                  Leistungs<wbr />stamm
                </th>
              </tr>
            </thead>
            <tbody>
              {shown.map(({ index }) => (
                <TenderRow
                  key={positions[index].id}
                  position={positions[index]}
                  index={index}
                  measureRef={virtualizer.measureElement}
                  onPrice={onPrice}
                  onMark={onMark}
                  problems={problems}
                  entries={entries}
                  refused={refusedRows.has(positions[index].id)}
                />
              ))}
            </tbody>
          </table>
        </div>
      </div>
      <IncompleteSumsNote note={firstRefused ? incompleteSumsNote(priceLabel(firstRefused)) : null} />
      <div className={firstRefused ? "tender-sum incomplete" : "tender-sum"}>
        Angebotssumme netto <strong>{formatEuro(netSum)}</strong>
      </div>
    </>
  );
}

const priceLabel = (position: TenderPosition) => `Einheitspreis Position ${position.ordinal}`;
// Ordinal and unit stand in narrow columns that wrap anywhere.
const TENDER_CODE_CHARS = 60;

interface TenderRowProps {
  position: TenderPosition;
  index: number;
  measureRef: (element: HTMLTableRowElement | null) => void;
  onPrice: TenderTableProps["onPrice"];
  onMark: TenderTableProps["onMark"];
  problems: FieldProblems;
  entries: RowEntries;
  // The row's price holds a text it could not read.
  refused: boolean;
}

// Memoised on the position: a price typed in one row redraws that row only.
const TenderRow = memo(function TenderRow({ position, index, measureRef, onPrice, onMark, problems, entries, refused }: TenderRowProps) {
  return (
    <tr ref={measureRef} data-index={index} aria-rowindex={index + 2}>
      <td>{shownTenderText(position.ordinal, TENDER_CODE_CHARS)}</td>
      <td>
        <strong>{shownTenderText(position.name)}</strong>
        {shownLongTextLines(position.description).map((line, lineIndex) => (
          <div key={lineIndex} className="muted tender-long-text">
            {line}
          </div>
        ))}
      </td>
      <td>{position.quantity.toLocaleString("de-DE", { maximumFractionDigits: 3 })}</td>
      <td>{shownTenderText(position.unit, TENDER_CODE_CHARS)}</td>
      <td>
        <NumberField
          label={priceLabel(position)}
          min={0}
          max={MAX_AMOUNT}
          decimals={2}
          zeroAsEmpty
          problems={problems}
          keptAs={entries.keyOf(position.id, "unitPrice")}
          value={position.unitPrice}
          refuses={(unitPrice) => tenderPriceRefusal(position, unitPrice)}
          onChange={(unitPrice) => onPrice(position, unitPrice ?? 0)}
        />
      </td>
      <td>
        <strong>{shownFigure(refused ? null : tenderLineCents(position), (cents) => formatEuro(centsToEuros(cents)))}</strong>
      </td>
      <td>
        <input
          type="checkbox"
          aria-label={`Position ${position.ordinal} in Leistungsstamm übernehmen`}
          checked={position.selectedForServiceCatalog}
          onChange={(event) => onMark(position, event.target.checked)}
        />
      </td>
    </tr>
  );
});
