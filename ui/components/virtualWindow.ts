import type { VirtualItem } from "@tanstack/react-virtual";

// The room above and below the drawn rows of a virtualised list, in pixels,
// so that the scroll box is as tall as the whole list would be.
//
// A box whose height comes from its content (only a max-height) starts 0 px
// high when nothing in it is drawn yet, and a virtualiser that sees no room
// draws no row: the list would stay empty for good. Until the first rows are
// drawn the whole list is therefore stood in for below.
//
// `offset` is the room the virtualiser counts before the first row (its
// scrollMargin), which the drawn rows' starts include but the total leaves out.
export function undrawnRoom(drawn: readonly VirtualItem[], totalSize: number, offset = 0): { before: number; after: number } {
  if (drawn.length === 0) return { before: 0, after: totalSize };
  return { before: drawn[0].start - offset, after: totalSize - (drawn[drawn.length - 1].end - offset) };
}
