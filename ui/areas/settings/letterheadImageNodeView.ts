import type { NodeViewRendererProps } from "@tiptap/core";
import type { Node as ProseMirrorNode } from "@tiptap/pm/model";
import { NodeSelection } from "@tiptap/pm/state";
import type { NodeView } from "@tiptap/pm/view";

// The picture inside the letterhead editor: a wrapper shifted by the stored
// offset, the image at the stored width, and while selected two handles to
// shift it sideways and to resize it with its aspect ratio kept.

export const MIN_IMAGE_WIDTH = 20;

// A picture's width and shift end up inside a style attribute, so only plain
// finite numbers may pass: anything else ("0px);background:url(…)") would let
// the stored letterhead make the PDF converter fetch from outside.
export function pixelOffsetText(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const text = String(value).trim();
  if (text === "") return null;
  const number = Number(text);
  return Number.isFinite(number) ? String(number) : null;
}

export function pixelWidthText(value: unknown): string | null {
  const text = pixelOffsetText(value);
  return text !== null && Number(text) > 0 ? text : null;
}

function finite(value: unknown): number | null {
  const text = pixelOffsetText(value);
  return text === null ? null : Number(text);
}

// One gesture: the move and up listeners live on the window only while the
// pointer is held, so nothing stays attached after the gesture ends.
function startGesture(event: PointerEvent, onMove: (dx: number) => void, onEnd: () => void): void {
  event.preventDefault();
  event.stopPropagation();
  const startX = event.clientX;
  const move = (moveEvent: PointerEvent) => {
    moveEvent.preventDefault();
    onMove(moveEvent.clientX - startX);
  };
  const up = (upEvent: PointerEvent) => {
    upEvent.preventDefault();
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    onEnd();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}

export function letterheadImageNodeView({ node, editor, getPos }: NodeViewRendererProps): NodeView {
  let current: ProseMirrorNode = node;
  const wrapper = document.createElement("span");
  wrapper.className = "letterhead-resizable-image";
  const image = document.createElement("img");
  image.draggable = false;
  image.style.height = "auto";
  image.style.maxWidth = "100%";
  const moveHandle = document.createElement("span");
  moveHandle.className = "letterhead-image-move-handle";
  moveHandle.title = "Zum Verschieben nach links oder rechts ziehen";
  const resizeHandle = document.createElement("span");
  resizeHandle.className = "letterhead-image-resize-handle";
  resizeHandle.title = "Zum Vergrößern oder Verkleinern ziehen";
  wrapper.append(image, moveHandle, resizeHandle);

  const render = (next: ProseMirrorNode) => {
    const attrs = next.attrs as Record<string, unknown>;
    image.src = String(attrs.src ?? "");
    if (attrs.alt) image.alt = String(attrs.alt);
    else image.removeAttribute("alt");
    if (attrs.title) image.title = String(attrs.title);
    else image.removeAttribute("title");
    const width = finite(attrs.width);
    image.style.width = width !== null && width > 0 ? `${width}px` : "";
    image.style.height = "auto";
    const offset = finite(attrs.offsetX) ?? 0;
    wrapper.style.transform = `translateX(${offset}px)`;
  };
  render(node);

  const setAttributes = (attrs: Record<string, unknown>) => {
    if (typeof getPos !== "function") return;
    const pos = getPos();
    if (typeof pos !== "number") return;
    // The picture stays selected, so its handles remain for the next gesture.
    const tr = editor.view.state.tr.setNodeMarkup(pos, undefined, { ...current.attrs, ...attrs });
    editor.view.dispatch(tr.setSelection(NodeSelection.create(tr.doc, pos)));
  };

  moveHandle.addEventListener("pointerdown", (event) => {
    const startOffset = finite(current.attrs.offsetX) ?? 0;
    let offset = startOffset;
    startGesture(
      event,
      (dx) => {
        offset = Math.round(startOffset + dx);
        wrapper.style.transform = `translateX(${offset}px)`;
      },
      () => setAttributes({ offsetX: String(offset) }),
    );
  });

  resizeHandle.addEventListener("pointerdown", (event) => {
    const startWidth = image.getBoundingClientRect().width;
    const ratio = image.naturalWidth > 0 && image.naturalHeight > 0 ? image.naturalWidth / image.naturalHeight : 1;
    let width = Math.max(MIN_IMAGE_WIDTH, Math.round(startWidth));
    startGesture(
      event,
      (dx) => {
        width = Math.max(MIN_IMAGE_WIDTH, Math.round(startWidth + dx));
        image.style.width = `${width}px`;
        image.style.height = `${Math.round(width / ratio)}px`;
      },
      () => {
        const rendered = Math.max(MIN_IMAGE_WIDTH, Math.round(image.getBoundingClientRect().width || width));
        image.style.height = "auto";
        setAttributes({ width: String(rendered) });
      },
    );
  });

  return {
    dom: wrapper,
    update(next) {
      if (next.type !== current.type) return false;
      current = next;
      render(next);
      return true;
    },
    selectNode() {
      wrapper.classList.add("is-selected");
    },
    deselectNode() {
      wrapper.classList.remove("is-selected");
    },
    // The handles' pointer events belong to the gestures, not to the editor.
    stopEvent(event) {
      const target = event.target as globalThis.Node | null;
      return target === moveHandle || target === resizeHandle;
    },
    ignoreMutation() {
      return true;
    },
  };
}
